#pragma once

#include "MainModule.h"
#include "Settings.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Saves the settings on a thread of its own, so that a slow or hung disk (or another program
// holding the settings' lock) holds up neither the window nor the countdown. Saves run one at a
// time, in the order asked; a save still waiting for its turn is replaced by a newer one, since
// only the last choice counts. The module's settings file is used from that thread alone once
// the first save is asked for.
class SettingsSaver
{
public:
    explicit SettingsSaver(MainModule &module);
    // Waits for the save under way and the one waiting, so that the user's last choice is kept
    // and no lock or temporary file is left beside the settings.
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver &) = delete;
    SettingsSaver &operator=(const SettingsSaver &) = delete;

    // Returns at once.
    void save(const Settings &settings);
    // Returns once no save runs or waits.
    void waitUntilDone();

private:
    void run();

    MainModule &module;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::optional<Settings> waiting;
    bool saving = false;
    bool stopping = false;
    // Started with the first save.
    std::thread worker;
};
