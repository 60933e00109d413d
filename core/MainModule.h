#pragma once

#include "ProfileFile.h"
#include "Services.h"
#include "Settings.h"

#include <cstdint>
#include <functional>
#include <string>

// The state of one countdown, the settings file and the two services the windows share.
class MainModule
{
public:
    MainModule(SettingsStorage &storage, SoundPlayer &player, DataFolder &folder);

    // The clock's whole second at the last start; ChosenMinutes and TotalSeconds are 0 before
    // the first one.
    std::int64_t StartTime = 0;
    std::int16_t ChosenMinutes = 0;
    std::int16_t TotalSeconds = 0;
    std::string SoundPath;

    // now is a reading of the program's Clock. choice is the selected duration, 1 to 5 minutes;
    // anything else keeps the previous minutes.
    void StartCountdown(int choice, std::int64_t now);
    std::int16_t RemainingSeconds(std::int64_t now) const;
    static std::string DisplayText(std::int16_t remaining);
    static bool TimeIsUp(std::int16_t remaining) { return remaining <= 0; }

    // The three settings, read or saved in the order of their keys. A save holds LockSettings()
    // for its writes.
    Settings LoadSettings() const;
    void SaveSettings(const Settings &settings);

    std::string ReadSetting(const std::string &key) const;
    // A failed write is reported through ReportProblem: at once, or under LockSettings() once
    // for the whole save, when the lock is let go. The result, 1 written and 0 not, is there for
    // a caller that wants to know at once; a save leaves it unread and goes by ReportProblem.
    std::int16_t WriteSetting(const std::string &key, const std::string &value);

    // Held around the writes of one save, so that two programs saving at once leave one whole set.
    class SettingsLock
    {
    public:
        SettingsLock() = default;
        SettingsLock(SettingsLock &&other) noexcept;
        SettingsLock &operator=(SettingsLock &&other) noexcept;
        ~SettingsLock();

    private:
        friend class MainModule;
        explicit SettingsLock(MainModule *module);
        void release();
        MainModule *module = nullptr;
        ProfileFile::Lock lock;
    };
    SettingsLock LockSettings() { return SettingsLock(this); }

    // Takes one line naming the settings file and why it could not be saved, or saying that no
    // font can draw the captions; the program goes on regardless. Writes the line to standard
    // error unless replaced.
    std::function<void(const std::string &line)> ReportProblem;
    // No installed font has Japanese: every caption would be drawn as boxes. Names the packages
    // that bring one.
    void ReportMissingJapaneseFont();

    void PlayAlarmSound();
    // The path of the DataFolder; the sound dialog starts in its media/.
    std::string WindowsDirectory() const;

private:
    ProfileFile settings;
    // The LockSettings() guards alive, and the first failure of their save.
    int saves = 0;
    std::string saveProblem;
    SoundPlayer &player;
    DataFolder &folder;
};
