// Writes the chimes of the data folder: chime.wav and bell.wav, 44.1 kHz 16-bit mono.
// Every sample is computed here, so the sounds are the project's own and rebuild identically.

#include "WaveHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;

// One overtone of a struck note: frequency as a multiple of the note, loudness, ring time.
struct Partial
{
    double ratio;
    double level;
    double decaySeconds;
};

// A soft mallet on a metal tube: nearly harmonic overtones, the high ones dying first.
const std::vector<Partial> tube = {
    {1.0, 1.00, 1.10},
    {2.0, 0.45, 0.70},
    {3.0, 0.20, 0.45},
    {4.17, 0.10, 0.22},
    {5.43, 0.05, 0.12},
};

// A small bowl bell: inharmonic overtones and a long hum.
const std::vector<Partial> bowl = {
    {1.0, 1.00, 1.80},
    {2.0, 0.30, 1.20},
    {2.76, 0.35, 0.90},
    {5.40, 0.12, 0.35},
    {8.93, 0.05, 0.15},
};

// Adds one struck note to the buffer. A 4 ms rise keeps the strike from clicking.
void strike(std::vector<double> &samples, double startSeconds, double frequency, double loudness,
    const std::vector<Partial> &partials, double detuneHz = 0)
{
    const auto first = static_cast<std::size_t>(startSeconds * SampleRate);
    for (std::size_t i = first; i < samples.size(); ++i) {
        const double t = double(i - first) / SampleRate;
        const double rise = t < 0.004 ? 0.5 - 0.5 * std::cos(Pi * t / 0.004) : 1.0;
        double value = 0;
        for (const Partial &p : partials) {
            const double f = frequency * p.ratio;
            const double ring = std::exp(-t / p.decaySeconds);
            value += p.level * ring * std::sin(2 * Pi * f * t);
            // A second, slightly detuned copy of the lowest partial makes a slow shimmer.
            if (detuneHz != 0 && p.ratio == 1.0)
                value += 0.5 * p.level * ring * std::sin(2 * Pi * (f + detuneHz) * t);
        }
        samples[i] += loudness * rise * value;
    }
}

// Scales to a peak of -3 dBFS, fades the last 50 ms and writes a plain PCM wave file.
bool writeWave(const std::string &path, std::vector<double> samples)
{
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    const double gain = peak > 0 ? 0.707 / peak : 0;
    const std::size_t fade = SampleRate / 20;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t left = samples.size() - i;
        samples[i] *= gain * (left < fade ? double(left) / fade : 1.0);
    }

    std::string bytes = WaveHeader(std::uint32_t(samples.size() * 2), SampleRate);
    for (double s : samples)
        AppendLittleEndian(bytes, std::uint16_t(std::int16_t(std::lround(s * 32767))), 2);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// Four rising notes of a C major chord; the last one rings out.
std::vector<double> chime()
{
    std::vector<double> samples(std::size_t(2.2 * SampleRate));
    const double notes[] = {1046.50, 1318.51, 1567.98, 2093.00};
    for (int i = 0; i < 4; ++i)
        strike(samples, 0.16 * i, notes[i], i == 3 ? 1.0 : 0.8, tube);
    return samples;
}

// Two strikes of a bowl bell on A5, the second one softer.
std::vector<double> bell()
{
    std::vector<double> samples(std::size_t(3.0 * SampleRate));
    strike(samples, 0.0, 880.0, 1.0, bowl, 1.5);
    strike(samples, 0.9, 880.0, 0.7, bowl, 1.5);
    return samples;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!writeWave(folder + "/chime.wav", chime()) || !writeWave(folder + "/bell.wav", bell())) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
