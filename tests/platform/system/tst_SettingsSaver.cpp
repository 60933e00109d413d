#include "FakeServices.h"
#include "MainModule.h"
#include "SettingsSaver.h"

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Saves at a start go to a thread of their own: a disk that does not answer holds up only that
// thread, and the last choice still reaches the file.
class tst_SettingsSaver : public QObject
{
    Q_OBJECT

private slots:
    void returnsWhileTheDiskHangs();
    void lastChoiceWins();
    void endingWaitsForTheSave();
};

namespace {

// Generous: only a hang gets this far.
constexpr auto Hang = std::chrono::seconds(60);

// A settings file on a disk that can be made to stop answering: each update waits while the
// disk is held, and the file's Time value is noted as each save's first write lands.
class HeldStorage : public FakeStorage
{
public:
    Failure update(const Edit &edit) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        const Failure failure = FakeStorage::update(edit);
        const std::string text = bytes.value_or(std::string());
        const auto at = text.find("Time=");
        if (at != std::string::npos)
            times.push_back(text.substr(at + 5, 1));
        return failure;
    }
    void hold()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        held = true;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Waits until an update is under way, held; false after a hang.
    bool waitForEntered(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, Hang, [&] { return entered >= count; });
    }
    std::vector<std::string> timesWritten()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return times;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int entered = 0;
    std::vector<std::string> times;
};

Settings chosen(int minutes)
{
    Settings settings;
    settings.Minutes = static_cast<std::int16_t>(minutes);
    settings.Sound = Settings::SoundSwitch::On;
    settings.SoundFile = "/usr/share/sounds/chime.wav";
    return settings;
}

} // namespace

void tst_SettingsSaver::returnsWhileTheDiskHangs()
{
    HeldStorage storage;
    FakePlayer player;
    FakeFolder folder;
    MainModule module(storage, player, folder);
    SettingsSaver saver(module);

    storage.hold();
    saver.save(chosen(4));
    // Back here while the save is stuck in its first write.
    QVERIFY(storage.waitForEntered(1));
    QVERIFY(!storage.bytes);
    storage.release();
    saver.waitUntilDone();
    QCOMPARE(module.LoadSettings().Minutes, std::int16_t(4));
    QCOMPARE(module.LoadSettings().SoundFile, std::string("/usr/share/sounds/chime.wav"));
    QCOMPARE(storage.locks, 0);
}

void tst_SettingsSaver::lastChoiceWins()
{
    HeldStorage storage;
    FakePlayer player;
    FakeFolder folder;
    MainModule module(storage, player, folder);
    SettingsSaver saver(module);

    storage.hold();
    saver.save(chosen(1));
    QVERIFY(storage.waitForEntered(1));
    // Two more starts while the first save hangs: only the later one is still worth saving.
    saver.save(chosen(2));
    saver.save(chosen(3));
    storage.release();
    saver.waitUntilDone();
    QCOMPARE(storage.timesWritten(), (std::vector<std::string> {"1", "1", "1", "3", "3", "3"}));
    QCOMPARE(module.LoadSettings().Minutes, std::int16_t(3));
}

void tst_SettingsSaver::endingWaitsForTheSave()
{
    HeldStorage storage;
    FakePlayer player;
    FakeFolder folder;
    MainModule module(storage, player, folder);
    auto saver = std::make_unique<SettingsSaver>(module);

    storage.hold();
    saver->save(chosen(2));
    QVERIFY(storage.waitForEntered(1));
    saver->save(chosen(5));
    // The program ends while the disk hangs; it lets go of the settings only once they are
    // saved, the waiting choice too.
    std::thread ending([&saver] { saver.reset(); });
    storage.release();
    ending.join();
    QCOMPARE(module.LoadSettings().Minutes, std::int16_t(5));
    QCOMPARE(storage.locks, 0);
}

QTEST_GUILESS_MAIN(tst_SettingsSaver)
#include "tst_SettingsSaver.moc"
