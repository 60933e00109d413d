/*
 * Reaches the X server over the connection Qt already holds and wraps the few xcb requests the
 * desktop code makes on it. Reads wait for the server's reply, while property writes are only
 * queued until something flushes them. Without an X11 session the connection is null, and callers
 * must stop there, since the X11 functions hand it to xcb unchecked. Atoms are kept in one
 * unlocked table, so ask for them from one thread.
 */
#include "X11Connection.h"

#include <QGuiApplication>
#include <QHash>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

void FlushDisplay()
{
#if QT_CONFIG(xcb)
    if (auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t *connection = x11->connection())
            xcb_flush(connection);
    }
#endif
}

xcb_connection_t *X11Connection()
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
#endif
    return nullptr;
}

namespace X11 {

namespace {

constexpr xcb_window_t noWindow = XCB_WINDOW_NONE;
constexpr xcb_atom_t noAtom = XCB_ATOM_NONE;

// A property's reply when it holds items of this type and format; null otherwise.
std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> fetchProperty(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
    std::uint8_t format, std::uint32_t maxItems)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(nullptr, &std::free);
    // An atom the server did not give arrives here as 0 and ends as "no property" without a
    // request.
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return reply;
    xcb_generic_error_t *error = nullptr;
    reply.reset(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, maxItems), &error));
    std::free(error);
    // A missing property or one of another type is answered without an error, so the reply's own
    // type and format decide. Type 0 therefore does not work as a wildcard.
    if (reply && (reply->format != format || reply->type != type))
        reply.reset();
    return reply;
}

} // namespace

std::uint32_t nativeWindow(const QWidget *window)
{
    // winId() would create a native window where there is none, so the handles are checked first.
    const QWindow *handle = window->windowHandle();
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : noWindow;
}

std::uint32_t atom(xcb_connection_t *connection, const char *name)
{
    static QHash<QByteArray, xcb_atom_t> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : noAtom;
    std::free(reply);
    // A failed request is not remembered, so the next call asks again.
    if (result != XCB_ATOM_NONE)
        known.insert(name, result);
    return result;
}

std::uint32_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem ? screens.data->root : noWindow;
}

QVector<std::uint32_t> readProperty(
    xcb_connection_t *connection, std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    QVector<std::uint32_t> items;
    if (const auto reply = fetchProperty(connection, window, property, type, 32, 1024)) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 12 bytes are 3 items.
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i)
            items.append(data[i]);
    }
    return items;
}

QByteArray readText(
    xcb_connection_t *connection, std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    // The limit counts 4-byte units even for text, so 256 reads at most 1024 bytes.
    const auto reply = fetchProperty(connection, window, property, type, 8, 256);
    if (!reply)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

void writeProperty(xcb_connection_t *connection, std::uint32_t window, std::uint32_t property,
    std::uint32_t type, const QVector<std::uint32_t> &items)
{
    // The size counts items, not bytes; an empty list leaves the property present but empty.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
        std::uint32_t(items.size()), items.constData());
}

} // namespace X11
