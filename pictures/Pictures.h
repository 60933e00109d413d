#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVector>

// The embedded pictures, by name: "icon", "kettle0".."kettle2", "steam0".."steam5",
// "alarm0".."alarm12" and "strip".
namespace Pictures {

// The picture as stored, at its own size (32x32, the strip 25x3); null for an unknown name.
QPixmap picture(const QString &name);

// The pictures of one frame store, "kettle", "steam" or "alarm", from index 0 up to the last one
// there is; a window's frame counter wraps at their number.
QVector<QPixmap> frames(const QString &store);

// The largest size of a window's icon: twice the pictures' own, sharp on a high-density screen.
// The larger sizes cost a good part of the start (the window manager reads them all before it
// frames the window), and a countdown's icon is sent on every tick.
constexpr int WindowIconSize = 64;

// The picture for a screen of the given device pixel ratio, enlarged by whole pixels only, so
// that it keeps its size on screen and stays sharp. At a ratio below 2 it is the picture itself.
QPixmap forScreen(const QPixmap &picture, qreal devicePixelRatio);

// A window icon that stays sharp at every size a desktop asks for: 16, 24, 32, 48, 64, 128 and
// 256 pixels, or up to `largest`. The desktop receives every size each time the icon changes, so
// an icon that changes on every tick is better stopped at 64. Build the icons once when the
// window loads; a tick only hands one on.
QIcon icon(const QPixmap &picture, int largest = 256);

// The picture at another size without new colours: enlarging repeats pixels, shrinking keeps
// thin lines (outline, chopsticks, steam) in preference to the ground they lie on.
QImage sharpScaled(const QImage &picture, int width, int height);

} // namespace Pictures
