/*
 * One mutex guards the waiting settings and both flags: callers fill the slot, and the worker
 * empties it, then saves with the mutex released.
 */
#include "SettingsSaver.h"

#include <utility>

SettingsSaver::SettingsSaver(MainModule &module)
    : module(module)
{ }

SettingsSaver::~SettingsSaver()
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
}

void SettingsSaver::save(const Settings &settings)
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        waiting = settings;
    }
    if (!worker.joinable())
        worker = std::thread([this] { run(); });
    wake.notify_one();
}

void SettingsSaver::waitUntilDone()
{
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return !saving && !waiting; });
}

void SettingsSaver::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return waiting || stopping; });
        // Stopping ends the loop only once nothing waits, so a save asked for just before
        // destruction still runs.
        if (!waiting)
            return;
        const Settings settings = *std::exchange(waiting, std::nullopt);
        // Set under the lock that emptied the slot, or waitUntilDone() could return too early.
        saving = true;
        lock.unlock();
        module.SaveSettings(settings);
        lock.lock();
        saving = false;
        done.notify_all();
    }
}
