#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

class QSystemTrayIcon;
class QWidget;
struct xcb_connection_t;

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

    // Shows frame `index` of the icon (none, or another, leaves the icon as it is) with the text
    // as title and icon text.
    void show(int index, const QString &text);

    // Shows the same frames and text in a system tray icon as well, the text as its tooltip.
    // The tooltip follows every change of the text; the icon goes on to its next frame only
    // with every other one, every two seconds, and starts again from the first frame at each
    // start. It draws every frame at its own size, from a pixmap made the first time.
    // themedNames: each frame's name in the desktop's icon theme, which a tray on the session
    // bus is given beside its pictures.
    void showInTray(QSystemTrayIcon *trayIcon, const QStringList &themedNames = {});

    // What X11 is sent for a frame as _NET_WM_ICON: for each size its width, height and
    // unpremultiplied ARGB pixels, row by row.
    static QVector<std::uint32_t> iconProperty(const QIcon &icon, const QVector<int> &sizes);

private:
    bool showOnX11(int index, const QString &text);
    void showInTray(const QString &text);

    QPointer<QWidget> window;
    QVector<QIcon> frames;
    QVector<int> iconSizes;
    QVector<QVector<std::uint32_t>> iconData; // made when first needed, on X11 only
    xcb_connection_t *connection = nullptr; // Qt's, looked up at the first change
    bool connectionKnown = false;
    QPointer<QSystemTrayIcon> tray;
    QVector<QIcon> trayFrames;
    int trayIndex = -1;
    QString trayText;
    int trayTexts = 0; // texts shown in the tray since it was given
    static constexpr int TrayTextsPerFrame = 2;
};
