/*
 * Checks the hints that WindowHints puts on widgets by reading the X properties back from the
 * server. Two connections share the work: `other` plays the window manager and foreign programs
 * and writes, while Qt's own connection reads what the tested window carries. A test of
 * AboveWithoutFocus sets up the root window's properties first, then creates and shows the widget,
 * and compares the server's properties with the object's own answers. Writes end in writeItems(),
 * which waits for the server, because requests on separate connections have no order between them.
 * Root properties outlast a test, so init() empties the two that are used here.
 */
#include "WindowHints.h"

#include <QGuiApplication>
#include <QTest>
#include <QVector>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

// The hints as the window manager reads them, on a private X server without a window manager:
// the test plays the window manager's part by writing the root window's properties itself.
class tst_WindowHints : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these two around each data row, not once per program, so a row starts with a
    // fresh connection and without an announced window manager.
    void init();
    void cleanup();

    // A slot named like a test with _data added fills that test's table. The names and types in
    // QFETCH have to match the columns added there.
    void minimiseAllowedWithoutButton_data();
    void minimiseAllowedWithoutButton();
    void transientOnlyForActiveFullScreen_data();
    void transientOnlyForActiveFullScreen();
    void transientFollowsTheActiveWindow();
    void keyboardRefusedUntilClicked_data();
    void keyboardRefusedUntilClicked();
    void placedForTheCompositor_data();
    void placedForTheCompositor();

private:
    // Open from init() to cleanup(). The windows made through it live no longer than the
    // connection.
    xcb_connection_t *other = nullptr; // the connection of "another program"
};

namespace {

// A bit of the second item of _MOTIF_WM_HINTS, the allowed functions. The two button bits below
// belong to the third item, the decorations, so the two kinds must not be mixed.
constexpr std::uint32_t motifMinimise = 8;
constexpr std::uint32_t motifMinimiseButton = 0x20;
constexpr std::uint32_t motifMaximiseButton = 0x40;

// Asks the server and waits for the answer. The 0 lets the server create a name it does not know
// yet, so XCB_ATOM_NONE comes back only when there is no reply. Atoms belong to the server, so a
// number got on one connection is valid on the other.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

xcb_window_t root(xcb_connection_t *connection)
{
    // Takes the first screen of the server, without regard to the screen number in the display
    // name.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

QVector<std::uint32_t> readItems(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    QVector<std::uint32_t> items;
    // Offset and length count 32-bit units, so up to 1024 items are read. A property of another
    // type comes back without a value, and a missing one with format 0; both give an empty list,
    // as a failed request does.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        // The length is in bytes: the 20 bytes of a Motif hint make 5 items.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            items.append(data[i]);
    }
    std::free(reply);
    return items;
}

// Waits until the server has done everything asked so far.
void sync(xcb_connection_t *connection)
{
    // The focus itself does not matter. The server handles one connection's requests in order, so
    // this reply shows that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void writeItems(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
    const QVector<std::uint32_t> &items)
{
    // Replaces the whole value. An empty list leaves the property in place with no items, which
    // readItems() returns just like a missing one.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, name, type, 32,
        std::uint32_t(items.size()), items.constData());
    // Without the wait, Qt's connection could still read the old value after this function
    // returned.
    sync(connection);
}

xcb_connection_t *qtConnection()
{
    // The connection stays Qt's and must not be closed here. The interface exists only on the X11
    // platform, which init() makes sure of before a test gets this far.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t windowOf(QWidget &widget)
{
    // The widget needs its QWindow by now, so the tests call this after show().
    return xcb_window_t(widget.windowHandle()->winId());
}

// A top-level window of the other program, full screen or not as the window manager would mark it.
xcb_window_t otherWindow(xcb_connection_t *connection, bool fullScreen)
{
    // The window is never mapped; its properties are all that the tests need. Nothing destroys it
    // explicitly: the server does so when cleanup() closes the connection.
    const xcb_window_t id = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, root(connection), 0, 0, 640, 480, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // For a window that is not full screen the property is written too, but with no items.
    QVector<std::uint32_t> state;
    if (fullScreen)
        state.append(atom(connection, "_NET_WM_STATE_FULLSCREEN"));
    writeItems(connection, id, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, state);
    return id;
}

void setActive(xcb_connection_t *connection, xcb_window_t window)
{
    // XCB_WINDOW_NONE is written as one item of value 0, which differs from the empty list that
    // init() leaves.
    writeItems(connection, root(connection), atom(connection, "_NET_ACTIVE_WINDOW"),
        XCB_ATOM_WINDOW, {window});
}

// The window manager's check window, as it names itself.
void announceWindowManager(xcb_connection_t *connection, const QByteArray &name)
{
    // The window is named before the root points to it, so a reader that follows the root's
    // property finds the name already there. The wait in writeItems() covers the name as well,
    // since both go over the same connection.
    const xcb_window_t check = otherWindow(connection, false);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, check, atom(connection, "_NET_WM_NAME"),
        atom(connection, "UTF8_STRING"), 8, std::uint32_t(name.size()), name.data());
    writeItems(connection, root(connection), atom(connection, "_NET_SUPPORTING_WM_CHECK"),
        XCB_ATOM_WINDOW, {check});
}

QVector<std::uint32_t> transientFor(QWidget &widget)
{
    return readItems(qtConnection(), windowOf(widget), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
}

} // namespace

void tst_WindowHints::init()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    // xcb_connect() returns an object even when it fails, so the error has to be asked for
    // separately, and cleanup() disconnects it in that case too.
    other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    // These properties stay on the root after the client that wrote them has gone. Left alone,
    // they would name windows of the previous row.
    writeItems(other, root(other), atom(other, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, {});
    writeItems(other, root(other), atom(other, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {});
}

void tst_WindowHints::cleanup()
{
    if (other)
        xcb_disconnect(other);
    other = nullptr;
}

void tst_WindowHints::minimiseAllowedWithoutButton_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("minimiseAllowed");

    // Qt::CustomizeWindowHint keeps Qt from adding its default buttons, so the first row really
    // has no minimise button.
    const Qt::WindowFlags fixedDialog = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    QTest::newRow("no minimise button") << int(fixedDialog) << true;
    QTest::newRow("with a minimise button")
        << int(fixedDialog | Qt::WindowMinimizeButtonHint) << true;
}

void tst_WindowHints::minimiseAllowedWithoutButton()
{
    QFETCH(int, flags);
    QFETCH(bool, minimiseAllowed);

    QWidget window;
    window.setWindowFlags(Qt::WindowFlags(flags));
    WindowHints::AllowMinimise(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const xcb_atom_t motif = atom(qtConnection(), "_MOTIF_WM_HINTS");
    const QVector<std::uint32_t> hints = readItems(qtConnection(), windowOf(window), motif, motif);
    // Five items are flags, functions, decorations, input mode and status. The size is checked
    // first because the lines below index into the list.
    QCOMPARE(hints.size(), 5);
    QCOMPARE(bool(hints[1] & motifMinimise), minimiseAllowed);
    // The buttons stay as the flags ask: no maximise button, and a minimise button only when asked.
    QCOMPARE(bool(hints[2] & motifMinimiseButton),
        bool(Qt::WindowFlags(flags) & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(hints[2] & motifMaximiseButton));
}

void tst_WindowHints::transientOnlyForActiveFullScreen_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("transient");

    QTest::newRow("active window full screen") << "full screen" << true;
    QTest::newRow("active window not full screen") << "normal" << false;
    QTest::newRow("no active window") << "none" << false;
    QTest::newRow("active window already gone") << "gone" << false;
}

void tst_WindowHints::transientOnlyForActiveFullScreen()
{
    QFETCH(QString, active);
    QFETCH(bool, transient);

    // Stays XCB_WINDOW_NONE for "none". For "gone" an id is reserved but no window is created, so
    // the server knows no window by that id, as after a window has been closed.
    xcb_window_t user = XCB_WINDOW_NONE;
    if (active == QLatin1String("full screen") || active == QLatin1String("normal"))
        user = otherWindow(other, active == QLatin1String("full screen"));
    else if (active == QLatin1String("gone"))
        user = xcb_generate_id(other);
    setActive(other, user);

    QWidget alarm;
    auto *stacking = new WindowHints::AboveWithoutFocus(&alarm);
    alarm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm));
    // Called directly, so the comparison does not depend on waiting for an event.
    stacking->update();

    const QVector<std::uint32_t> expected
        = transient ? QVector<std::uint32_t> {user} : QVector<std::uint32_t> {};
    QCOMPARE(transientFor(alarm), expected);
    // With no window to stand above, the property has no items while the object answers 0.
    QCOMPARE(stacking->transientFor(), transient ? user : 0u);
}

void tst_WindowHints::transientFollowsTheActiveWindow()
{
    const xcb_window_t video = otherWindow(other, true);
    const xcb_window_t editor = otherWindow(other, false);
    setActive(other, video);

    QWidget alarm;
    auto *stacking = new WindowHints::AboveWithoutFocus(&alarm);
    alarm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm));
    stacking->update();
    QCOMPARE(transientFor(alarm), QVector<std::uint32_t> {video});

    // The video leaves full screen: the alarm stands on its own again.
    writeItems(other, video, atom(other, "_NET_WM_STATE"), XCB_ATOM_ATOM, {});
    stacking->update();
    QCOMPARE(transientFor(alarm), QVector<std::uint32_t> {});

    // The active window is the same as before and only its state has changed, so update() has to
    // read the state anew and not just compare window ids.
    writeItems(other, video, atom(other, "_NET_WM_STATE"), XCB_ATOM_ATOM,
        {atom(other, "_NET_WM_STATE_FULLSCREEN")});
    stacking->update();
    QCOMPARE(transientFor(alarm), QVector<std::uint32_t> {video});

    // The user turns to another window, which is not full screen.
    setActive(other, editor);
    stacking->update();
    QCOMPARE(transientFor(alarm), QVector<std::uint32_t> {});

    // The user turns to the alarm itself: it stays as it is.
    setActive(other, video);
    // Puts the video back as the property's value first. After the step with the editor it was
    // empty, and "stays as it is" could not be told from "was cleared".
    stacking->update();
    setActive(other, windowOf(alarm));
    // The alarm is not full screen either, so treating it like the editor would clear the
    // property; the expected list still holds the video.
    stacking->update();
    QCOMPARE(transientFor(alarm), QVector<std::uint32_t> {video});
}

void tst_WindowHints::keyboardRefusedUntilClicked_data()
{
    QTest::addColumn<QByteArray>("windowManager");
    QTest::addColumn<bool>("refusedAtFirst");

    QTest::newRow("sway's XWayland") << QByteArray("wlroots wm") << true;
    QTest::newRow("another window manager") << QByteArray("Openbox") << false;
}

void tst_WindowHints::keyboardRefusedUntilClicked()
{
    QFETCH(QByteArray, windowManager);
    QFETCH(bool, refusedAtFirst);

    // Announced before the object is created, so the name is there whenever the object looks for
    // it.
    announceWindowManager(other, windowManager);

    QWidget alarm;
    alarm.resize(200, 100);
    auto *stacking = new WindowHints::AboveWithoutFocus(&alarm);
    alarm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm));

    xcb_connection_t *connection = qtConnection();
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = atom(connection, "WM_TAKE_FOCUS");
    // The second item of WM_HINTS is the input field: 1 asks the window manager to give the window
    // the keyboard, 0 asks it not to.
    auto input = [&] {
        return readItems(connection, windowOf(alarm), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS)
            .value(1);
    };
    auto offersFocus = [&] {
        return readItems(connection, windowOf(alarm), protocols, XCB_ATOM_ATOM).contains(takeFocus);
    };
    // Both signs are needed to refuse the keyboard: with input 0 but WM_TAKE_FOCUS offered, a
    // window manager may still invite the window to take the focus itself.
    QCOMPARE(stacking->refusingKeyboard(), refusedAtFirst);
    QCOMPARE(input(), refusedAtFirst ? 0u : 1u);
    QCOMPARE(offersFocus(), !refusedAtFirst);

    // Once the user clicks the window, it takes the keyboard as any window does.
    QTest::mouseClick(alarm.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // On the Openbox row the click changes nothing, as the keyboard was not refused to begin with.
    QCOMPARE(stacking->refusingKeyboard(), false);
    QCOMPARE(input(), 1u);
    QVERIFY(offersFocus());
}

void tst_WindowHints::placedForTheCompositor_data()
{
    QTest::addColumn<QByteArray>("windowManager");
    QTest::addColumn<bool>("xWayland");
    QTest::addColumn<bool>("bypassing");
    QTest::addColumn<bool>("critical");
    // the type the compositor reads first, where the window is given one before Qt's
    QTest::addColumn<QByteArray>("firstType");

    // Left empty, it tells the test to expect neither of the two special types in the list.
    const QByteArray qtsOwn; // Qt's own type first
    QTest::newRow("KWin on Wayland") << QByteArray("KWin") << true << false << true
                                     << QByteArray("_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION");
    // Same name as the row above but no XWayland, and no special type: the name alone does not
    // decide.
    QTest::newRow("KWin on X11") << QByteArray("KWin") << false << false << false << qtsOwn;
    QTest::newRow("sway") << QByteArray("wlroots wm") << true << true << false
                          << QByteArray("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // XWayland alone does not decide either: here it is true and the window is still left to the
    // window manager with Qt's types.
    QTest::newRow("GNOME Shell on Wayland")
        << QByteArray("GNOME Shell") << true << false << false << qtsOwn;
    QTest::newRow("openbox") << QByteArray("Openbox") << false << false << false << qtsOwn;
}

void tst_WindowHints::placedForTheCompositor()
{
    QFETCH(QByteArray, windowManager);
    QFETCH(bool, xWayland);
    QFETCH(bool, bypassing);
    QFETCH(bool, critical);
    QFETCH(QByteArray, firstType);

    announceWindowManager(other, windowManager);
    QWidget alarm;
    alarm.resize(200, 100);
    // The function passed in answers whether the server is XWayland, so one private X server can
    // serve for both kinds of row.
    auto *stacking = new WindowHints::AboveWithoutFocus(&alarm, [xWayland] { return xWayland; });
    alarm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm));

    // As the compositor sees the window when it maps it.
    xcb_connection_t *connection = qtConnection();
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, windowOf(alarm)), nullptr);
    QVERIFY(attributes);
    // Copied out before the reply is freed, and freed before the comparison, which leaves the
    // function when it fails.
    const bool overrideRedirect = attributes->override_redirect;
    std::free(attributes);
    QCOMPARE(overrideRedirect, bypassing);
    QCOMPARE(stacking->bypassingWindowManager(), bypassing);

    // The property lists types in order of preference, so the position of the special type matters
    // and not just its presence.
    const QVector<std::uint32_t> types = readItems(
        connection, windowOf(alarm), atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    const xcb_atom_t criticalType
        = atom(connection, "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION");
    QCOMPARE(types.value(0) == criticalType, critical);
    QCOMPARE(stacking->criticalNotification(), critical);
    const xcb_atom_t notificationType = atom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // For Openbox neither special type may appear at any position; for sway the first item has to
    // be _NET_WM_WINDOW_TYPE_NOTIFICATION.
    if (firstType.isEmpty()) {
        QVERIFY(!types.contains(criticalType));
        QVERIFY(!types.contains(notificationType));
    } else {
        QCOMPARE(types.value(0), atom(connection, firstType.constData()));
    }
    // The type Qt gave stays everywhere, for whoever does not know KWin's: a panel's taskbar
    // leaves windows of some types out of its list (LXQt's, toolbars), and the alarm is reached
    // from the taskbar and from the window manager's Alt+Tab list.
    QVERIFY(types.contains(atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")));
    QVERIFY(!types.contains(atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR")));
}

// The .moc include comes after the class because its Q_OBJECT stands in this .cpp and not in a
// header.
QTEST_MAIN(tst_WindowHints)
#include "tst_WindowHints.moc"
