#include "WindowHints.h"

#include "X11Connection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <utility>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace WindowHints {

using X11::atom;
using X11::nativeWindow;
using X11::readProperty;
using X11::readText;
using X11::rootWindow;
using X11::writeProperty;

namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr std::uint32_t motifFunctionsGiven = 1;
constexpr std::uint32_t motifAllFunctions = 1;
constexpr std::uint32_t motifMinimise = 8;

// WM_HINTS starts with its flags and the input hint.
constexpr std::uint32_t inputHintGiven = 1;

// The name the window manager gives itself; sway's and other wlroots compositors' XWayland window
// manager says "wlroots wm", KWin "KWin" on X11 and on Wayland alike.
QByteArray windowManagerName(xcb_connection_t *connection)
{
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const QVector<std::uint32_t> manager
        = readProperty(connection, rootWindow(connection), check, XCB_ATOM_WINDOW);
    if (manager.isEmpty())
        return QByteArray();
    return readText(connection, manager.first(), atom(connection, "_NET_WM_NAME"),
        atom(connection, "UTF8_STRING"));
}

// Whether the X server is the XWayland of a Wayland compositor. XWayland 23.1 and later answer to
// an extension of that name; older ones are known only by the session they run in.
bool isXWayland(xcb_connection_t *connection)
{
    static const char name[] = "XWAYLAND";
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present || qgetenv("XDG_SESSION_TYPE") == "wayland"
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Writes over the motif hints Qt gave the window, which it does when it makes the native window.
class MinimiseAllowed : public QObject
{
public:
    explicit MinimiseAllowed(QWidget *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event comes after the native window is made and before it is mapped, so the
        // window manager reads these hints when it first takes the window on.
        if (event->type() == QEvent::Show && watched == parent())
            allowMinimise(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void allowMinimise(QWidget *window)
    {
        xcb_connection_t *connection = X11Connection();
        const xcb_window_t id = nativeWindow(window);
        if (!connection || id == XCB_WINDOW_NONE)
            return;
        const xcb_atom_t motifHints = atom(connection, "_MOTIF_WM_HINTS");
        QVector<std::uint32_t> hints = readProperty(connection, id, motifHints, motifHints);
        if (hints.size() < 3 || !(hints[0] & motifFunctionsGiven)
            || (hints[1] & (motifAllFunctions | motifMinimise)))
            return;
        // The decorations stay as Qt chose them, without a minimise button.
        hints[1] |= motifMinimise;
        writeProperty(connection, id, motifHints, motifHints, hints);
    }
};

} // namespace

void AllowMinimise(QWidget *window)
{
    new MinimiseAllowed(window);
}

std::uint32_t ActiveFullScreenWindow()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return 0;
    const QVector<std::uint32_t> active = readProperty(connection, rootWindow(connection),
        atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE)
        return 0;
    const QVector<std::uint32_t> state = readProperty(
        connection, active.first(), atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    return state.contains(atom(connection, "_NET_WM_STATE_FULLSCREEN")) ? active.first() : 0;
}

QRect ActiveWindowGeometry()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return QRect();
    const xcb_window_t root = rootWindow(connection);
    const QVector<std::uint32_t> active
        = readProperty(connection, root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE || active.first() == root)
        return QRect();
    const xcb_window_t id = active.first();
    // Both questions go out before either answer is awaited: one round trip. A window that has
    // just gone away answers with errors, which are no errors here.
    const xcb_get_geometry_cookie_t sizeAsked = xcb_get_geometry(connection, id);
    const xcb_translate_coordinates_cookie_t placeAsked
        = xcb_translate_coordinates(connection, id, root, 0, 0);
    xcb_generic_error_t *error = nullptr;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(connection, sizeAsked, &error), &std::free);
    std::free(std::exchange(error, nullptr));
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(connection, placeAsked, &error), &std::free);
    std::free(error);
    if (!size || !place || !place->same_screen)
        return QRect();
    return QRect(place->dst_x, place->dst_y, size->width, size->height);
}

AboveWithoutFocus::AboveWithoutFocus(QWidget *window, std::function<bool()> onXWayland)
    : QObject(window)
    , window(window)
    , onXWayland(std::move(onXWayland))
{
    window->setWindowFlags(window->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->installEventFilter(this);
}

void AboveWithoutFocus::show()
{
    const Qt::WindowFlags flags = window->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint;
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (window->windowFlags() != flags) {
        // New flags hide a shown window and make it anew; it keeps its place and is shown
        // again below.
        const bool moved = window->isVisible() || window->testAttribute(Qt::WA_Moved);
        const QPoint position = window->pos();
        window->setWindowFlags(flags);
        if (moved)
            window->move(position);
    }
    window->show();
    QApplication::alert(window);
    FlushDisplay();
}

AboveWithoutFocus::~AboveWithoutFocus()
{
    if (refusing)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool AboveWithoutFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::Show) {
        // A first look at the user's window once this one is mapped, which follows the event.
        QTimer::singleShot(0, this, &AboveWithoutFocus::update);
    }
    if (watched == window && event->type() == QEvent::Show && !refusing && !placed) {
        // Before the window is mapped: the compositor reads these when it first takes it on, and
        // the window never has the keyboard.
        placed = true;
        xcb_connection_t *connection = X11Connection();
        const xcb_window_t id = nativeWindow(window);
        if (!connection || id == XCB_WINDOW_NONE)
            return false;
        const QByteArray manager = windowManagerName(connection);
        if (manager == "wlroots wm") {
            refuseKeyboard();
            // sway draws nothing but the full-screen window and its transients over a full-screen
            // window, apart from X windows it does not manage; a Wayland window cannot be a
            // transient's parent, so the window goes around the window manager. sway 1.10 gives
            // the keyboard to such a window when it maps, unless it is a notification (or a menu,
            // tooltip, splash or the like), whatever its input hint.
            bypassWindowManager(connection, id);
            prependWindowType(connection, id, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
        } else if (manager == "KWin" && (onXWayland ? onXWayland() : isXWayland(connection))) {
            // KWin on Wayland keeps an active full-screen window above every normal, dialog,
            // notification and keep-above window, Wayland or X, but below its critical
            // notifications.
            markCriticalNotification(connection, id);
        }
    } else if (refusing && watched == window->windowHandle()
        && event->type() == QEvent::MouseButtonPress) {
        acceptKeyboard(std::uint32_t(static_cast<QMouseEvent *>(event)->timestamp()));
    }
    return false;
}

namespace {

// The input hint of WM_HINTS and WM_TAKE_FOCUS among the protocols, both on or both off.
void offerKeyboard(xcb_connection_t *connection, xcb_window_t id, bool offer)
{
    QVector<std::uint32_t> hints
        = readProperty(connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    hints.resize(qMax<qsizetype>(hints.size(), 9));
    hints[0] |= inputHintGiven;
    hints[1] = offer ? 1 : 0;
    writeProperty(connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atom(connection, "WM_TAKE_FOCUS");
    QVector<std::uint32_t> offered = readProperty(connection, id, protocols, XCB_ATOM_ATOM);
    offered.removeAll(takeFocus);
    if (offer)
        offered.append(takeFocus);
    writeProperty(connection, id, protocols, XCB_ATOM_ATOM, offered);
}

} // namespace

void AboveWithoutFocus::bypassWindowManager(xcb_connection_t *connection, std::uint32_t id)
{
    const std::uint32_t on = 1;
    xcb_change_window_attributes(connection, id, XCB_CW_OVERRIDE_REDIRECT, &on);
    bypassing = true;
}

void AboveWithoutFocus::prependWindowType(
    xcb_connection_t *connection, std::uint32_t id, const char *type)
{
    const xcb_atom_t windowType = atom(connection, "_NET_WM_WINDOW_TYPE");
    QVector<std::uint32_t> types = readProperty(connection, id, windowType, XCB_ATOM_ATOM);
    // The type Qt chose stays after it, for a window manager that does not know this one.
    types.prepend(atom(connection, type));
    writeProperty(connection, id, windowType, XCB_ATOM_ATOM, types);
}

void AboveWithoutFocus::markCriticalNotification(xcb_connection_t *connection, std::uint32_t id)
{
    prependWindowType(connection, id, "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION");
    critical = true;
}

void AboveWithoutFocus::refuseKeyboard()
{
    xcb_connection_t *connection = X11Connection();
    const xcb_window_t id = nativeWindow(window);
    if (!connection || id == XCB_WINDOW_NONE)
        return;
    // Neither the input hint nor the offer to take the focus when asked: the window manager then
    // never gives this window the keyboard by itself.
    offerKeyboard(connection, id, false);

    refusing = true;
    window->windowHandle()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void AboveWithoutFocus::acceptKeyboard(std::uint32_t timestamp)
{
    if (!refusing)
        return;
    refusing = false;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_connection_t *connection = X11Connection();
    const xcb_window_t id = nativeWindow(window);
    if (!connection || id == XCB_WINDOW_NONE)
        return;
    offerKeyboard(connection, id, true);
    // The user turned to the window: it takes the keyboard itself, at the time of that action.
    xcb_set_input_focus(
        connection, XCB_INPUT_FOCUS_PARENT, id, timestamp ? timestamp : XCB_CURRENT_TIME);
    xcb_flush(connection);
}

bool AboveWithoutFocus::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    // The window manager of sway marks the window focused when the user focuses it through sway
    // (a key binding, or a click the window does not see itself).
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    xcb_connection_t *connection = X11Connection();
    const xcb_atom_t netWmState = atom(connection, "_NET_WM_STATE");
    if (notify->atom != netWmState || notify->window != nativeWindow(window))
        return false;
    const QVector<std::uint32_t> state
        = readProperty(connection, notify->window, netWmState, XCB_ATOM_ATOM);
    if (state.contains(atom(connection, "_NET_WM_STATE_FOCUSED")))
        acceptKeyboard(notify->time);
    return false;
}

void AboveWithoutFocus::update()
{
    xcb_connection_t *connection = X11Connection();
    const xcb_window_t id = nativeWindow(window);
    // A window minimised along with its full-screen window comes back with it.
    if (!connection || id == XCB_WINDOW_NONE || !window->isVisible() || window->isMinimized())
        return;
    const QVector<std::uint32_t> active = readProperty(connection, rootWindow(connection),
        atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // Once the user has turned to this window, it stays where it is.
    if (!active.isEmpty() && active.first() == id)
        return;
    const std::uint32_t fullScreen = ActiveFullScreenWindow();
    if (fullScreen == parent)
        return;
    parent = fullScreen;
    if (parent)
        writeProperty(connection, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {parent});
    else
        xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(connection);
}

} // namespace WindowHints
