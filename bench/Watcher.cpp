// Starts one program on an X display and reports, with CLOCK_BOOTTIME stamps in nanoseconds,
// when its top-level windows become visible or are hidden, what their titles read, and, on
// request, the program's memory and processor time. It also types the keys the kit needs
// through the XTEST extension, so that a key reaches the program as a real key press does.
// With --count-requests the program reaches the X server through the watcher, which counts the
// requests it sends on the way (on a display number of its own, from 1000 up).
//
// Commands, one a line on standard input:
//   exec                 start the program given after "--"
//   key FRAC             press and release Return at the next clock reading whose fraction of a
//                        second is FRAC (FRAC < 0: now)
//   rss | cpu            report memory or processor time
//   kill                 end the program (TERM, then KILL after 2 s)
// Reports, one a line on standard output:
//   ready T | exec T PID | map T WIN | visible T WIN W H | unmap T WIN | title T WIN TEXT
//   key T_SENT T_DONE | rss T KIB | cpu T CPU_NS TICKS WAKEUPS REQUESTS | exit T STATUS
//   error TEXT
// WAKEUPS are the times the program's threads went to sleep and woke again (voluntary context
// switches, all threads); REQUESTS is -1 without --count-requests.

#include "BootClock.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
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

// A stand-in X display that passes every connection on to the real one, file descriptors
// included (shared memory images pass them), and counts the requests clients send through it.
struct RequestCounter
{
    int listener = -1;
    int number = -1;
    std::string lock;
    std::string upstream; // the real display's number
    std::atomic<long long> requests {0};

    static sockaddr_un Address(const std::string &display, bool abstract)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + display;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        return address;
    }

    static socklen_t Length(const std::string &display, bool abstract)
    {
        return socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0)
            + std::strlen("/tmp/.X11-unix/X") + display.size() + (abstract ? 0 : 1));
    }

    // Takes the first free display number from 1000 up, with the lock file X servers take, so
    // that no server starting meanwhile picks it; returns the DISPLAY value.
    std::string Start(const char *realDisplay)
    {
        if (!realDisplay || realDisplay[0] != ':')
            return {};
        upstream = std::string(realDisplay + 1);
        upstream = upstream.substr(0, upstream.find('.'));
        for (int n = 1000; n < 2000; ++n) {
            const std::string name = "/tmp/.X" + std::to_string(n) + "-lock";
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0 && errno == EEXIST) {
                // A lock whose owner is gone is taken over, as X servers do.
                std::ifstream held(name);
                int owner = 0;
                if (held >> owner && owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
                    unlink(name.c_str());
                    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
                }
            }
            if (fd < 0)
                continue;
            char text[16];
            std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
            if (write(fd, text, 11) != 11) { }
            close(fd);
            listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string display = std::to_string(n);
            sockaddr_un address = Address(display, true);
            if (bind(listener, reinterpret_cast<sockaddr *>(&address), Length(display, true)) == 0
                && listen(listener, 8) == 0) {
                number = n;
                lock = name;
                return ":" + display;
            }
            close(listener);
            listener = -1;
            unlink(name.c_str());
        }
        return {};
    }

    ~RequestCounter()
    {
        if (!lock.empty())
            unlink(lock.c_str());
    }

    int Upstream() const
    {
        for (bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = Address(upstream, abstract);
            if (connect(fd, reinterpret_cast<sockaddr *>(&address), Length(upstream, abstract))
                == 0)
                return fd;
            close(fd);
        }
        return -1;
    }

    // What one client sends: its connection setup, then requests whose length is in their
    // header (in the extended form of BIG-REQUESTS when that is 0).
    struct Parser
    {
        bool setupDone = false;
        bool bigEndian = false;
        unsigned char header[12] {};
        std::size_t have = 0;
        std::size_t skip = 0;

        unsigned Word16(const unsigned char *p) const
        {
            return bigEndian ? unsigned(p[0] << 8 | p[1]) : unsigned(p[1] << 8 | p[0]);
        }
        std::uint32_t Word32(const unsigned char *p) const
        {
            return bigEndian ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                             : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        }

        long long Feed(const unsigned char *data, std::size_t size)
        {
            long long counted = 0;
            while (size > 0) {
                if (skip > 0) {
                    const std::size_t n = std::min(skip, size);
                    skip -= n;
                    data += n;
                    size -= n;
                    continue;
                }
                const std::size_t wanted = !setupDone      ? 12
                    : have >= 4 && Word16(header + 2) == 0 ? 8
                                                           : 4;
                const std::size_t n = std::min(wanted - have, size);
                std::memcpy(header + have, data, n);
                have += n;
                data += n;
                size -= n;
                if (have < wanted)
                    continue;
                std::size_t total = 0;
                if (!setupDone) {
                    bigEndian = header[0] == 'B';
                    const auto pad = [](unsigned v) { return std::size_t((v + 3) / 4 * 4); };
                    total = 12 + pad(Word16(header + 6)) + pad(Word16(header + 8));
                    setupDone = true;
                } else {
                    const unsigned short16 = Word16(header + 2);
                    total = std::size_t(short16 ? short16 : Word32(header + 4)) * 4;
                    total = std::max(total, wanted);
                    ++counted;
                }
                skip = total - wanted;
                have = 0;
            }
            return counted;
        }
    };

    // Passes one direction of a connection on, with the descriptors that come along.
    static void Pass(int from, int to, RequestCounter *counter)
    {
        Parser parser;
        std::vector<unsigned char> buffer(1 << 16);
        for (;;) {
            iovec io {buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
            msghdr message {};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (counter)
                counter->requests += parser.Feed(buffer.data(), std::size_t(n));
            std::vector<int> fds;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
                        fds.push_back(reinterpret_cast<int *>(CMSG_DATA(c))[i]);
            std::size_t sent = 0;
            bool failed = false;
            while (sent < std::size_t(n)) {
                iovec out {buffer.data() + sent, std::size_t(n) - sent};
                msghdr reply {};
                reply.msg_iov = &out;
                reply.msg_iovlen = 1;
                alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * 16)];
                if (!fds.empty()) {
                    reply.msg_control = outControl;
                    reply.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
                    cmsghdr *c = CMSG_FIRSTHDR(&reply);
                    c->cmsg_level = SOL_SOCKET;
                    c->cmsg_type = SCM_RIGHTS;
                    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
                    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
                }
                const ssize_t m = sendmsg(to, &reply, MSG_NOSIGNAL);
                if (m < 0 && errno == EINTR)
                    continue;
                if (m <= 0) {
                    failed = true;
                    break;
                }
                for (int fd : fds)
                    close(fd);
                fds.clear();
                sent += std::size_t(m);
            }
            for (int fd : fds)
                close(fd);
            if (failed)
                break;
        }
        shutdown(from, SHUT_RDWR);
        shutdown(to, SHUT_RDWR);
    }

    void Accept()
    {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = Upstream();
        if (server < 0) {
            close(client);
            return;
        }
        // Each side closes when both directions are done.
        auto both = std::make_shared<std::pair<int, int>>(client, server);
        auto closer = std::shared_ptr<void>(nullptr, [both](void *) {
            close(both->first);
            close(both->second);
        });
        std::thread([client, server, this, closer] { Pass(client, server, this); }).detach();
        std::thread([client, server, closer] { Pass(server, client, nullptr); }).detach();
    }
};

// Times the program's threads went to sleep and were woken: voluntary context switches.
long long Wakeups(pid_t pid)
{
    long long total = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream status(folder + "/" + entry->d_name + "/status");
        std::string key;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                long long n = 0;
                status >> n;
                total += n;
                break;
            }
            std::getline(status, key);
        }
    }
    closedir(dir);
    return total;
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
    std::unique_ptr<RequestCounter> counter;
    std::string proxyDisplay;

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
        // The watcher has its own connection already; the program is counted on the stand-in.
        if (!proxyDisplay.empty())
            setenv("DISPLAY", proxyDisplay.c_str(), 1);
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
                + std::to_string(ticks) + " " + std::to_string(pid > 0 ? Wakeups(pid) : -1) + " "
                + std::to_string(counter ? counter->requests.load() : -1));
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
            pollfd fds[4]
                = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0},
                    {pidfd, POLLIN, 0}, {counter ? counter->listener : -1, POLLIN, 0}};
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
            if (poll(fds, 4, events.empty() ? timeout : 0) < 0 && errno != EINTR)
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
            if (fds[3].revents)
                counter->Accept();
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
    bool countRequests = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wait-wm")
            waitWm = true;
        else if (arg == "--titles")
            watcher.titles = true;
        else if (arg == "--count-requests")
            countRequests = true;
        else if (arg == "--")
            break;
    }
    for (++i; i < argc; ++i)
        watcher.argv.push_back(argv[i]);
    if (watcher.argv.empty()) {
        std::fprintf(stderr,
            "usage: %s [--wait-wm] [--titles] [--count-requests] -- program [args]\n", argv[0]);
        return 2;
    }
    watcher.argv.push_back(nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (countRequests) {
        // The watcher itself talks to the real display; the program gets the stand-in.
        watcher.counter = std::make_unique<RequestCounter>();
        const std::string display = watcher.counter->Start(std::getenv("DISPLAY"));
        if (display.empty()) {
            std::fprintf(stderr, "%s: no display number free for counting\n", argv[0]);
            return 1;
        }
        watcher.proxyDisplay = display;
    }
    return watcher.Run(waitWm);
}
