#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <chrono>

class QLabel;
class QScreen;
class QWidget;

// What the windows need from a forms runtime that Qt has no single call for.
namespace FormsRuntime {

// How often every timer of the windows ticks while it runs: the countdown, and the kettle's, the
// about window's and the alarm's animations.
constexpr std::chrono::milliseconds TickInterval {200};

// A caption whose carriage return starts a new line, ready for a QLabel.
QString LabelCaption(const QString &caption);

// The windows are laid out for a 12-pixel font. This is how much larger the user's default
// font is (never below 1), so a window grows with the font instead of clipping its captions.
double FontScale();

// Multiplies the geometry of the window and of every child (as laid out in its .ui file, for a
// 12-pixel font) by FontScale(), and fixes the window's client size.
void ScaleToFont(QWidget *window);

// The monitor the user works on: the one under the pointer, else the primary one. With a single
// monitor that one, without asking the display server.
QScreen *PointerScreen();

// The monitor the user works on at the moment a window comes up by itself (the alarm): the one
// holding the user's active window (on X11), else PointerScreen().
QScreen *ActiveScreen();

// The monitor holding the most of a rectangle given in the display server's pixels; null where
// none holds any of it, or where it covers more than one monitor whole (a desktop window, or one
// full screen across all monitors), which tells no monitor.
QScreen *ScreenHolding(const QRect &nativeRect);

// Moves a window to the middle of its screen, measured by its outer (framed) size.
void CentreOnScreen(QWidget *window);

// The same on the given screen (the window's own where null). Before a window is first shown, its
// own screen is the one at the place it would open, so a window meant for a monitor is given it:
// the frame's later centring keeps to the same screen.
void CentreOnScreen(QWidget *window, QScreen *screen);

// Draws a window and its controls in the colours of an active window whether it is active or
// not, for a window that never takes the keyboard and must be read at once (the alarm): some
// styles draw an inactive window's text and buttons faded, as if disabled. Follows changes of
// the style and the application's palette.
void DrawAsActive(QWidget *window);

// Gives a widget another accessible role than its kind has, such as an alert whose message a
// screen reader reads out when it appears. Call before the widget is shown.
void SetAccessibleRole(QWidget *widget, QAccessible::Role role);

// Makes a label an accessible notification whose message a screen reader presents when it shows
// up, in speech and on braille and in its history of notifications alike. Readers take that
// message from the plain texts inside a notification, so the label's text is given as one such
// text within it, and the notification itself goes without a name that would repeat it.
void SetAccessibleNotification(QLabel *label);

} // namespace FormsRuntime
