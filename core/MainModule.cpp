#include "MainModule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::int64_t Second = 1000000000;

// The clock's whole second a reading falls in, also for readings before its origin.
std::int64_t wholeSeconds(std::int64_t reading)
{
    const std::int64_t seconds = reading / Second;
    return reading % Second < 0 ? seconds - 1 : seconds;
}

std::string problemLine(const ProfileFile::Failure &failure)
{
    const std::string reason = failure.error == EWOULDBLOCK
        ? std::string("ほかのプログラムが保存中です")
        : std::string(std::strerror(failure.error));
    return "ユゲポット: 設定を保存できません: " + failure.path + ": " + reason;
}

} // namespace

MainModule::MainModule(SettingsStorage &storage, SoundPlayer &player, DataFolder &folder)
    : ReportProblem([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); })
    , settings(storage)
    , player(player)
    , folder(folder)
{ }

void MainModule::ReportMissingJapaneseFont()
{
    // The packages the program's own package asks for, one or the other.
    if (ReportProblem)
        ReportProblem("ユゲポット: 日本語のフォントがありません (fonts-noto-cjk か "
                      "fonts-ipafont-gothic を入れてください)");
}

void MainModule::StartCountdown(int choice, std::int64_t now)
{
    StartTime = wholeSeconds(now);
    if (choice >= 1 && choice <= 5)
        ChosenMinutes = static_cast<std::int16_t>(choice);
    TotalSeconds = static_cast<std::int16_t>(ChosenMinutes * 60);
}

std::int16_t MainModule::RemainingSeconds(std::int64_t now) const
{
    // Whole seconds of the clock are counted, so the first boundary after a start already
    // counts. A machine that slept for hours must see the time up, never a wrapped positive
    // value, so the result is clamped rather than cut to 16 bits.
    const std::int64_t elapsed = wholeSeconds(now) - StartTime;
    const std::int64_t remaining = static_cast<std::int64_t>(TotalSeconds) - elapsed;
    constexpr std::int64_t low = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(remaining < low ? low : remaining > high ? high : remaining);
}

std::string MainModule::DisplayText(std::int16_t remaining)
{
    // Both parts take the sign of the remaining time: a late tick at -65 reads "-1:-05".
    const int minutes = remaining / 60;
    const int seconds = remaining % 60;
    char text[16];
    std::snprintf(
        text, sizeof text, "%d:%s%02d", minutes, seconds < 0 ? "-" : "", std::abs(seconds));
    return text;
}

Settings MainModule::LoadSettings() const
{
    return Settings::FromValues(ReadSetting(Settings::TimeKey), ReadSetting(Settings::SoundKey),
        ReadSetting(Settings::SoundFileKey));
}

void MainModule::SaveSettings(const Settings &saved)
{
    const auto lock = LockSettings();
    WriteSetting(Settings::TimeKey, saved.TimeValue());
    WriteSetting(Settings::SoundKey, saved.SoundValue());
    WriteSetting(Settings::SoundFileKey, saved.SoundFile);
}

std::string MainModule::ReadSetting(const std::string &key) const
{
    return settings.read(Settings::Section, key).value_or(std::string());
}

std::int16_t MainModule::WriteSetting(const std::string &key, const std::string &value)
{
    if (settings.write(Settings::Section, key, value))
        return 1;
    const std::string line = problemLine(settings.lastFailure());
    if (saves == 0) {
        if (ReportProblem)
            ReportProblem(line);
    } else if (saveProblem.empty()) {
        saveProblem = line;
    }
    return 0;
}

MainModule::SettingsLock::SettingsLock(MainModule *module)
    : module(module)
    , lock(module->settings.lock())
{
    ++module->saves;
}

MainModule::SettingsLock::SettingsLock(SettingsLock &&other) noexcept
    : module(std::exchange(other.module, nullptr))
    , lock(std::move(other.lock))
{ }

MainModule::SettingsLock &MainModule::SettingsLock::operator=(SettingsLock &&other) noexcept
{
    if (this != &other) {
        release();
        module = std::exchange(other.module, nullptr);
        lock = std::move(other.lock);
    }
    return *this;
}

MainModule::SettingsLock::~SettingsLock()
{
    release();
}

void MainModule::SettingsLock::release()
{
    if (!module)
        return;
    // The file is let go before the line goes out, so that a slow report keeps nobody waiting.
    lock = ProfileFile::Lock();
    MainModule *const owner = std::exchange(module, nullptr);
    if (--owner->saves == 0 && !owner->saveProblem.empty()) {
        const std::string line = std::exchange(owner->saveProblem, std::string());
        if (owner->ReportProblem)
            owner->ReportProblem(line);
    }
}

void MainModule::PlayAlarmSound()
{
    player.play(SoundPath);
}

std::string MainModule::WindowsDirectory() const
{
    return folder.path();
}
