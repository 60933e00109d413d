#include "MainModule.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
const char *const Section = "ユゲポット";
}

MainModule::MainModule(std::string settingsFile, SoundPlayer &player, SystemFolder &folder)
    : settings(std::move(settingsFile))
    , player(player)
    , folder(folder)
{ }

void MainModule::StartCountdown(int choice, std::int64_t now)
{
    StartTime = now;
    if (choice >= 1 && choice <= 5)
        ChosenMinutes = static_cast<std::int16_t>(choice);
    TotalSeconds = static_cast<std::int16_t>(ChosenMinutes * 60);
}

std::int16_t MainModule::RemainingSeconds(std::int64_t now) const
{
    // Both readings are whole seconds, so the first boundary after a start already counts.
    // A machine that slept for hours must see the time up, never a wrapped positive value,
    // so the result is clamped rather than cut to 16 bits.
    const std::int64_t elapsed = now - StartTime;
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

std::string MainModule::ReadSetting(const std::string &key) const
{
    return settings.read(Section, key).value_or(std::string());
}

std::int16_t MainModule::WriteSetting(const std::string &key, const std::string &value)
{
    return settings.write(Section, key, value) ? 1 : 0;
}

void MainModule::PlayAlarmSound()
{
    player.play(SoundPath);
}

std::string MainModule::WindowsDirectory() const
{
    return folder.path();
}
