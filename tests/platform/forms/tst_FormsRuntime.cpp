/*
 * Checks the helpers that give forms their captions, size and place: line breaks in labels,
 * scaling to the application font, centring, and the choice of a screen. Most tests build a Form,
 * call a FormsRuntime function on it and compare the geometry, waiting with QTRY where the window
 * system answers later. For the frame test, FramingWindowManager acts as window manager inside the
 * same process, driven by a timer, so it works only while the test runs the event loop. That test
 * skips itself without X, and the tests for several screens skip themselves unless screens P, S
 * and T exist. The application font is shared state, which init() saves and cleanup() puts back.
 */
#include "Form.h"
#include "FormsRuntime.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <map>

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
    void centreOnScreenInAFrame_data();
    void centreOnScreenInAFrame();
    void centreOnAGivenScreen();
    void screenHolding_data();
    void screenHolding();
    void pointerScreen_data();
    void pointerScreen();

private:
    // Saved before each data row, because the scaling tests change the font of the whole
    // application and would otherwise pass it on to later tests.
    QFont originalFont;
};

namespace {

// Keeps the family and style of the application font. A size in pixels does not depend on the
// screen's resolution, unlike one in points.
QFont fontOfPixels(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

// Creates the atom if the server does not know the name yet; XCB_ATOM_NONE means that no reply
// came.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// A window manager of the simplest kind, on its own connection: it puts each window it is asked
// to map into a frame with a title bar on top, where the window asked to be, and moves the frame
// as the window asks (north-west gravity). Like mutter 48, it may first mark a new window
// minimised (WM_STATE Iconic) while it makes the frame, and mark it Normal once it shows it.
class FramingWindowManager
{
public:
    // The frame is this much taller than the window inside it, which sits at (0, 30) in the frame.
    static constexpr int titleHeight = 30;

    // Takes over the screen at once, but handles requests only from the timer. If the connection
    // fails, the timer never starts and managingTheScreen() stays false.
    explicit FramingWindowManager(bool iconicWhileFraming)
        : iconicWhileFraming(iconicWhileFraming)
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // Redirect turns other clients' requests to map or configure the root's children into
        // events for this connection, instead of carrying them out.
        const std::uint32_t mask
            = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // The server lets one client at a time select redirect on a window, so an error here means
        // that another window manager runs. The checked call waits for that answer.
        xcb_generic_error_t *error = xcb_request_check(connection,
            xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));
        managing = !error;
        std::free(error);
        wmState = internAtom(connection, "WM_STATE");
        frameExtents = internAtom(connection, "_NET_FRAME_EXTENTS");
        // The timer is a member, so the connection to the lambda ends together with the object
        // that it captures.
        QObject::connect(&poll, &QTimer::timeout, [this] { handleEvents(); });
        poll.start(5);
    }
    ~FramingWindowManager()
    {
        // The server destroys the frames when the connection closes, along with windows still
        // inside them.
        if (connection)
            xcb_disconnect(connection);
    }

    bool managingTheScreen() const { return managing; }

    // The frame's rectangle on the screen, or an empty one while the window has none.
    QRect frameOf(xcb_window_t client)
    {
        // The frame is a child of the root and has no border, so its geometry is already in screen
        // coordinates and covers all that the user sees.
        const auto found = frames.find(client);
        if (found == frames.end())
            return QRect();
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, found->second), nullptr);
        const QRect rect = geometry
            ? QRect(geometry->x, geometry->y, geometry->width, geometry->height)
            : QRect();
        std::free(geometry);
        return rect;
    }

private:
    void handleEvents()
    {
        // Takes all events that have arrived and returns without waiting when there are none, so
        // Qt's event loop is not held up.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The top bit only marks events sent by another client, and is masked off so that
            // those match the same cases.
            switch (event->response_type & 0x7f) {
            case XCB_MAP_REQUEST:
                mapRequested(reinterpret_cast<xcb_map_request_event_t *>(event)->window);
                break;
            case XCB_CONFIGURE_REQUEST:
                configureRequested(*reinterpret_cast<xcb_configure_request_event_t *>(event));
                break;
            default:
                break;
            }
            std::free(event);
        }
        // Requests are buffered by xcb. Without this they could stay in the process after the
        // handlers have returned.
        xcb_flush(connection);
    }

    void setState(xcb_window_t client, std::uint32_t state)
    {
        // WM_STATE has two items, the state and an icon window; this manager has no icon windows.
        const std::uint32_t value[] = {state, XCB_WINDOW_NONE};
        xcb_change_property(
            connection, XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, value);
    }

    void mapRequested(xcb_window_t client)
    {
        // A window inside its frame can ask to be mapped again. A second frame would replace the
        // first one in the map.
        if (frames.count(client))
            return;
        if (!iconicWhileFraming) {
            frame(client);
            return;
        }
        // State 3 is Iconic. It is flushed right away, so that the client can see it before the
        // frame is made.
        setState(client, 3);
        xcb_flush(connection);
        // The test goes on during these 100 ms. A request to move the window in that time finds no
        // frame and is carried out on the window itself, and frame() then reads the new place.
        QTimer::singleShot(100, [this, client] {
            frame(client);
            xcb_flush(connection);
        });
    }

    // Puts the frame where the window is now and the window 30 pixels below the frame's top. A
    // window of 171 x 73 at (100, 200) gets a frame of 171 x 103 at (100, 200) and is itself seen
    // at (100, 230).
    void frame(xcb_window_t client)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr);
        // The window may have gone since it asked to be mapped, above all after the delay.
        if (!geometry)
            return;
        const xcb_window_t frame = xcb_generate_id(connection);
        // The window's requests to move come to the manager from inside the frame as well.
        const std::uint32_t values[]
            = {0x808080, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        // The values have to follow the order of the mask's bits: the background first, then the
        // event mask.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, frame, root, geometry->x, geometry->y,
            geometry->width, geometry->height + titleHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        frames[client] = frame;
        xcb_reparent_window(connection, client, frame, 0, titleHeight);
        // The order is left, right, top, bottom, so only the title bar counts.
        const std::uint32_t extents[] = {0, 0, titleHeight, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, client, frameExtents,
            XCB_ATOM_CARDINAL, 32, 4, extents);
        // State 1 is Normal, which ends the Iconic mark where there was one.
        setState(client, 1);
        // The window is mapped while its frame is still hidden, so both appear together. The
        // manager's own map requests are not redirected to itself.
        xcb_map_window(connection, client);
        xcb_map_window(connection, frame);
        // Inside the frame the window's own coordinates are (0, 30), so it is told its place on
        // the screen separately.
        tellWhere(
            client, geometry->x, geometry->y + titleHeight, geometry->width, geometry->height);
        std::free(geometry);
    }

    // Moves the window itself before it has a frame, and the frame afterwards.
    void configureRequested(const xcb_configure_request_event_t &request)
    {
        const auto found = frames.find(request.window);
        if (found == frames.end()) {
            // Not framed yet: done as asked.
            std::uint32_t values[7];
            int count = 0;
            // Other bits, such as those for the border or the stacking order, are dropped: the
            // server expects exactly one value for each bit set, and only these four get one.
            const std::uint16_t mask = request.value_mask
                & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                    | XCB_CONFIG_WINDOW_HEIGHT);
            // Values are packed without gaps in the order x, y, width, height, which is the order
            // of the bits. A request for y and height alone puts y into values[0].
            if (mask & XCB_CONFIG_WINDOW_X)
                values[count++] = std::uint32_t(request.x);
            if (mask & XCB_CONFIG_WINDOW_Y)
                values[count++] = std::uint32_t(request.y);
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values[count++] = request.width;
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values[count++] = request.height;
            xcb_configure_window(connection, request.window, mask, values);
            return;
        }
        // With static gravity the window asks for its own place, else for its frame's.
        const int top = staticGravity(request.window) ? titleHeight : 0;
        // Starts from the present place, so a request for x alone leaves y as it was. moveLeft()
        // and moveTop() keep the size.
        QRect outer = frameOf(request.window);
        if (request.value_mask & XCB_CONFIG_WINDOW_X)
            outer.moveLeft(request.x);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y)
            outer.moveTop(request.y - top);
        const std::uint32_t where[] = {std::uint32_t(outer.x()), std::uint32_t(outer.y())};
        xcb_configure_window(
            connection, found->second, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where);
        // The title bar is taken off again: a frame 103 pixels high holds a window of 73.
        tellWhere(request.window, outer.x(), outer.y() + titleHeight, outer.width(),
            outer.height() - titleHeight);
    }

    bool staticGravity(xcb_window_t client)
    {
        // WM_NORMAL_HINTS: the flags, then the gravity as the 18th item when they give it.
        constexpr std::uint32_t gravityGiven = 1u << 9;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
            xcb_get_property(
                connection, 0, client, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
            nullptr);
        const auto *hints
            = reply ? static_cast<const std::uint32_t *>(xcb_get_property_value(reply)) : nullptr;
        // The checks run from left to right, so hints is read only once the reply is known to
        // exist and to hold 18 items. Without the property or the flag the result is false, which
        // means north-west gravity.
        const bool result = reply && reply->format == 32
            && xcb_get_property_value_length(reply) >= 18 * 4 && (hints[0] & gravityGiven)
            && hints[17] == XCB_GRAVITY_STATIC;
        std::free(reply);
        return result;
    }

    // The window's place on the screen, which it cannot see from inside its frame.
    void tellWhere(xcb_window_t client, int x, int y, int width, int height)
    {
        xcb_configure_notify_event_t notify {};
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = client;
        notify.window = client;
        notify.x = std::int16_t(x);
        notify.y = std::int16_t(y);
        notify.width = std::uint16_t(width);
        notify.height = std::uint16_t(height);
        xcb_send_event(connection, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&notify));
    }

    // Chooses whether mapRequested() frames a window at once or marks it Iconic first and frames
    // it 100 ms later.
    bool iconicWhileFraming;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    // True only if the root accepted the redirect; the test skips itself otherwise.
    bool managing = false;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t frameExtents = XCB_ATOM_NONE;
    // From each client window to its frame. Having an entry here is what counts as being framed.
    std::map<xcb_window_t, xcb_window_t> frames;
    QTimer poll;
};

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
    // Replacing each character on its own would give "a\n\nb" here.
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a\nb";
    // The opposite case: two returns in a row are two breaks and must not be merged.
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
    // The scale is the font's size over 12 pixels: 15 / 12 is 1.25. For 9 it would be 0.75, but a
    // form is never made smaller than its design.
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
    // The scale is compared with a small tolerance; the rows differ by far more than 0.02, so they
    // cannot be confused.
    QVERIFY(qAbs(FormsRuntime::FontScale() - scale) < 0.02);

    Form form;
    FormsRuntime::ScaleToFont(&form.window);
    // Rounds to the nearest pixel, halves upwards for these positive values: 70 * 1.25 = 87.5
    // becomes 88.
    auto scaled = [&](int value) { return int(std::lround(value * scale)); };
    QCOMPARE(form.window.size(), QSize(scaled(200), scaled(100)));
    // Equal limits mean that the user cannot resize the window after scaling.
    QCOMPARE(form.window.minimumSize(), form.window.maximumSize());
    // Edges are scaled, so controls that touched still touch.
    QCOMPARE(form.ok->geometry(),
        QRect(QPoint(scaled(8), scaled(40)), QPoint(scaled(65) - 1, scaled(65) - 1)));
    QCOMPARE(form.cancel->x(), scaled(70));
    // QRect's second point is the last pixel inside, hence the - 1. At 1.25 the group runs from
    // (150, 10) up to but not including (240, 115), which makes it 90 x 105.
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
    // Scaling the scaled form again would multiply by 1.25 twice and make it about 312 pixels wide
    // instead of 250.
    FormsRuntime::ScaleToFont(&form.window);
    QCOMPARE(form.window.size(), QSize(250, 125));
    // The right edge is 65 * 1.25 = 81.25, rounded to 81, so the width is 81 - 10 = 71. Scaling
    // the width of 57 directly gives 71 too, but from edges neighbours cannot drift apart.
    QCOMPARE(form.ok->geometry(), QRect(10, 50, 71, 31));

    // Going back to the design font has to give the design's exact numbers, which the rounded
    // sizes of the step before would not guarantee.
    QApplication::setFont(fontOfPixels(12));
    FormsRuntime::ScaleToFont(&form.window);
    QCOMPARE(form.window.size(), QSize(200, 100));
    QCOMPARE(form.ok->geometry(), QRect(8, 40, 57, 25));
}

void tst_FormsRuntime::centreOnScreen()
{
    Form form;
    // Odd sizes leave half a pixel when centred, which the tolerance of 1 below allows for.
    form.window.setFixedSize(171, 73);
    FormsRuntime::CentreOnScreen(&form.window);
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));

    // Centred by the outer size, also when the frame only became known on showing.
    const QRect screen = form.window.screen()->geometry();
    // A function and not a value, because QTRY_VERIFY repeats the expression and the frame's size
    // may arrive between two tries.
    auto outer = [&] { return form.window.frameGeometry(); };
    QTRY_VERIFY(qAbs(outer().left() - screen.left() - (screen.width() - outer().width()) / 2) <= 1);
    QTRY_VERIFY(qAbs(outer().top() - screen.top() - (screen.height() - outer().height()) / 2) <= 1);
    QCOMPARE(form.window.size(), QSize(171, 73));
}

void tst_FormsRuntime::centreOnScreenInAFrame_data()
{
    QTest::addColumn<bool>("iconicWhileFraming");
    QTest::newRow("framed at once") << false;
    QTest::newRow("marked minimised while framed") << true;
}

void tst_FormsRuntime::centreOnScreenInAFrame()
{
    // Run on an X server: QT_QPA_PLATFORM=xcb tst_FormsRuntime centreOnScreenInAFrame
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    QFETCH(bool, iconicWhileFraming);
    // Has to exist before show(), or the window would be mapped without going through it.
    FramingWindowManager manager(iconicWhileFraming);
    if (!manager.managingTheScreen())
        QSKIP("another window manager runs on this X server");

    // Declared after the manager and so destroyed before it, while the frame around its window
    // still exists.
    Form form;
    form.window.setFixedSize(171, 73);
    FormsRuntime::CentreOnScreen(&form.window);
    form.window.show();
    const auto client = xcb_window_t(form.window.winId());
    // The waiting runs the event loop, and with it the manager's timer. On the Iconic row the
    // frame comes only after the 100 ms.
    QTRY_VERIFY(!manager.frameOf(client).isEmpty());

    // The frame as the user sees it, title bar and all, in the middle of the screen.
    const QRect screen = form.window.screen()->geometry();
    // 171 x 103 with the title bar. On a screen of 1920 x 1080 the frame belongs at (874, 488);
    // centring the window alone would give y = 503, far outside the tolerance of 2.
    const QSize outer(171, 73 + FramingWindowManager::titleHeight);
    const QPoint centred(
        (screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
    QTRY_VERIFY2((manager.frameOf(client).topLeft() - centred).manhattanLength() <= 2,
        qPrintable(QStringLiteral("the frame is at %1,%2, not at %3,%4")
                       .arg(manager.frameOf(client).x())
                       .arg(manager.frameOf(client).y())
                       .arg(centred.x())
                       .arg(centred.y())));
    QCOMPARE(manager.frameOf(client).size(), outer);
    // The passing Iconic mark must not leave Qt believing that the form is minimised.
    QCOMPARE(form.window.windowState(), Qt::WindowNoState);
}

namespace {

// The screens of screens.json: P, the primary, right of S, which has the top left corner, and T
// below S, with twice its pixels. The offscreen platform makes the first name in order the primary.
QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// The tests below use the result of screenNamed() without checking for null, so they have to ask
// this first.
bool severalScreens()
{
    return screenNamed("P") && screenNamed("S") && screenNamed("T");
}

} // namespace

void tst_FormsRuntime::centreOnAGivenScreen()
{
    if (!severalScreens())
        QSKIP("needs the screens of screens.json");
    Form form;
    form.window.setFixedSize(171, 73);
    // Before it is shown, a window's own screen is the one at its place: S, at the top left.
    FormsRuntime::CentreOnScreen(&form.window, screenNamed("T"));
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));

    // Taken from Qt, so in Qt's pixels, the same unit as frameGeometry().
    const QRect screen = screenNamed("T")->geometry();
    auto outer = [&] { return form.window.frameGeometry(); };
    QTRY_VERIFY(qAbs(outer().left() - screen.left() - (screen.width() - outer().width()) / 2) <= 1);
    QTRY_VERIFY(qAbs(outer().top() - screen.top() - (screen.height() - outer().height()) / 2) <= 1);
    // The window also has to belong to T, not merely lie at the right coordinates.
    QCOMPARE(form.window.screen(), screenNamed("T"));
}

void tst_FormsRuntime::screenHolding_data()
{
    QTest::addColumn<QRect>("window"); // in the display server's pixels, as screens.json has them
    QTest::addColumn<QString>("screen");

    QTest::newRow("wholly on P") << QRect(2000, 100, 400, 300) << "P";
    QTest::newRow("wholly on S") << QRect(100, 100, 400, 300) << "S";
    // With S ending at x = 1920, this window has 220 columns on S and 180 beyond it. The next row,
    // 100 further right, has 120 and 280.
    QTest::newRow("across, more on S") << QRect(1700, 100, 400, 300) << "S";
    QTest::newRow("across, more on P") << QRect(1800, 100, 400, 300) << "P";
    QTest::newRow("partly off every screen") << QRect(-100, -50, 400, 300) << "S";
    QTest::newRow("full screen on S") << QRect(0, 0, 1920, 1080) << "S";
    QTest::newRow("on T, beyond its size in Qt's pixels at twice the scale")
        << QRect(2500, 2500, 400, 300) << "T";
    QTest::newRow("between P and T, where no screen is") << QRect(2000, 1030, 100, 40) << "";
    // S holds 1920 of the 3200 columns, yet no screen is expected: the larger share is not enough
    // for a window that covers whole screens side by side.
    QTest::newRow("a desktop window over S and P") << QRect(0, 0, 3200, 1080) << "";
    QTest::newRow("nothing") << QRect() << "";
}

void tst_FormsRuntime::screenHolding()
{
    QFETCH(QRect, window);
    QFETCH(QString, screen);
    if (!severalScreens())
        QSKIP("needs the screens of screens.json");

    QScreen *holding = FormsRuntime::ScreenHolding(window);
    // No screen is compared as a null QString, which equals the empty string in the table.
    QCOMPARE(holding ? holding->name() : QString(), screen);
}

void tst_FormsRuntime::pointerScreen_data()
{
    QTest::addColumn<QString>("pointerOn"); // the pointer in the middle of this screen
    QTest::addColumn<QString>("screen");

    QTest::newRow("on P") << "P"
                          << "P";
    QTest::newRow("on S") << "S"
                          << "S";
    QTest::newRow("on T") << "T"
                          << "T";
    QTest::newRow("on no screen: the primary") << ""
                                               << "P";
}

void tst_FormsRuntime::pointerScreen()
{
    QFETCH(QString, pointerOn);
    QFETCH(QString, screen);
    if (!severalScreens())
        QSKIP("needs the screens of screens.json");

    // The last row expects P as the fallback, which holds only while P is the primary screen.
    QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("P"));
    // Under P and right of S, at either scale.
    const QPoint nowhere(1950, 1050);
    // Makes sure that the point lies in a gap; on a screen, the last row would not test the
    // fallback.
    QVERIFY(!QGuiApplication::screenAt(nowhere));
    QCursor::setPos(pointerOn.isEmpty() ? nowhere : screenNamed(pointerOn)->geometry().center());
    // With the pointer off all screens the result still has to be a screen, as its name is read
    // without a check.
    QCOMPARE(FormsRuntime::PointerScreen()->name(), screen);
    // Without an X server there is no active window to go by.
    QCOMPARE(FormsRuntime::ActiveScreen()->name(), screen);
}

// QTEST_MAIN creates the QApplication that the fonts, widgets and timers above need before the
// first test runs.
QTEST_MAIN(tst_FormsRuntime)
#include "tst_FormsRuntime.moc"
