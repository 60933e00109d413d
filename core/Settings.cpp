#include "Settings.h"

#include "ValueRoutines.h"

Settings Settings::FromValues(
    const std::string &time, const std::string &sound, const std::string &soundFile)
{
    Settings settings;
    // "4.0" is 4 minutes as well; anything but a whole 1 to 5 names no time.
    const double minutes = LeadingNumber(time);
    for (std::int16_t choice = 1; choice <= 5; ++choice) {
        if (minutes == choice)
            settings.Minutes = choice;
    }
    // Only 0, 1 and 2 are states of the box; anything else reads as off. Values far outside
    // are turned away before rounding, which could not hold them.
    const double value = LeadingNumber(sound);
    const long long rounded = value >= -0.5 && value <= 2.5 ? RoundHalfEven(value) : 0;
    settings.Sound = rounded == 1 ? SoundSwitch::On
        : rounded == 2            ? SoundSwitch::Greyed
                                  : SoundSwitch::Off;
    settings.SoundFile = soundFile;
    return settings;
}

std::string Settings::TimeValue() const
{
    return std::to_string(Minutes);
}

std::string Settings::SoundValue() const
{
    return std::to_string(static_cast<int>(Sound));
}
