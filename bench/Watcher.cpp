// Starts one program on an X display and reports, with CLOCK_BOOTTIME stamps in nanoseconds,
// when its top-level windows become visible or are hidden, what their titles read, and, on
// request, the program's memory and processor time. It also types the keys the kit needs
// through the XTEST extension, so that a key reaches the program as a real key press does.
//
// Commands, one a line on standard input:
//   exec                 start the program given after "--"
//   key FRAC             press and release Return at the next clock reading whose fraction of a
//                        second is FRAC (FRAC < 0: now)
//   rss | cpu            report memory or processor time
//   kill                 end the program (TERM, then KILL after 2 s)
// Reports, one a line on standard output:
//   ready T | exec T PID | map T WIN | visible T WIN W H | unmap T WIN | title T WIN TEXT
//   key T_SENT T_DONE | rss T KIB | cpu T CPU_NS TICKS | exit T STATUS | error TEXT

#include "BootClock.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

void Say(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Watcher
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    std::map<std::string, xcb_atom_t> atoms;
    std::vector<char *> argv;
    pid_t pid = 0;
    int pidfd = -1;
    bool titles = false;
    bool debug = std::getenv("BENCH_WATCH_DEBUG") != nullptr;
    // Windows created on the root since we connected; of each we learn once whether it is the
    // program's (by _NET_WM_PID).
    std::map<xcb_window_t, int> owner; // -1 unknown, 0 not ours, 1 ours
    std::set<xcb_window_t> visible;
    std::int64_t keyAt = -1;
    std::int64_t killAt = -1;

    xcb_atom_t Atom(const char *name)
    {
        auto it = atoms.find(name);
        if (it != atoms.end())
            return it->second;
        auto reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        atoms[name] = atom;
        return atom;
    }

    std::string Property(xcb_window_t win, xcb_atom_t prop, xcb_atom_t type)
    {
        auto reply
            = xcb_get_property_reply(c, xcb_get_property(c, 0, win, prop, type, 0, 4096), nullptr);
        std::string value;
        if (reply && reply->format == 8)
            value.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
        else if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = std::to_string(
                *static_cast<const std::uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return value;
    }

    bool IsOurs(xcb_window_t win)
    {
        auto it = owner.find(win);
        if (it == owner.end())
            return false;
        if (it->second < 0) {
            std::string p = Property(win, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (p.empty())
                return false; // not known yet: ask again at the next event
            it->second = (pid > 0 && std::atoi(p.c_str()) == pid) ? 1 : 0;
        }
        return it->second == 1;
    }

    void Track(xcb_window_t win, std::int64_t t)
    {
        if (owner.count(win))
            return;
        owner[win] = -1;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY
            | XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, win, XCB_CW_EVENT_MASK, &mask);
        // Should the window have been shown before the selection took effect, its events are
        // gone: take the moment we learnt of it instead.
        auto attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable)
            ReportVisible(t, win);
    }

    void ReportVisible(std::int64_t t, xcb_window_t win)
    {
        if (visible.count(win) || !IsOurs(win))
            return;
        visible.insert(win);
        int w = 0, h = 0;
        if (auto g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr)) {
            w = g->width;
            h = g->height;
            std::free(g);
        }
        Say("visible " + std::to_string(t) + " " + std::to_string(win) + " " + std::to_string(w)
            + " " + std::to_string(h));
    }

    void Handle(xcb_generic_event_t *ev, std::int64_t t)
    {
        if (debug) {
            // The event's window sits at the same place in every one of these events.
            const auto *words = reinterpret_cast<const std::uint32_t *>(ev);
            std::fprintf(stderr, "event %d at %lld: %x %x\n", ev->response_type,
                static_cast<long long>(t), words[1], words[2]);
        }
        switch (ev->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto e = reinterpret_cast<xcb_create_notify_event_t *>(ev);
            if (e->parent == root && !e->override_redirect)
                Track(e->window, t);
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto e = reinterpret_cast<xcb_map_notify_event_t *>(ev);
            if (probe != 0 && e->window == probe)
                probeMapped = true;
            // Our own selection on the window reports it with event == window; the root's
            // substructure selection reports the same map again.
            if (e->event == e->window && IsOurs(e->window)) {
                Say("map " + std::to_string(t) + " " + std::to_string(e->window));
                if (!HasWindowManager()) // a window on the bare root is visible once mapped
                    ReportVisible(t, e->window);
            }
            break;
        }
        case XCB_VISIBILITY_NOTIFY: {
            auto e = reinterpret_cast<xcb_visibility_notify_event_t *>(ev);
            if (e->state != XCB_VISIBILITY_FULLY_OBSCURED)
                ReportVisible(t, e->window);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto e = reinterpret_cast<xcb_unmap_notify_event_t *>(ev);
            if (e->event == e->window && visible.erase(e->window))
                Say("unmap " + std::to_string(t) + " " + std::to_string(e->window));
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto e = reinterpret_cast<xcb_property_notify_event_t *>(ev);
            if (titles && e->atom == Atom("_NET_WM_NAME") && e->state == XCB_PROPERTY_NEW_VALUE
                && IsOurs(e->window))
                Say("title " + std::to_string(t) + " " + std::to_string(e->window) + " "
                    + Property(e->window, e->atom, Atom("UTF8_STRING")));
            if (e->window == root && e->atom == Atom("_NET_SUPPORTING_WM_CHECK"))
                wmKnown = -1;
            break;
        }
        default:
            break;
        }
    }

    // A window manager announces itself before it handles maps: the kit is ready once it has
    // framed and mapped a window of ours.
    xcb_window_t probe = 0;
    bool probeMapped = false;
    std::int64_t probeAt = 0;
    void MapProbe(xcb_screen_t *screen)
    {
        probe = xcb_generate_id(c);
        owner[probe] = 0;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, probe);
        xcb_flush(c);
        probeAt = Now();
    }

    int wmKnown = -1;
    bool HasWindowManager()
    {
        if (wmKnown < 0)
            wmKnown = !Property(root, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty();
        return wmKnown == 1;
    }

    void Exec()
    {
        if (pid > 0)
            return Say("error already running");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program must not read the kit's commands.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::int64_t t = Now();
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid = 0;
            return Say(std::string("error spawn ") + std::strerror(rc));
        }
        pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        Say("exec " + std::to_string(t) + " " + std::to_string(pid));
    }

    xcb_keycode_t ReturnKey()
    {
        const xcb_setup_t *setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        xcb_keycode_t code = 36;
        if (reply) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            const int per = reply->keysyms_per_keycode;
            for (int i = 0; i < count; ++i)
                if (syms[i * per] == 0xff0d) {
                    code = xcb_keycode_t(setup->min_keycode + i);
                    break;
                }
            std::free(reply);
        }
        return code;
    }

    void PressReturn()
    {
        // The key goes to the input focus: make sure that is the program's visible window,
        // as it is after a user's click.
        if (!visible.empty())
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, *visible.rbegin(), XCB_CURRENT_TIME);
        const xcb_keycode_t code = ReturnKey();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const std::int64_t sent = Now();
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip: once it returns, the server has delivered the key.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        Say("key " + std::to_string(sent) + " " + std::to_string(Now()));
    }

    void Command(const std::string &line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "exec") {
            Exec();
        } else if (word == "key") {
            double frac = -1;
            in >> frac;
            if (frac < 0) {
                keyAt = Now();
            } else {
                // The next moment whose reading has this fraction, at least 50 ms away.
                const std::int64_t now = Now();
                const std::int64_t second = now / 1000000000 * 1000000000;
                keyAt = second + std::int64_t(frac * 1e9);
                while (keyAt < now + 50000000)
                    keyAt += 1000000000;
            }
        } else if (word == "rss") {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string key, kib;
            while (status >> key) {
                if (key == "VmRSS:") {
                    status >> kib;
                    break;
                }
                std::getline(status, word);
            }
            Say("rss " + std::to_string(Now()) + " " + (kib.empty() ? "-1" : kib));
        } else if (word == "cpu") {
            // The process CPU clock counts every thread in nanoseconds; /proc/PID/stat counts
            // in 10 ms ticks, too coarse for a minute of a quiet program, and is given beside it.
            clockid_t clock {};
            timespec ts {};
            std::int64_t ns = -1;
            if (pid > 0 && clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
                ns = std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text(
                (std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            long long ticks = -1;
            const auto paren = text.rfind(')');
            if (paren != std::string::npos) {
                std::istringstream fields(text.substr(paren + 2));
                std::string f;
                long long utime = 0, stime = 0;
                for (int i = 3; i <= 15 && fields >> f; ++i) {
                    if (i == 14)
                        utime = std::atoll(f.c_str());
                    if (i == 15)
                        stime = std::atoll(f.c_str());
                }
                ticks = utime + stime;
            }
            Say("cpu " + std::to_string(Now()) + " " + std::to_string(ns) + " "
                + std::to_string(ticks));
        } else if (word == "kill") {
            if (pid > 0) {
                kill(pid, SIGTERM);
                killAt = Now() + 2000000000;
            } else {
                Say("exit " + std::to_string(Now()) + " -1");
            }
        } else if (!word.empty()) {
            Say("error unknown command " + word);
        }
    }

    void Reap()
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
            Say("exit " + std::to_string(Now()) + " "
                + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
            close(pidfd);
            pidfd = -1;
            pid = 0;
            killAt = -1;
        }
    }

    int Run(bool waitWm)
    {
        int screenNumber = 0;
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            Say("error cannot open display");
            return 1;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        root = it.data->root;
        const std::uint32_t mask
            = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);

        if (!waitWm)
            Say("ready " + std::to_string(Now()));
        std::string input;
        bool stdinOpen = true;
        for (;;) {
            // A map sent while the window manager is still starting can go unanswered:
            // try again with a new window.
            if (probe != 0 && !probeMapped && Now() > probeAt + 250000000) {
                xcb_destroy_window(c, probe);
                probe = 0;
            }
            if (waitWm && probe == 0 && HasWindowManager())
                MapProbe(it.data);
            if (probe != 0 && probeMapped) {
                xcb_destroy_window(c, probe);
                xcb_flush(c);
                probe = 0;
                waitWm = false;
                Say("ready " + std::to_string(Now()));
            }
            if (!stdinOpen && pid == 0)
                return 0;
            pollfd fds[3] = {{xcb_get_file_descriptor(c), POLLIN, 0},
                {stdinOpen ? 0 : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
            int timeout = -1;
            const std::int64_t now = Now();
            for (std::int64_t at : {keyAt, killAt, probe != 0 ? probeAt + 260000000 : -1})
                if (at >= 0) {
                    const int ms = int(std::max<std::int64_t>(0, (at - now) / 1000000));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            // A key is typed within a millisecond of its moment: the last stretch is slept.
            if (keyAt >= 0 && keyAt - now < 2000000) {
                timespec until {time_t(keyAt / 1000000000), long(keyAt % 1000000000)};
                clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr);
                keyAt = -1;
                PressReturn();
                continue;
            }
            if (killAt >= 0 && now >= killAt) {
                kill(pid, SIGKILL);
                killAt = -1;
            }
            // Replies read while handling the last events may have brought more events along;
            // those wait in xcb's queue, not on the socket, so poll() would not see them.
            std::vector<xcb_generic_event_t *> events;
            while (auto ev = xcb_poll_for_queued_event(c))
                events.push_back(ev);
            if (poll(fds, 3, events.empty() ? timeout : 0) < 0 && errno != EINTR)
                return 1;
            const std::int64_t t = Now();
            while (auto ev = xcb_poll_for_event(c))
                events.push_back(ev);
            for (auto ev : events) {
                Handle(ev, t);
                std::free(ev);
            }
            if (xcb_connection_has_error(c)) {
                Say("error display connection lost");
                return 1;
            }
            if (fds[2].revents)
                Reap();
            if (fds[1].revents) {
                char buf[512];
                const ssize_t n = read(0, buf, sizeof buf);
                if (n <= 0) {
                    stdinOpen = false;
                    if (pid > 0) {
                        kill(pid, SIGTERM);
                        killAt = Now() + 2000000000;
                    }
                } else {
                    input.append(buf, std::size_t(n));
                    std::size_t nl;
                    while ((nl = input.find('\n')) != std::string::npos) {
                        Command(input.substr(0, nl));
                        input.erase(0, nl + 1);
                    }
                }
            }
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    Watcher watcher;
    bool waitWm = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wait-wm")
            waitWm = true;
        else if (arg == "--titles")
            watcher.titles = true;
        else if (arg == "--")
            break;
    }
    for (++i; i < argc; ++i)
        watcher.argv.push_back(argv[i]);
    if (watcher.argv.empty()) {
        std::fprintf(stderr, "usage: %s [--wait-wm] [--titles] -- program [args]\n", argv[0]);
        return 2;
    }
    watcher.argv.push_back(nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return watcher.Run(waitWm);
}
