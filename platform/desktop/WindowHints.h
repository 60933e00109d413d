#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>

class QWidget;
struct xcb_connection_t;

// What the program tells an X11 window manager about its windows beyond what Qt's window flags
// say. Everywhere else these do nothing.
namespace WindowHints {

// Lets the window manager minimise a window whose frame has no minimise button. Qt allows the
// minimise function only together with the button, and some window managers (mutter) then refuse
// the program's own minimise. Call before the window is first shown; lives as long as the window.
void AllowMinimise(QWidget *window);

// The user's active window when it is full screen, else 0.
std::uint32_t ActiveFullScreenWindow();

// Where the user's active window is, in the X server's pixels; an empty rectangle where no window
// is active or the program is not on X11. It only reads: the root window's _NET_ACTIVE_WINDOW,
// then the window's size and its place on the root window, both asked at once. No event is
// selected on any window.
QRect ActiveWindowGeometry();

// Keeps a window that comes up above the others (an alarm) in sight above a full-screen window the
// user is working in, and away from the keyboard until the user turns to it. Some window managers
// (openbox, KWin) keep a focused full-screen window above every window that is not transient for
// it, so the window is made transient for the user's active window while that is full screen. The
// window manager of sway's XWayland gives the keyboard to every window that accepts it, so there
// the window refuses the keyboard until the user clicks it or focuses it through sway. On Wayland,
// where the user's window may be a Wayland one that nothing can be transient for, the window is
// shown around sway's window manager, and as a critical notification to KWin. Lives as
// long as the window.
class AboveWithoutFocus : public QObject, public QAbstractNativeEventFilter
{
public:
    // Marks the window, before it is first shown, to stay on top and to be shown without being
    // activated. onXWayland says
    // whether the X server belongs to a Wayland compositor; by default the server and the
    // session are asked.
    explicit AboveWithoutFocus(QWidget *window, std::function<bool()> onXWayland = {});
    ~AboveWithoutFocus() override;

    // Shows the window above all others without taking the keyboard from whatever has it, asks
    // the taskbar to draw the user's attention to it, and sends all that to the display at once.
    void show();

    // Looks at the user's active window again; done once each time the window is shown, and to
    // be called from time to time while it is up.
    void update();

    // The full-screen window the window is transient for, or 0.
    std::uint32_t transientFor() const { return parent; }

    // Whether the window refuses the keyboard for now.
    bool refusingKeyboard() const { return refusing; }

    // Whether the window was mapped around the window manager (override-redirect).
    bool bypassingWindowManager() const { return bypassing; }

    // Whether the window was marked as KWin's critical notification.
    bool criticalNotification() const { return critical; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    void bypassWindowManager(xcb_connection_t *connection, std::uint32_t id);
    void markCriticalNotification(xcb_connection_t *connection, std::uint32_t id);
    static void prependWindowType(xcb_connection_t *connection, std::uint32_t id, const char *type);
    void refuseKeyboard();
    void acceptKeyboard(std::uint32_t timestamp);

    QWidget *window;
    std::function<bool()> onXWayland;
    std::uint32_t parent = 0;
    bool placed = false;
    bool refusing = false;
    bool bypassing = false;
    bool critical = false;
};

} // namespace WindowHints
