#include "Pictures.h"

#include <QColor>
#include <QHash>
#include <QtMath>

#include <array>

namespace {

// Colours that draw lines, strongest first: where shrinking merges pixels, these survive.
constexpr std::array<QRgb, 3> lineColours = {
    qRgb(0, 0, 0), // outlines
    qRgb(255, 0, 0), // key band, chopsticks, flames
    qRgb(255, 255, 0), // noodles
};

// The source pixels behind each target pixel along one axis. Shrinking gives every source pixel
// to the target pixel its centre falls in; enlarging takes the source pixel under each target
// pixel's centre, which for a whole factor repeats every pixel exactly that many times.
QVector<QVector<int>> axisSources(int source, int target)
{
    QVector<QVector<int>> sources(target);
    if (target < source) {
        for (int s = 0; s < source; ++s)
            sources[int((2 * s + 1) * qint64(target) / (2 * source))].append(s);
    } else {
        for (int t = 0; t < target; ++t)
            sources[t].append(int((2 * t + 1) * qint64(source) / (2 * target)));
    }
    return sources;
}

QRgb chooseColour(const QVector<QRgb> &group, bool even)
{
    QVector<QRgb> opaque;
    for (QRgb c : group)
        if (qAlpha(c) >= 128)
            opaque.append(c);
    if (opaque.isEmpty())
        return group.isEmpty() ? qRgba(0, 0, 0, 0) : group.first();
    for (QRgb line : lineColours)
        for (QRgb c : opaque)
            if (qRgb(qRed(c), qGreen(c), qBlue(c)) == line)
                return c;
    // Otherwise the commonest colour; a tie (a dither) alternates between darker and lighter so
    // that the shading keeps its texture.
    QHash<QRgb, int> counts;
    for (QRgb c : opaque)
        ++counts[c];
    QRgb best = opaque.first();
    for (QRgb c : opaque) {
        if (counts[c] > counts[best])
            best = c;
        else if (counts[c] == counts[best] && c != best) {
            const bool darker = qGray(c) < qGray(best);
            if (darker == even)
                best = c;
        }
    }
    return best;
}

} // namespace

namespace Pictures {

QPixmap picture(const QString &name)
{
    const QString suffix
        = name == QLatin1String("strip") ? QStringLiteral(".bmp") : QStringLiteral(".ico");
    return QPixmap(QStringLiteral(":/pictures/") + name + suffix);
}

QVector<QPixmap> frames(const QString &store)
{
    QVector<QPixmap> found;
    for (QPixmap frame = picture(store + u'0'); !frame.isNull();
         frame = picture(store + QString::number(found.size())))
        found.append(frame);
    return found;
}

QImage sharpScaled(const QImage &picture, int width, int height)
{
    if (picture.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    const QVector<QVector<int>> columns = axisSources(source.width(), width);
    const QVector<QVector<int>> rows = axisSources(source.height(), height);
    QImage result(width, height, QImage::Format_ARGB32);
    QVector<QRgb> group;
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            group.clear();
            for (int sy : rows[y]) {
                const QRgb *sourceLine = reinterpret_cast<const QRgb *>(source.constScanLine(sy));
                for (int sx : columns[x])
                    group.append(sourceLine[sx]);
            }
            line[x] = chooseColour(group, (x + y) % 2 == 0);
        }
    }
    return result;
}

QPixmap forScreen(const QPixmap &picture, qreal devicePixelRatio)
{
    // Whole factors only. Between them (1.5, 2.5) the painter stretches the picture the rest of
    // the way, which it does by repeating pixels unless told to smooth.
    if (picture.isNull() || !(devicePixelRatio >= 2))
        return picture;
    const int factor = qFloor(devicePixelRatio);
    QPixmap scaled = QPixmap::fromImage(
        sharpScaled(picture.toImage(), picture.width() * factor, picture.height() * factor));
    scaled.setDevicePixelRatio(factor);
    return scaled;
}

QIcon icon(const QPixmap &picture, int largest)
{
    QIcon result;
    if (picture.isNull())
        return result;
    const QImage image = picture.toImage();
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        if (size <= qMax(16, largest))
            result.addPixmap(QPixmap::fromImage(sharpScaled(image, size, size)));
    return result;
}

} // namespace Pictures
