// Writes the settings file the way the program does, over and over, so that a test can kill it
// in the middle of a write or run two of it at once. It prints a '.' after every write.
//
//   settings_writer churn <file> <length>
//       sets SoundFile to "/aaa…" and "/bbb…" (length letters) in turn, for ever
//   settings_writer save <file> <name> <n> [--unlocked]
//       waits for a line on its input, then saves as the program does at a start, under the
//       settings lock: Time = n % 5 + 1, Sound = n % 2 and SoundFile = /media/<name>-<n>.wav;
//       reads them back before letting go, and fails when a write failed or when another
//       program's write came in between. A save that fails also prints the program's one line
//       about it.

#include "MainModule.h"
#include "SettingsFileStorage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>

namespace {

class SilentPlayer : public SoundPlayer
{
public:
    void play(const std::string &) override { }
};

class NoFolder : public DataFolder
{
public:
    std::string path() const override { return std::string(); }
};

void tick()
{
    std::fputc('.', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // A test that dies must not leave a writer going on for ever.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    SilentPlayer player;
    NoFolder folder;
    if (argc == 4 && std::strcmp(argv[1], "churn") == 0) {
        SettingsFileStorage storage(argv[2]);
        MainModule module(storage, player, folder);
        const size_t length = std::strtoul(argv[3], nullptr, 10);
        const std::string a = "/" + std::string(length, 'a');
        const std::string b = "/" + std::string(length, 'b');
        bool useA = module.ReadSetting("SoundFile") != a;
        for (;;) {
            if (module.WriteSetting("SoundFile", useA ? a : b) != 1)
                return 1;
            tick();
            useA = !useA;
        }
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "save") == 0) {
        SettingsFileStorage storage(argv[2]);
        MainModule module(storage, player, folder);
        const std::string name = argv[3];
        const int n = std::atoi(argv[4]);
        const bool locked = argc == 5 || std::strcmp(argv[5], "--unlocked") != 0;
        const std::string time = std::to_string(n % 5 + 1);
        const std::string sound = std::to_string(n % 2);
        const std::string soundFile = "/media/" + name + "-" + std::to_string(n) + ".wav";
        std::getchar(); // the test starts both programs' saves at once
        MainModule::SettingsLock held;
        if (locked)
            held = module.LockSettings();
        const bool written = module.WriteSetting("Time", time) == 1
            && module.WriteSetting("Sound", sound) == 1
            && module.WriteSetting("SoundFile", soundFile) == 1;
        // Still under the lock, nobody else can have written in between.
        const bool whole = module.ReadSetting("Time") == time
            && module.ReadSetting("Sound") == sound && module.ReadSetting("SoundFile") == soundFile;
        held = MainModule::SettingsLock(); // a failed save says so here, once
        if (!written || !whole)
            std::fprintf(stderr, "%s\n", written ? "another save came in between" : "write failed");
        return written && whole ? 0 : 1;
    }
    std::fprintf(
        stderr, "usage: %s churn <file> <length> | save <file> <name> <n> [--unlocked]\n", argv[0]);
    return 2;
}
