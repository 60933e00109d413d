#include "Pictures.h"

#include <QtMath>

namespace Pictures {

QPixmap picture(const QString &name)
{
    const QString suffix
        = name == QLatin1String("strip") ? QStringLiteral(".bmp") : QStringLiteral(".ico");
    return QPixmap(QStringLiteral(":/pictures/") + name + suffix);
}

QPixmap forScreen(const QPixmap &picture, qreal devicePixelRatio)
{
    const int factor = qMax(1, qFloor(devicePixelRatio));
    if (picture.isNull() || factor == 1)
        return picture;
    QPixmap scaled
        = picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    scaled.setDevicePixelRatio(factor);
    return scaled;
}

QIcon icon(const QPixmap &picture)
{
    QIcon result;
    if (picture.isNull())
        return result;
    for (int factor : {1, 2, 4, 8})
        result.addPixmap(
            picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return result;
}

} // namespace Pictures
