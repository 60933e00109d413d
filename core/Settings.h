#pragma once

#include <cstdint>
#include <string>

// What the program remembers between runs, and how it reads from and writes to the texts of
// the settings section. Reading is lenient: a value that means nothing gives the default.
struct Settings
{
    // The sound switch as its box holds it; greyed is a third state that plays nothing.
    enum class SoundSwitch : std::int16_t { Off = 0, On = 1, Greyed = 2 };

    // The time the main window offers when the file names none.
    static constexpr std::int16_t DefaultMinutes = 3;

    // The section of the settings file, and its keys in the order a save writes them.
    static constexpr const char *Section = "ユゲポット";
    static constexpr const char *TimeKey = "Time";
    static constexpr const char *SoundKey = "Sound";
    static constexpr const char *SoundFileKey = "SoundFile";

    // 1 to 5, or 0 for none.
    std::int16_t Minutes = 0;
    SoundSwitch Sound = SoundSwitch::Off;
    std::string SoundFile;

    std::int16_t MinutesOrDefault() const { return Minutes != 0 ? Minutes : DefaultMinutes; }

    // From the values of the three keys, each "" when it is missing.
    static Settings FromValues(
        const std::string &time, const std::string &sound, const std::string &soundFile);
    // The values written for "Time" and "Sound": plain decimal numbers.
    std::string TimeValue() const;
    std::string SoundValue() const;
};
