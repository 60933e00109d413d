#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The embedded pictures, by name: "icon", "kettle0".."kettle2", "steam0".."steam5",
// "alarm0".."alarm12" and "strip".
namespace Pictures {

QPixmap picture(const QString &name);

// The picture for a screen of the given device pixel ratio, enlarged by whole pixels only.
QPixmap forScreen(const QPixmap &picture, qreal devicePixelRatio);

// An icon that stays crisp at every size a desktop asks for.
QIcon icon(const QPixmap &picture);

} // namespace Pictures
