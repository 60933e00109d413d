#pragma once

#include <QAccessible>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QSystemTrayIcon;
class QWidget;
struct xcb_connection_t;

// What the windows need from a forms runtime that Qt has no single call for.
namespace FormsRuntime {

// A caption whose carriage return starts a new line, ready for a QLabel.
QString LabelCaption(const QString &caption);

// The windows are laid out for a 12-pixel font. This is how much larger the user's default
// font is (never below 1), so a window grows with the font instead of clipping its captions.
double FontScale();

// Multiplies the geometry of the window and of every child (as laid out in its .ui file, for a
// 12-pixel font) by FontScale(), and fixes the window's client size.
void ScaleToFont(QWidget *window);

// Moves a window to the middle of its screen, measured by its outer (framed) size.
void CentreOnScreen(QWidget *window);

// Keeps a shown window above all others without taking the keyboard from whatever has it.
void KeepAboveWithoutActivating(QWidget *window);

// Sends what Qt has buffered to the display server now, so that every title and icon change
// of a tick reaches it.
void FlushDisplay();

// Qt's own connection to the X server, or null when the program is not on X11.
xcb_connection_t *X11Connection();

// The title, icon text and icon a window shows in the taskbar, for a window that changes them
// several times a second, as a countdown does. The icon frames are made ready for the display
// once, here. On X11 a frame is written to the window's icon property directly, as data made
// once per frame, instead of Qt converting the icon again at each change; elsewhere it goes
// through the window's setters. Either way the window's title and icon text read what was
// shown, and the change is sent to the display at once.
class TaskbarEntry
{
public:
    // frames: the icons to step through; iconSizes: the pixel sizes of each frame the display
    // is given on X11.
    TaskbarEntry(QWidget *window, QVector<QIcon> frames, QVector<int> iconSizes);

    int frameCount() const { return int(frames.size()); }

    // Shows frame `index` of the icon (none, or another, leaves the icon as it is) with the text
    // as title and icon text.
    void show(int index, const QString &text);
    void showText(const QString &text) { show(-1, text); }

    // Shows the same frames and text in a system tray icon as well, the text as its tooltip.
    // The tray draws every frame at its own size, from a pixmap made the first time; a frame
    // or a text it already shows is not sent again.
    void showInTray(QSystemTrayIcon *trayIcon);

    // What X11 is sent for a frame as _NET_WM_ICON: for each size its width, height and
    // unpremultiplied ARGB pixels, row by row.
    static QVector<std::uint32_t> iconProperty(const QIcon &icon, const QVector<int> &sizes);

private:
    bool showOnX11(int index, const QString &text);
    void showInTray(int index, const QString &text);

    QPointer<QWidget> window;
    QVector<QIcon> frames;
    QVector<int> iconSizes;
    QVector<QVector<std::uint32_t>> iconData; // made when first needed, on X11 only
    std::uint32_t netWmIcon = 0; // the icon property's atom, once asked
    QPointer<QSystemTrayIcon> tray;
    QVector<QIcon> trayFrames;
    int trayIndex = -1;
    QString trayText;
};

// Gives a widget another accessible role than its kind has, such as an alert whose message a
// screen reader reads out when it appears. Call before the widget is shown.
void SetAccessibleRole(QWidget *widget, QAccessible::Role role);

// The key preview of a window: handler sees every key press meant for the window or any of its
// children before the focused control does; returning true swallows the key. Enter clicks the
// default button and Esc the cancel button, as in a dialog. Lives as long as the window.
class KeyPreview : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(int characterCode)>;
    KeyPreview(QWidget *window, Handler handler, QAbstractButton *defaultButton,
        QAbstractButton *cancelButton);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    Handler handler;
    QAbstractButton *defaultButton;
    QAbstractButton *cancelButton;
    // The key press being handed from a control to its parents, and where it started.
    const QEvent *inFlight = nullptr;
    const QObject *inFlightTarget = nullptr;
};

} // namespace FormsRuntime
