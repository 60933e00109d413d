#include "TaskbarEntry.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

// An icon painted again and again at one size, as a tray paints its icon at each change: the
// pixmap for that size is made the first time and drawn as it is after that, where an icon of
// many sizes would pick, scale and look up its pixmap each time.
class PaintedSizeIcon : public QIconEngine
{
public:
    PaintedSizeIcon(QIcon source, QString themedName)
        : source(std::move(source))
        , themedName(std::move(themedName))
    { }

    // A tray on the session bus is given this name beside the frame's pixels. Panels draw the
    // themed icon of that name where the theme has one (LXQt's, Xfce's), and list the item with
    // it; elsewhere they draw the pixels.
    QString iconName() override { return themedName; }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio
            = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        if (cached.isNull() || rect.size() != cachedSize || ratio != cachedRatio
            || mode != cachedMode || state != cachedState) {
            cached = source.pixmap(rect.size(), ratio, mode, state);
            cachedSize = rect.size();
            cachedRatio = ratio;
            cachedMode = mode;
            cachedState = state;
        }
        painter->drawPixmap(rect, cached);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size != askedSize || mode != askedMode || state != askedState || actual.isEmpty()) {
            actual = source.actualSize(size, mode, state);
            askedSize = size;
            askedMode = mode;
            askedState = state;
        }
        return actual;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return source.pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return source.availableSizes(mode, state);
    }

    QIconEngine *clone() const override { return new PaintedSizeIcon(*this); }
    QString key() const override { return QStringLiteral("PaintedSizeIcon"); }

private:
    QIcon source;
    QString themedName;
    QPixmap cached;
    QSize cachedSize;
    qreal cachedRatio = 0;
    QIcon::Mode cachedMode = QIcon::Normal;
    QIcon::State cachedState = QIcon::Off;
    QSize askedSize;
    QIcon::Mode askedMode = QIcon::Normal;
    QIcon::State askedState = QIcon::Off;
    QSize actual;
};

} // namespace

TaskbarEntry::TaskbarEntry(QWidget *window, QVector<QIcon> frames, QVector<int> iconSizes)
    : window(window)
    , frames(std::move(frames))
    , iconSizes(std::move(iconSizes))
{ }

QVector<std::uint32_t> TaskbarEntry::iconProperty(const QIcon &icon, const QVector<int> &sizes)
{
    QVector<std::uint32_t> data;
    for (int size : sizes) {
        const QSize wanted(size, size);
        QImage image = icon.pixmap(wanted, 1.0).toImage();
        if (image.isNull())
            continue;
        if (image.size() != wanted)
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.convertTo(QImage::Format_ARGB32);
        data.append(std::uint32_t(size));
        data.append(std::uint32_t(size));
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < size; ++x)
                data.append(std::uint32_t(line[x]));
        }
    }
    return data;
}

void TaskbarEntry::show(int index, const QString &text)
{
    if (!window)
        return;
    const bool hasFrame = index >= 0 && index < frames.size();
    if (tray)
        showInTray(text);
    if (showOnX11(hasFrame ? index : -1, text))
        return;
    if (hasFrame)
        window->setWindowIcon(frames.at(index));
    window->setWindowTitle(text);
    window->setWindowIconText(text);
    FlushDisplay();
}

void TaskbarEntry::showInTray(QSystemTrayIcon *trayIcon, const QStringList &themedNames)
{
    tray = trayIcon;
    trayIndex = -1;
    trayText.clear();
    trayTexts = 0;
    if (trayFrames.isEmpty()) {
        for (int index = 0; index < frames.size(); ++index)
            trayFrames.append(
                QIcon(new PaintedSizeIcon(frames.at(index), themedNames.value(index))));
    }
    // At once, rather than at the next text: a panel asks for the item's icon as soon as the
    // item is there.
    if (tray && !trayFrames.isEmpty())
        tray->setIcon(trayFrames.first());
}

void TaskbarEntry::showInTray(const QString &text)
{
    // Each change of the icon repaints it and waits for the display, which costs several times
    // what the taskbar's update does. The text changes once a second, on one tick in five; the
    // steam steps with every other text, from the first one shown.
    if (text == trayText || trayFrames.isEmpty())
        return;
    tray->setToolTip(text);
    trayText = text;
    if (trayTexts++ % TrayTextsPerFrame != 0)
        return;
    trayIndex = trayIndex + 1 < trayFrames.size() ? trayIndex + 1 : 0;
    tray->setIcon(trayFrames.at(trayIndex));
}

bool TaskbarEntry::showOnX11(int index, const QString &text)
{
    if (!connectionKnown) {
        connection = X11Connection();
        connectionKnown = true;
    }
    const std::uint32_t id = connection ? X11::nativeWindow(window) : 0;
    if (id == 0)
        return false;
    const std::uint32_t netWmIcon = X11::atom(connection, "_NET_WM_ICON");
    if (netWmIcon == XCB_ATOM_NONE)
        return false;
    if (iconData.isEmpty()) {
        for (const QIcon &icon : std::as_const(frames))
            iconData.append(iconProperty(icon, iconSizes));
    }

    // Qt hears the change back as a property notice, which it passes over.
    if (index >= 0 && !iconData.at(index).isEmpty()) {
        X11::writeProperty(connection, id, netWmIcon, XCB_ATOM_CARDINAL, iconData.at(index));
    }
    // Qt writes the name properties only when the text has changed, once a second.
    window->setWindowTitle(text);
    window->setWindowIconText(text);
    xcb_flush(connection);
    return true;
}
