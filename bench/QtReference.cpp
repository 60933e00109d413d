// The plain Qt Widgets way to do what the timer's main window does: the same controls at the
// same places, and after Return a minimised window whose 200 ms timer sets the title and the
// icon and then flushes the connection, so that every icon reaches the X server. With
// --buffered it leaves the flush to Qt, as plain Qt code does: Qt then sends the icons only
// when its buffer fills or a title change flushes it, so that most of them never reach the
// X server in their turn.
//
// Usage: bench-qtref [--size WxH] [--minutes N] [--buffered]   (WxH is the client size;
// 161x192 by default)

#include "BootClock.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace {

std::int64_t Seconds()
{
    return Now() / 1000000000;
}

QPixmap Frame(int index)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(QColor::fromHsv(index * 60, 200, 220));
    painter.drawEllipse(4 + index, 8, 22, 18);
    return pixmap;
}

// _NET_WM_ICON data of one frame: width, height, then its ARGB pixels.
std::vector<std::uint32_t> IconProperty(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> data {std::uint32_t(image.width()), std::uint32_t(image.height())};
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        data.insert(data.end(), line, line + image.width());
    }
    return data;
}

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int width = 161, height = 192, minutes = 1;
    const QStringList args = app.arguments();
    const bool buffered = args.contains(QLatin1String("--buffered"));
    const bool floor = args.contains(QLatin1String("--floor"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--size")) {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            if (wh.size() == 2) {
                width = wh[0].toInt();
                height = wh[1].toInt();
            }
        } else if (args[i] == QLatin1String("--minutes")) {
            minutes = args[i + 1].toInt();
        }
    }
    const double scale = width / 161.0;
    auto place = [scale](QWidget *w, int left, int top, int cx, int cy) {
        w->setGeometry(qRound(left / 15.0 * scale), qRound(top / 15.0 * scale),
            qRound(cx / 15.0 * scale), qRound(cy / 15.0 * scale));
    };

    QIcon icons[6];
    std::vector<std::uint32_t> iconData[6];
    for (int i = 0; i < 6; ++i) {
        icons[i] = QIcon(Frame(i));
        iconData[i] = IconProperty(Frame(i));
    }
    auto x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const xcb_atom_t netWmIcon
        = connection ? Atom(connection, "_NET_WM_ICON") : xcb_atom_t(XCB_ATOM_NONE);

    QWidget window;
    window.setWindowTitle(QStringLiteral("ユゲポット"));
    window.setWindowIcon(icons[0]);
    window.setFixedSize(width, height);
    auto frame = new QGroupBox(QStringLiteral("測定時間"), &window);
    place(frame, 120, 120, 1095, 2175);
    for (int i = 0; i < 5; ++i) {
        auto option = new QRadioButton(QStringLiteral("&%1分").arg(i + 1), frame);
        place(option, 240, 240 + 360 * i, 735, 375);
        option->setChecked(i == 2);
    }
    auto sound = new QCheckBox(QStringLiteral("音で知らせる(&S)"), &window);
    place(sound, 240, 2400, 1695, 375);
    sound->setChecked(true);
    auto start = new QPushButton(QStringLiteral("はかる"), &window);
    place(start, 1320, 120, 975, 375);
    auto quit = new QPushButton(QStringLiteral("やめる"), &window);
    place(quit, 1320, 600, 975, 375);
    auto settings = new QPushButton(QStringLiteral("音設定(&O)"), &window);
    place(settings, 1320, 1080, 975, 375);
    auto kettle = new QLabel(&window);
    place(kettle, 1560, 1680, 495, 495);
    kettle->setPixmap(Frame(0));

    QTimer tick;
    int iconFrame = 0;
    std::int64_t startTime = 0;
    QString shownTitle;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int remaining = minutes * 60 - int(Seconds() - startTime);
        const QString title = QStringLiteral("%1:%2")
                                  .arg(remaining / 60)
                                  .arg(remaining % 60, 2, 10, QLatin1Char('0'));
        if (floor && connection && netWmIcon != XCB_ATOM_NONE) {
            const std::vector<std::uint32_t> &data = iconData[iconFrame];
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                netWmIcon, XCB_ATOM_CARDINAL, 32, std::uint32_t(data.size()), data.data());
        } else {
            window.setWindowIcon(icons[iconFrame]);
        }
        iconFrame = (iconFrame + 1) % 6;
        if (!floor || title != shownTitle)
            window.setWindowTitle(title);
        shownTitle = title;
        if (buffered)
            return;
        if (connection)
            xcb_flush(connection);
    });
    auto begin = [&] {
        startTime = Seconds();
        window.showMinimized();
        tick.start(200);
    };
    QObject::connect(start, &QPushButton::clicked, begin);
    QObject::connect(quit, &QPushButton::clicked, &window, &QWidget::close);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(key), &window), &QShortcut::activated, begin);

    window.show();
    return app.exec();
}
