/*
 * Checks the window helpers of FormsRuntime: line breaks in captions, scaling a form to the
 * application's font, centring, and the choice of a screen. A test with a _data method runs once
 * per row of its table, with init() and cleanup() around each run, so a font set for one row does
 * not reach the next. The tests that name a particular screen need the screens P, S and T, and
 * skip themselves where one of them is lacking.
 */
#include "FormsRuntime.h"
#include "support/Form.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>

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
    void centreOnAGivenScreen();
    void screenHolding_data();
    void screenHolding();
    void pointerScreen_data();
    void pointerScreen();

private:
    // Taken by init() rather than by the tests, so that cleanup() can put it back even when a
    // failed comparison leaves a test halfway.
    QFont originalFont;
};

namespace {

QFont fontOfPixels(int pixels)
{
    // Starts from the current application font, so that only the size differs. A size in pixels
    // does not depend on the screen's resolution, as one in points would.
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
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
    // Replacing each carriage return by a line feed on its own would give "a\n\nb" here.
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
    // The scale is the font's pixels over the 12 of the design: 15 / 12 = 1.25 and 24 / 12 = 2. A
    // font of 9 would give 0.75, but the scale does not go below 1.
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
    // Halves round away from zero, as in 70 * 1.25 = 87.5, which becomes 88. OK spans 8 to 65
    // across, so at 1.25 it runs from 10 to 81. QRect's second corner is the last pixel inside,
    // hence the - 1 below.
    auto scaled = [&](int value) { return int(std::lround(value * scale)); };
    QCOMPARE(form.window.size(), QSize(scaled(200), scaled(100)));
    // Equal limits keep the window at a fixed size after scaling too.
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

// Scaling what is already scaled would make the width 200 * 1.25 * 1.25, about 312, instead of
// 250. Going back to 12 pixels must give the design's numbers exactly, with no rounding left over
// from the larger size.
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
    // With an odd size the space left over may not halve evenly: (1920 - 171) / 2 is 874 in whole
    // numbers, 874.5 in truth. The checks below therefore allow one pixel either way.
    form.window.setFixedSize(171, 73);
    FormsRuntime::CentreOnScreen(&form.window);
    form.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.window));

    // Centred by the outer size, also when the frame only became known on showing.
    const QRect screen = form.window.screen()->geometry();
    // Read afresh at each try, since the frame and the final position may arrive only after the
    // window is exposed.
    auto outer = [&] { return form.window.frameGeometry(); };
    QTRY_VERIFY(qAbs(outer().left() - screen.left() - (screen.width() - outer().width()) / 2) <= 1);
    QTRY_VERIFY(qAbs(outer().top() - screen.top() - (screen.height() - outer().height()) / 2) <= 1);
    QCOMPARE(form.window.size(), QSize(171, 73));
}

namespace {

// The screens of screens.json: P, the primary, right of S, which has the top left corner, and T
// below S, with twice its pixels. The offscreen platform makes the first name in order the primary.
QScreen *screenNamed(const QString &name)
{
    // A null result means that no screen has this name. The tests call severalScreens() before
    // they use a result without checking it.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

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

    const QRect screen = screenNamed("T")->geometry();
    auto outer = [&] { return form.window.frameGeometry(); };
    QTRY_VERIFY(qAbs(outer().left() - screen.left() - (screen.width() - outer().width()) / 2) <= 1);
    QTRY_VERIFY(qAbs(outer().top() - screen.top() - (screen.height() - outer().height()) / 2) <= 1);
    QCOMPARE(form.window.screen(), screenNamed("T"));
}

void tst_FormsRuntime::screenHolding_data()
{
    QTest::addColumn<QRect>("window"); // in the display server's pixels, as screens.json has them
    QTest::addColumn<QString>("screen");

    // S takes x from 0 to 1919 and P starts at 1920. A window at 1700 has 220 of its 400 pixels on
    // S and 180 on P; at 1800 it has 120 on S and 280 on P.
    QTest::newRow("wholly on P") << QRect(2000, 100, 400, 300) << "P";
    QTest::newRow("wholly on S") << QRect(100, 100, 400, 300) << "S";
    QTest::newRow("across, more on S") << QRect(1700, 100, 400, 300) << "S";
    QTest::newRow("across, more on P") << QRect(1800, 100, 400, 300) << "P";
    // What can be seen is 300 by 250 pixels, all of it on S.
    QTest::newRow("partly off every screen") << QRect(-100, -50, 400, 300) << "S";
    QTest::newRow("full screen on S") << QRect(0, 0, 1920, 1080) << "S";
    QTest::newRow("on T, beyond its size in Qt's pixels at twice the scale")
        << QRect(2500, 2500, 400, 300) << "T";
    QTest::newRow("between P and T, where no screen is") << QRect(2000, 1030, 100, 40) << "";
    // The larger overlap alone would name S, with 1920 pixels of width against 1280 on P. A window
    // that covers more than one screen is held by none.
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
    // No screen is compared as an empty name, which is how the table writes it.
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

    QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("P"));
    // Under P and right of S, at either scale.
    const QPoint nowhere(1950, 1050);
    // Without this check, a different arrangement of the screens could put the point on one of
    // them, and the last row would no longer test the fallback to the primary.
    QVERIFY(!QGuiApplication::screenAt(nowhere));
    QCursor::setPos(pointerOn.isEmpty() ? nowhere : screenNamed(pointerOn)->geometry().center());
    QCOMPARE(FormsRuntime::PointerScreen()->name(), screen);
    // Without an X server there is no active window to go by.
    QCOMPARE(FormsRuntime::ActiveScreen()->name(), screen);
}

QTEST_MAIN(tst_FormsRuntime)
#include "tst_FormsRuntime.moc"
