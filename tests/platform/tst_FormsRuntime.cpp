#include "FormsRuntime.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <limits>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

class tst_FormsRuntime : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelCaption_data();
    void labelCaption();

    void scaleToFont_data();
    void scaleToFont();
    void scaleToFontTwiceStartsFromTheForm();
    void centreOnScreen();

    void keyPreviewSeesKeysFirst_data();
    void keyPreviewSeesKeysFirst();
    void keyPreviewSeesEachKeyOnce();
    void keyPreviewIgnoresOtherWindows();
    void enterAndEscClickTheirButtons_data();
    void enterAndEscClickTheirButtons();
    void enterAndEscOnlyWhileNothingIsInFront();

    void taskbarEntryShowsFramesAndText();
    void taskbarIconProperty_data();
    void taskbarIconProperty();
    void taskbarEntryOnX11();
    void taskbarEntryShowsInTray();
    void trayFramesPaintAsTheirFrames_data();
    void trayFramesPaintAsTheirFrames();

private:
    QFont originalFont;
};

namespace {

// A small form: a line edit, a default and a cancel button, and a group holding a button.
struct Form
{
    Form()
    {
        window.setObjectName("window");
        window.resize(200, 100);
        edit = new QLineEdit(&window);
        edit->setObjectName("edit");
        edit->setGeometry(8, 8, 100, 20);
        ok = new QPushButton("OK", &window);
        ok->setObjectName("ok");
        ok->setGeometry(8, 40, 57, 25);
        cancel = new QPushButton("Cancel", &window);
        cancel->setObjectName("cancel");
        cancel->setGeometry(70, 40, 57, 25);
        group = new QGroupBox(&window);
        group->setObjectName("group");
        group->setGeometry(120, 8, 72, 84);
        inner = new QPushButton("x", group);
        inner->setObjectName("inner");
        inner->setGeometry(6, 20, 60, 25);
    }

    void showActive()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }

    QWidget window;
    QLineEdit *edit;
    QPushButton *ok;
    QPushButton *cancel;
    QGroupBox *group;
    QPushButton *inner;
};

QFont fontOfPixels(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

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

void tst_FormsRuntime::init()
{
    originalFont = QApplication::font();
}

void tst_FormsRuntime::cleanup()
{
    QApplication::setFont(originalFont);
}

void tst_FormsRuntime::labelCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one line") << "ユゲポット"
                              << "ユゲポット";
    QTest::newRow("carriage return") << "a\rb"
                                     << "a\nb";
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a\nb";
    QTest::newRow("two carriage returns") << "a\r\rb"
                                          << "a\n\nb";
    QTest::newRow("line feed stays") << "a\nb"
                                     << "a\nb";
    QTest::newRow("trailing return") << "a\r"
                                     << "a\n";
}

void tst_FormsRuntime::labelCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(FormsRuntime::LabelCaption(caption), shown);
}

void tst_FormsRuntime::scaleToFont_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<double>("scale");
    QTest::newRow("design font") << 12 << 1.0;
    QTest::newRow("smaller font keeps the design") << 9 << 1.0;
    QTest::newRow("15 px") << 15 << 1.25;
    QTest::newRow("24 px") << 24 << 2.0;
}

void tst_FormsRuntime::scaleToFont()
{
    QFETCH(int, fontPixels);
    QFETCH(double, scale);
    QApplication::setFont(fontOfPixels(fontPixels));
    QVERIFY(qAbs(FormsRuntime::FontScale() - scale) < 0.02);

    Form form;
    FormsRuntime::ScaleToFont(&form.window);
    auto scaled = [&](int value) { return int(std::lround(value * scale)); };
    QCOMPARE(form.window.size(), QSize(scaled(200), scaled(100)));
    QCOMPARE(form.window.minimumSize(), form.window.maximumSize());
    // Edges are scaled, so controls that touched still touch.
    QCOMPARE(form.ok->geometry(),
        QRect(QPoint(scaled(8), scaled(40)), QPoint(scaled(65) - 1, scaled(65) - 1)));
    QCOMPARE(form.cancel->x(), scaled(70));
    QCOMPARE(form.group->geometry(),
        QRect(QPoint(scaled(120), scaled(8)), QPoint(scaled(192) - 1, scaled(92) - 1)));
    // A control inside a group is placed relative to the group.
    QCOMPARE(form.inner->pos(), QPoint(scaled(6), scaled(20)));
    // The user's font is left alone.
    QCOMPARE(form.ok->font().pixelSize(), fontPixels);
}

void tst_FormsRuntime::scaleToFontTwiceStartsFromTheForm()
{
    QApplication::setFont(fontOfPixels(15));
    Form form;
    FormsRuntime::ScaleToFont(&form.window);
    FormsRuntime::ScaleToFont(&form.window);
    QCOMPARE(form.window.size(), QSize(250, 125));
    QCOMPARE(form.ok->geometry(), QRect(10, 50, 71, 31));

    QApplication::setFont(fontOfPixels(12));
    FormsRuntime::ScaleToFont(&form.window);
    QCOMPARE(form.window.size(), QSize(200, 100));
    QCOMPARE(form.ok->geometry(), QRect(8, 40, 57, 25));
}

void tst_FormsRuntime::centreOnScreen()
{
    Form form;
    form.window.setFixedSize(171, 73);
    FormsRuntime::CentreOnScreen(&form.window);
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));

    // Centred by the outer size, also when the frame only became known on showing.
    const QRect screen = form.window.screen()->geometry();
    auto outer = [&] { return form.window.frameGeometry(); };
    QTRY_VERIFY(qAbs(outer().left() - screen.left() - (screen.width() - outer().width()) / 2) <= 1);
    QTRY_VERIFY(qAbs(outer().top() - screen.top() - (screen.height() - outer().height()) / 2) <= 1);
    QCOMPARE(form.window.size(), QSize(171, 73));
}

void tst_FormsRuntime::keyPreviewSeesKeysFirst_data()
{
    QTest::addColumn<bool>("swallow");
    QTest::addColumn<QString>("editText");
    QTest::newRow("swallowed key never reaches the control") << true << "";
    QTest::newRow("passed key reaches the control") << false << "1";
}

void tst_FormsRuntime::keyPreviewSeesKeysFirst()
{
    QFETCH(bool, swallow);
    QFETCH(QString, editText);
    Form form;
    QList<int> seen;
    QString textWhenSeen = "unset";
    new FormsRuntime::KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            textWhenSeen = form.edit->text();
            return swallow;
        },
        form.ok, form.cancel);
    form.showActive();

    QTest::keyClick(form.window.windowHandle(), Qt::Key_1);
    QCOMPARE(seen, QList<int> {'1'});
    QCOMPARE(textWhenSeen, QString());
    QCOMPARE(form.edit->text(), editText);

    // Arrows give no character; Alt combinations are access keys and pass by.
    QTest::keyClick(form.window.windowHandle(), Qt::Key_Left);
    QTest::keyClick(form.window.windowHandle(), Qt::Key_S, Qt::AltModifier);
    QTest::keyClick(form.window.windowHandle(), Qt::Key_Backspace);
    QCOMPARE(seen, (QList<int> {'1', 8}));
}

void tst_FormsRuntime::keyPreviewSeesEachKeyOnce()
{
    Form form;
    QList<int> seen;
    new FormsRuntime::KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return false;
        },
        form.ok, form.cancel);
    form.showActive();

    // A button ignores letters, so the press travels on through the group to the window.
    form.inner->setFocus();
    QTest::keyClick(form.window.windowHandle(), Qt::Key_A);
    QTest::keyClick(form.inner, Qt::Key_B);
    // Sent to the window itself while a child has the focus.
    QTest::keyClick(&form.window, Qt::Key_C);
    QCOMPARE(seen, (QList<int> {'a', 'b', 'c'}));
}

void tst_FormsRuntime::keyPreviewIgnoresOtherWindows()
{
    Form form;
    Form other;
    QList<int> seen;
    new FormsRuntime::KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return true;
        },
        form.ok, form.cancel);
    other.showActive();
    QTest::keyClick(other.window.windowHandle(), Qt::Key_X);
    QCOMPARE(seen, QList<int>());
    QCOMPARE(other.edit->text(), "x");
}

void tst_FormsRuntime::enterAndEscClickTheirButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("Return on the edit clicks the default") << int(Qt::Key_Return) << "edit"
                                                           << "ok";
    QTest::newRow("keypad Enter clicks the default") << int(Qt::Key_Enter) << "edit"
                                                     << "ok";
    QTest::newRow("Return on a button clicks that button") << int(Qt::Key_Return) << "cancel"
                                                           << "cancel";
    QTest::newRow("Esc clicks the cancel button") << int(Qt::Key_Escape) << "edit"
                                                  << "cancel";
    QTest::newRow("Esc on the default button still cancels") << int(Qt::Key_Escape) << "ok"
                                                             << "cancel";
}

void tst_FormsRuntime::enterAndEscClickTheirButtons()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, clicked);
    Form form;
    QList<int> seen;
    new FormsRuntime::KeyPreview(
        &form.window,
        [&](int code) {
            seen << code;
            return false;
        },
        form.ok, form.cancel);
    form.showActive();
    form.window.findChild<QWidget *>(focus)->setFocus();
    QSignalSpy okSpy(form.ok, &QPushButton::clicked);
    QSignalSpy cancelSpy(form.cancel, &QPushButton::clicked);

    QTest::keyClick(form.window.windowHandle(), Qt::Key(key));
    QCOMPARE(okSpy.count(), clicked == "ok" ? 1 : 0);
    QCOMPARE(cancelSpy.count(), clicked == "cancel" ? 1 : 0);
    QCOMPARE(seen, QList<int> {key == Qt::Key_Escape ? 27 : 13});
}

void tst_FormsRuntime::enterAndEscOnlyWhileNothingIsInFront()
{
    Form form;
    auto *preview = new FormsRuntime::KeyPreview(
        &form.window, [](int) { return false; }, form.ok, form.cancel);
    form.showActive();
    QSignalSpy okSpy(form.ok, &QPushButton::clicked);
    QSignalSpy cancelSpy(form.cancel, &QPushButton::clicked);

    // A disabled default button takes Enter without a click.
    form.ok->setEnabled(false);
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(okSpy.count(), 0);
    form.ok->setEnabled(true);

    // A modal window in front.
    {
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QApplication::setActiveWindow(&modal);
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_Escape);
    }
    // Another window is active.
    {
        Form other;
        other.showActive();
        QTest::keyClick(form.edit, Qt::Key_Return);
        QTest::keyClick(form.edit, Qt::Key_Escape);
    }
    QCOMPARE(okSpy.count(), 0);
    QCOMPARE(cancelSpy.count(), 0);

    // Back in front, and after the preview is gone.
    form.showActive();
    QTest::keyClick(form.edit, Qt::Key_Return);
    QCOMPARE(okSpy.count(), 1);
    delete preview;
    QTest::keyClick(form.edit, Qt::Key_Escape);
    QCOMPARE(cancelSpy.count(), 0);
}

void tst_FormsRuntime::taskbarEntryShowsFramesAndText()
{
    Form form;
    form.window.setWindowTitle("start");
    form.window.setWindowIcon(colouredIcon(Qt::black));
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));
    const QVector<QIcon> frames = {colouredIcon(Qt::red), colouredIcon(Qt::green)};
    FormsRuntime::TaskbarEntry entry(&form.window, frames, {16, 32});
    QCOMPARE(entry.frameCount(), 2);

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
    entry.showText("0:00");
    entry.show(2, "0:00");
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:00"));
    QCOMPARE(form.window.windowIconText(), QStringLiteral("0:00"));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QCOMPARE(iconColour(form.window), QColor(Qt::red));
}

void tst_FormsRuntime::taskbarIconProperty_data()
{
    QTest::addColumn<int>("pictureSize");
    QTest::addColumn<QVector<int>>("sizes");

    QTest::newRow("the picture's own size") << 32 << QVector<int> {32};
    QTest::newRow("smaller and larger sizes, scaled") << 32 << QVector<int> {16, 32, 64};
    QTest::newRow("no size") << 32 << QVector<int> {};
}

void tst_FormsRuntime::taskbarIconProperty()
{
    QFETCH(int, pictureSize);
    QFETCH(QVector<int>, sizes);

    // Half-transparent red is sent unpremultiplied, alpha in the top byte.
    const QIcon icon = colouredIcon(QColor(255, 0, 0, 128), pictureSize);
    const QVector<std::uint32_t> data = FormsRuntime::TaskbarEntry::iconProperty(icon, sizes);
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
    QVERIFY(FormsRuntime::TaskbarEntry::iconProperty(QIcon(), {16, 32}).isEmpty());
}

void tst_FormsRuntime::taskbarEntryOnX11()
{
    // Run on an X server: QT_QPA_PLATFORM=xcb tst_FormsRuntime taskbarEntryOnX11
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
    FormsRuntime::TaskbarEntry entry(&form.window, frames, {16, 32});
    // Once the server has answered Qt, it has what Qt sent before.
    auto sync = [&] { free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr)); };
    for (int tick = 0; tick < 4; ++tick) {
        entry.show(tick % 2, QStringLiteral("0:5%1").arg(9 - tick));
        // Every frame is on the server in its turn, seen from another client.
        sync();
        QCOMPARE(cardinals(other, id, netWmIcon),
            FormsRuntime::TaskbarEntry::iconProperty(frames.at(tick % 2), {16, 32}));
        QCOMPARE(form.window.windowTitle(), QStringLiteral("0:5%1").arg(9 - tick));
        QCOMPARE(form.window.windowIconText(), QStringLiteral("0:5%1").arg(9 - tick));
    }
    entry.showText("0:00");
    sync();
    QCOMPARE(cardinals(other, id, netWmIcon),
        FormsRuntime::TaskbarEntry::iconProperty(frames.at(1), {16, 32}));

    // The window's events are Qt's own choice throughout: it hears each frame written back, and
    // everyone else's changes as before.
    settle();
    QCOMPARE(changes.atoms.count(netWmIcon), 4);
    QVERIFY(changes.atoms.contains(marker));
    QCOMPARE(eventMaskOf(qt, id), mask);
}

void tst_FormsRuntime::taskbarEntryShowsInTray()
{
    Form form;
    const QVector<QIcon> frames = {colouredIcon(Qt::red), colouredIcon(Qt::green)};
    FormsRuntime::TaskbarEntry entry(&form.window, frames, {16, 32});
    QSystemTrayIcon tray(colouredIcon(Qt::black));
    entry.showInTray(&tray);
    auto trayColour
        = [&] { return tray.icon().pixmap(QSize(22, 22)).toImage().pixelColor(11, 11); };

    entry.show(1, "0:59");
    QCOMPARE(trayColour(), QColor(Qt::green));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:59"));
    entry.show(0, "0:59");
    QCOMPARE(trayColour(), QColor(Qt::red));
    entry.show(1, "0:58");
    QCOMPARE(trayColour(), QColor(Qt::green));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:58"));
    // The last second's end changes the text alone.
    entry.showText("0:00");
    QCOMPARE(trayColour(), QColor(Qt::green));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:00"));
    QCOMPARE(form.window.windowTitle(), QStringLiteral("0:00"));

    // A tray given again at the next start is sent its first frame and text anew.
    tray.setIcon(colouredIcon(Qt::black));
    tray.setToolTip("ユゲポット");
    entry.showInTray(&tray);
    entry.show(1, "0:00");
    QCOMPARE(trayColour(), QColor(Qt::green));
    QCOMPARE(tray.toolTip(), QStringLiteral("0:00"));
}

void tst_FormsRuntime::trayFramesPaintAsTheirFrames_data()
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

void tst_FormsRuntime::trayFramesPaintAsTheirFrames()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(qreal, ratio);
    Form form;
    const QVector<QIcon> frames = {patternedIcon(0), patternedIcon(120)};
    FormsRuntime::TaskbarEntry entry(&form.window, frames, {16, 32});
    QSystemTrayIcon tray;
    entry.showInTray(&tray);

    // Painted again and again at the tray's size, each frame looks as the frame itself does.
    for (const QSize &size : sizes) {
        for (int tick = 0; tick < 4; ++tick) {
            entry.show(tick % 2, "0:59");
            const QImage shown = painted(tray.icon(), size, ratio);
            QCOMPARE(shown, painted(frames.at(tick % 2), size, ratio));
        }
    }
}

QTEST_MAIN(tst_FormsRuntime)
#include "tst_FormsRuntime.moc"
