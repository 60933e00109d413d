#include "Form.h"
#include "TaskbarEntry.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

class tst_TaskbarEntry : public QObject
{
    Q_OBJECT

private slots:
    void taskbarEntryShowsFramesAndText();
    void taskbarIconProperty_data();
    void taskbarIconProperty();
    void taskbarEntryOnX11();
    void taskbarEntryShowsInTray();
    void trayFramesPaintAsTheirFrames_data();
    void trayFramesPaintAsTheirFrames();
};

namespace {

QIcon colouredIcon(const QColor &colour, int size = 32)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// An icon whose every size looks different, as a picked or scaled size would show: a colour
// of its own and a half-transparent disc.
QIcon patternedIcon(int hue)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(QColor::fromHsv((hue + size * 3) % 360, 200, 200, 160));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(20, 40, 60, 200));
        painter.drawEllipse(size / 8, size / 4, size / 2, size / 2);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage painted(const QIcon &icon, QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), size));
    return image;
}

QColor iconColour(const QWidget &window)
{
    const QPixmap pixmap = window.windowIcon().pixmap(QSize(32, 32));
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(16, 16);
}

// Counts the property changes of one window that reach Qt from the X server, by name.
struct PropertyChanges : QAbstractNativeEventFilter
{
    xcb_window_t window = 0;
    QList<xcb_atom_t> atoms;
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
            if (change->window == window)
                atoms.append(change->atom);
        }
        return false;
    }
};

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

QVector<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t atom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
    QVector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values = QVector<std::uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

std::uint32_t eventMaskOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const std::uint32_t mask = reply ? reply->your_event_mask : 0;
    free(reply);
    return mask;
}

} // namespace

void tst_TaskbarEntry::taskbarEntryShowsFramesAndText()
{
    Form form;
    form.window.setWindowTitle("start");
    form.window.setWindowIcon(colouredIcon(Qt::black));
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    const QVector<QIcon> frames = {colouredIcon(Qt::red), colouredIcon(Qt::green)};
    TaskbarEntry entry(&form.window, frames, {16, 32});

    entry.show(1, "0:59");
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:59"));
    QCOMPARE(form.window.windowIconText(), QStringLiteral("0:59"));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QCOMPARE(iconColour(form.window), QColor(Qt::green));
    entry.show(0, "0:58");
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:58"));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QCOMPARE(iconColour(form.window), QColor(Qt::red));
    // Only the text changes: without a frame, or with one it does not have.
    entry.show(-1, "0:00");
    entry.show(2, "0:00");
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:00"));
    QCOMPARE(form.window.windowIconText(), QStringLiteral("0:00"));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QCOMPARE(iconColour(form.window), QColor(Qt::red));
}

void tst_TaskbarEntry::taskbarIconProperty_data()
{
    QTest::addColumn<int>("pictureSize");
    QTest::addColumn<QVector<int>>("sizes");

    QTest::newRow("the picture's own size") << 32 << QVector<int> {32};
    QTest::newRow("smaller and larger sizes, scaled") << 32 << QVector<int> {16, 32, 64};
    QTest::newRow("no size") << 32 << QVector<int> {};
}

void tst_TaskbarEntry::taskbarIconProperty()
{
    QFETCH(int, pictureSize);
    QFETCH(QVector<int>, sizes);

    // Half-transparent red is sent unpremultiplied, alpha in the top byte.
    const QIcon icon = colouredIcon(QColor(255, 0, 0, 128), pictureSize);
    const QVector<std::uint32_t> data = TaskbarEntry::iconProperty(icon, sizes);
    qsizetype at = 0;
    for (int size : sizes) {
        QVERIFY(at + 2 <= data.size());
        QCOMPARE(data.at(at), std::uint32_t(size));
        QCOMPARE(data.at(at + 1), std::uint32_t(size));
        at += 2;
        QVERIFY(at + size * size <= data.size());
        for (qsizetype i = 0; i < size * size; ++i) {
            QVERIFY2(qAbs(qAlpha(data.at(at + i)) - 128) <= 1, qPrintable(QString::number(i)));
            QCOMPARE(data.at(at + i) & 0x00ffffffu, 0x00ff0000u);
        }
        at += size * size;
    }
    QCOMPARE(at, data.size());
    QVERIFY(TaskbarEntry::iconProperty(QIcon(), {16, 32}).isEmpty());
}

void tst_TaskbarEntry::taskbarEntryOnX11()
{
    // Run on an X server: QT_QPA_PLATFORM=xcb tst_TaskbarEntry taskbarEntryOnX11
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    xcb_connection_t *qt
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    auto disconnect = qScopeGuard([&] { xcb_disconnect(other); });

    Form form;
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    const auto id = xcb_window_t(form.window.winId());
    const std::uint32_t mask = eventMaskOf(qt, id);
    QVERIFY(mask & XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_atom_t netWmIcon = internAtom(other, "_NET_WM_ICON");
    const xcb_atom_t marker = internAtom(other, "_YUGEPOT_TEST_MARKER");

    PropertyChanges changes;
    changes.window = id;
    qApp->installNativeEventFilter(&changes);
    auto removeFilter = qScopeGuard([&] { qApp->removeNativeEventFilter(&changes); });
    // What the server sends Qt has arrived once a change by another client has.
    auto settle = [&] {
        const std::uint32_t value = 1;
        xcb_change_property(
            other, XCB_PROP_MODE_REPLACE, id, marker, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(other);
        QTRY_VERIFY(changes.atoms.contains(marker));
    };
    settle();
    changes.atoms.clear();

    const QVector<QIcon> frames = {colouredIcon(Qt::red), colouredIcon(Qt::green)};
    TaskbarEntry entry(&form.window, frames, {16, 32});
    // Once the server has answered Qt, it has what Qt sent before.
    auto sync = [&] { free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr)); };
    for (int tick = 0; tick < 4; ++tick) {
        entry.show(tick % 2, QStringLiteral("0:5%1").arg(9 - tick));
        // Every frame is on the server in its turn, seen from another client.
        sync();
        QCOMPARE(cardinals(other, id, netWmIcon),
            TaskbarEntry::iconProperty(frames.at(tick % 2), {16, 32}));
        QCOMPARE(form.window.windowTitle(), QStringLiteral("0:5%1").arg(9 - tick));
        QCOMPARE(form.window.windowIconText(), QStringLiteral("0:5%1").arg(9 - tick));
    }
    entry.show(-1, "0:00");
    sync();
    QCOMPARE(cardinals(other, id, netWmIcon), TaskbarEntry::iconProperty(frames.at(1), {16, 32}));

    // The window's events are Qt's own choice throughout: it hears each frame written back, and
    // everyone else's changes as before.
    settle();
    QCOMPARE(changes.atoms.count(netWmIcon), 4);
    QVERIFY(changes.atoms.contains(marker));
    QCOMPARE(eventMaskOf(qt, id), mask);
}

void tst_TaskbarEntry::taskbarEntryShowsInTray()
{
    Form form;
    const QVector<QIcon> frames = {colouredIcon(Qt::red), colouredIcon(Qt::green)};
    TaskbarEntry entry(&form.window, frames, {16, 32});
    QSystemTrayIcon tray(colouredIcon(Qt::black));
    const QStringList names = {QStringLiteral("app-steam0"), QStringLiteral("app-steam1")};
    entry.showInTray(&tray, names);
    auto trayColour
        = [&] { return tray.icon().pixmap(QSize(22, 22)).toImage().pixelColor(11, 11); };
    // A panel asks for the item's icon as soon as it is there: the first frame is shown at once,
    // under its name in the icon theme, which a tray on the session bus is given as well.
    QCOMPARE(trayColour(), QColor(Qt::red));
    QCOMPARE(tray.icon().name(), names.at(0));

    // The tray starts on the first frame, whichever the taskbar shows. Its tooltip follows
    // every text; its icon goes on to the next frame with every other text, and the ticks in
    // between leave both as they are.
    entry.show(1, "0:59");
    QCOMPARE(trayColour(), QColor(Qt::red));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:59"));
    entry.show(0, "0:59");
    entry.show(1, "0:59");
    QCOMPARE(trayColour(), QColor(Qt::red));
    entry.show(0, "0:58");
    QCOMPARE(trayColour(), QColor(Qt::red));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:58"));
    entry.show(1, "0:58");
    entry.show(0, "0:57");
    QCOMPARE(trayColour(), QColor(Qt::green));
    QCOMPARE(tray.icon().name(), names.at(1));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:57"));
    entry.show(1, "0:56");
    QCOMPARE(trayColour(), QColor(Qt::green));
    // The last second's end changes the text alone; the tray steps on as with any text, past
    // its last frame to the first.
    entry.show(-1, "0:00");
    QCOMPARE(trayColour(), QColor(Qt::red));
    QCOMPARE(tray.icon().name(), names.at(0));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:00"));
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:00"));

    // A tray given again at the next start is sent its first frame and text anew.
    tray.setIcon(colouredIcon(Qt::black));
    tray.setToolTip("ユゲポット");
    entry.showInTray(&tray);
    entry.show(1, "0:00");
    QCOMPARE(trayColour(), QColor(Qt::red));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:00"));
}

void tst_TaskbarEntry::trayFramesPaintAsTheirFrames_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("the usual tray size") << QList<QSize> {{22, 22}} << 1.0;
    QTest::newRow("a tall tray slot, between two sizes") << QList<QSize> {{22, 30}} << 1.0;
    QTest::newRow("a size the frame has") << QList<QSize> {{32, 32}} << 1.0;
    QTest::newRow("larger than the largest") << QList<QSize> {{96, 96}} << 1.0;
    QTest::newRow("high-density screen") << QList<QSize> {{22, 22}} << 2.0;
    QTest::newRow("the tray resized in between")
        << QList<QSize> {{22, 22}, {22, 30}, {16, 16}, {22, 22}} << 1.0;
}

void tst_TaskbarEntry::trayFramesPaintAsTheirFrames()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(qreal, ratio);
    Form form;
    const QVector<QIcon> frames = {patternedIcon(0), patternedIcon(120)};
    TaskbarEntry entry(&form.window, frames, {16, 32});
    QSystemTrayIcon tray;
    entry.showInTray(&tray);

    // Painted again and again at the tray's size, each frame looks as the frame itself does.
    // A new text each time steps the tray through its frames, one every two texts.
    int second = 0;
    for (const QSize &size : sizes) {
        for (int tick = 0; tick < 4; ++tick, ++second) {
            entry.show(tick % 2, QStringLiteral("0:%1").arg(59 - second));
            const QImage shown = painted(tray.icon(), size, ratio);
            QCOMPARE(shown, painted(frames.at(second / 2 % 2), size, ratio));
        }
    }
}

QTEST_MAIN(tst_TaskbarEntry)
#include "tst_TaskbarEntry.moc"
