#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>

class QWidget;
struct xcb_connection_t;

// Sends what Qt has buffered to the display server now, so that every title and icon change
// of a tick reaches it.
void FlushDisplay();

// Qt's own connection to the X server, or null when the program is not on X11.
xcb_connection_t *X11Connection();

// What the desktop library asks of and writes to the X server over that connection. Windows and
// atoms are X ids; 0 is none.
namespace X11 {

// The X window of a widget's native window, or 0 before it has one.
std::uint32_t nativeWindow(const QWidget *window);

// Atoms are the same for the whole life of the display connection, so each is asked for once;
// 0 where the server gave none.
std::uint32_t atom(xcb_connection_t *connection, const char *name);

std::uint32_t rootWindow(xcb_connection_t *connection);

// The 32-bit items of a property of this type, or none where the window or the property is not
// there (a window that has just gone away is not an error here).
QVector<std::uint32_t> readProperty(
    xcb_connection_t *connection, std::uint32_t window, std::uint32_t property, std::uint32_t type);

// The bytes of a text property of this type, or none.
QByteArray readText(
    xcb_connection_t *connection, std::uint32_t window, std::uint32_t property, std::uint32_t type);

// Replaces a property with 32-bit items; sent with the next flush.
void writeProperty(xcb_connection_t *connection, std::uint32_t window, std::uint32_t property,
    std::uint32_t type, const QVector<std::uint32_t> &items);

} // namespace X11
