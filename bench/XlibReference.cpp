// The floor no toolkit can beat: a bare Xlib window of the timer's size that, after Return,
// iconifies itself and every 200 ms sets its title and one of six 32x32 icons, then flushes.
// With --hear-properties it also listens to its own window's properties, as Qt does on each of
// its windows, and so reads back the echo of every write and the window manager's answers.
//
// Usage: bench-xlibref [--size WxH] [--minutes N] [--hear-properties]

#include "BootClock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// _NET_WM_ICON: width, height, then ARGB pixels, each in a long as Xlib wants for format 32.
std::vector<unsigned long> Icon(int index)
{
    std::vector<unsigned long> data {32, 32};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - (15 + index), dy = y - 16;
            const bool inside = dx * dx * 4 + dy * dy * 5 < 22 * 22;
            data.push_back(inside ? 0xff000000ul | (0x30ul * index) << 16 | 0x8080ul : 0);
        }
    return data;
}

} // namespace

int main(int argc, char *argv[])
{
    unsigned width = 161, height = 192;
    int minutes = 1;
    bool hearProperties = false;
    for (int i = 1; i < argc; ++i)
        hearProperties = hearProperties || std::strcmp(argv[i], "--hear-properties") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0)
            std::sscanf(argv[i + 1], "%ux%u", &width, &height);
        else if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atoi(argv[i + 1]);
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height,
        0, BlackPixel(display, screen), WhitePixel(display, screen));
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom netWmIcon = XInternAtom(display, "_NET_WM_ICON", False);
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XClassHint classHint {const_cast<char *>("bench-xlibref"), const_cast<char *>("BenchXlib")};
    XSetClassHint(display, window, &classHint);
    XSizeHints *size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = int(width);
    size->min_height = size->max_height = int(height);
    XSetWMNormalHints(display, window, size);
    XFree(size);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, netWmPid, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&pid), 1);
    std::vector<unsigned long> icons[6];
    for (int i = 0; i < 6; ++i)
        icons[i] = Icon(i);
    std::string shownTitle;
    // Like a toolkit, write the title only when its text changes.
    auto setTitle = [&](const std::string &title) {
        if (title == shownTitle)
            return;
        shownTitle = title;
        XChangeProperty(display, window, netWmName, utf8, 8, PropModeReplace,
            reinterpret_cast<const unsigned char *>(title.data()), int(title.size()));
        XStoreName(display, window, title.c_str());
    };
    auto setIcon = [&](int index) {
        XChangeProperty(display, window, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char *>(icons[index].data()), int(icons[index].size()));
    };
    setTitle("ユゲポット");
    setIcon(0);
    XSelectInput(display, window,
        KeyPressMask | StructureNotifyMask | ExposureMask
            | (hearProperties ? PropertyChangeMask : NoEventMask));
    XMapWindow(display, window);
    XFlush(display);

    std::int64_t startSeconds = 0;
    std::int64_t nextTick = -1;
    int iconFrame = 0;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Return
                && nextTick < 0) {
                startSeconds = Now() / 1000000000;
                XIconifyWindow(display, window, screen);
                nextTick = Now() + 200000000;
            } else if (event.type == ClientMessage
                && Atom(event.xclient.data.l[0]) == deleteWindow) {
                return 0;
            }
        }
        XFlush(display);
        int timeout = -1;
        if (nextTick >= 0)
            timeout = int(std::max<std::int64_t>(0, (nextTick - Now() + 999999) / 1000000));
        pollfd fd {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, timeout);
        if (nextTick >= 0 && Now() >= nextTick) {
            const int remaining = minutes * 60 - int(Now() / 1000000000 - startSeconds);
            char title[16];
            std::snprintf(title, sizeof title, "%d:%02d", remaining / 60, remaining % 60);
            setIcon(iconFrame);
            iconFrame = (iconFrame + 1) % 6;
            setTitle(title);
            XFlush(display);
            nextTick += 200000000;
        }
    }
}
