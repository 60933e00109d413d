/*
 * Checks the about dialog Form2 from the outside: fixed layout, text, animated picture, ways of
 * closing and fit of captions at several font sizes. Tests build a form on generated coloured
 * frames, look up its controls by object name and compare what they show. The animation is driven
 * either by the form's real timer or by hand through tick(), with shownFrame() telling which frame
 * is on display. The application font is the state shared between tests, so it is saved before and
 * restored after every one.
 */
#include "Form2.h"
#include "support/TextFits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

class tst_Form2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void aboutText();
    void firstFrameAfter200ms();
    void framesInTurnAndWrap();
    void everyOpeningStartsAtTheFirstFrame();
    void pictureFromTheTopLeftCorner();
    void noFramesNoCrash();
    void closing_data();
    void closing();
    void captionsFit_data();
    void captionsFit();

private:
    // Application font as it was before the current test; layout() and captionsFit() also derive
    // their own fonts from it, changing only the pixel size.
    QFont originalFont;
};

namespace {

// Six steam frames told apart by colour; each has a black pixel in its top-left corner.
QVector<QPixmap> steamFrames()
{
    QVector<QPixmap> frames;
    for (int index = 0; index < 6; ++index) {
        QImage image(32, 32, QImage::Format_RGB32);
        // Hues run 0, 60, 120 up to 300. A seventh frame would ask for 360, which is outside the 0
        // to 359 that fromHsv accepts.
        image.fill(QColor::fromHsv(index * 60, 255, 255));
        image.setPixel(0, 0, qRgb(0, 0, 0));
        frames.append(QPixmap::fromImage(image));
    }
    return frames;
}

// Finds a child by object name and type; T = QWidget accepts any kind of control. A missing
// control ends the whole run through qFatal, so callers may use the result without a null check.
template<typename T>
T *control(QWidget &form, const char *name)
{
    T *widget = form.findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Copies of a pixmap share its cache key, so comparing keys identifies the frame without comparing
// pixels.
qint64 shownFrame(Form2 &form)
{
    return control<QLabel>(form, "Image1")->pixmap().cacheKey();
}

// Emits the timer's timeout signal through the meta-object system. It works while the timer is
// stopped and calls slots of the same thread before returning, so the result can be checked at
// once.
void tick(Form2 &form)
{
    QMetaObject::invokeMethod(&form.Timer1, "timeout");
}

} // namespace

void tst_Form2::init()
{
    originalFont = QApplication::font();
}

// Runs even when a failed check has left the test early, which is why the tests don't restore the
// font themselves.
void tst_Form2::cleanup()
{
    QApplication::setFont(originalFont);
}

void tst_Form2::layout()
{
    // The font size is pinned before the form is built, so the exact pixel geometry is checked
    // under a known size.
    QFont design = originalFont;
    design.setPixelSize(12);
    QApplication::setFont(design);
    const QVector<QPixmap> frames = steamFrames();
    Form2 form(frames);

    QCOMPARE(form.windowTitle(), "ﾊﾞｰｼﾞｮﾝ情報");
    QCOMPARE(form.size(), QSize(226, 87));
    // Equal minimum and maximum sizes mean that the user can't resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags()
        & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowContextHelpButtonHint)));
    QVERIFY(!form.isSizeGripEnabled());
    QVERIFY(!form.windowIcon().isNull());

    QCOMPARE(control<QLabel>(form, "Image1")->geometry(), QRect(8, 8, 41, 41));
    QCOMPARE(control<QLabel>(form, "Label1")->geometry(), QRect(56, 16, 169, 33));
    auto *ok = control<QPushButton>(form, "Command1");
    QCOMPARE(ok->geometry(), QRect(144, 56, 73, 25));
    QCOMPARE(ok->text(), "OK");
    QCOMPARE(ok->accessibleName(), "OK");
    QVERIFY(ok->isDefault());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->geometry();
    // The window system may still move the window after it is exposed, hence the retry. One pixel
    // of tolerance absorbs the integer rounding of center().
    QTRY_VERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QTRY_VERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void tst_Form2::aboutText()
{
    const QVector<QPixmap> frames = steamFrames();
    Form2 form(frames);
    auto *label = control<QLabel>(form, "Label1");
    const QStringList lines = label->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), "ユゲポット 1.01");
    QVERIFY(lines.at(1).contains(u'©'));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The mask drops the vertical bits, so only horizontal centring is required.
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(label->accessibleName(), label->text());
}

void tst_Form2::firstFrameAfter200ms()
{
    const QVector<QPixmap> frames = steamFrames();
    QElapsedTimer clock;
    // Started before the form exists, so the measured time can't come out shorter than the timer's
    // own wait.
    clock.start();
    Form2 form(frames);
    form.show();
    QVERIFY(control<QLabel>(form, "Image1")->pixmap().isNull());
    QCOMPARE(form.Timer1.interval(), 200);
    QVERIFY(form.Timer1.isActive());

    QTRY_VERIFY(!control<QLabel>(form, "Image1")->pixmap().isNull());
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shownFrame(form), frames.at(0).cacheKey());
}

void tst_Form2::framesInTurnAndWrap()
{
    const QVector<QPixmap> frames = steamFrames();
    Form2 form(frames);
    // With the real timer off, only the calls to tick() advance the picture.
    form.Timer1.stop();
    for (int turn = 0; turn < 2; ++turn) {
        for (int index = 0; index <= 5; ++index) {
            tick(form);
            QCOMPARE(shownFrame(form), frames.at(index).cacheKey());
            // AboutFrame holds the frame to show next: after frame 4 is shown it is 5, after frame
            // 5 it is back to 0. The second turn proves that frame 0 really follows.
            QCOMPARE(form.AboutFrame, qint16(index < 5 ? index + 1 : 0));
        }
    }
}

void tst_Form2::everyOpeningStartsAtTheFirstFrame()
{
    const QVector<QPixmap> frames = steamFrames();
    {
        // Leaves its counter at 2 and is destroyed before the second form is built, so a position
        // kept between forms would show up below.
        Form2 first(frames);
        tick(first);
        tick(first);
        QCOMPARE(first.AboutFrame, qint16(2));
    }
    Form2 second(frames);
    QCOMPARE(second.AboutFrame, qint16(0));
    tick(second);
    QCOMPARE(shownFrame(second), frames.at(0).cacheKey());
}

void tst_Form2::pictureFromTheTopLeftCorner()
{
    const QVector<QPixmap> frames = steamFrames();
    Form2 form(frames);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    tick(form);
    auto *image = control<QLabel>(form, "Image1");
    const QImage shown = image->grab().toImage();
    const QImage frame = frames.at(0).toImage();
    // At its own size, not moved, not stretched; the rest of the image control is empty.
    QCOMPARE(shown.copy(0, 0, 32, 32).convertToFormat(QImage::Format_RGB32),
        frame.convertToFormat(QImage::Format_RGB32));
    // The frame covers pixels 0 to 31 of a 41 pixel control. The three samples lie right of it,
    // below it and diagonally beyond it, where only the window colour may appear.
    const QColor background = form.palette().color(QPalette::Window);
    QCOMPARE(shown.pixelColor(36, 36), background);
    QCOMPARE(shown.pixelColor(36, 4), background);
    QCOMPARE(shown.pixelColor(4, 36), background);
}

void tst_Form2::noFramesNoCrash()
{
    const QVector<QPixmap> none;
    Form2 form(none);
    // Seven ticks go one past a full turn of six, so the wrap is also passed without frames.
    for (int i = 0; i < 7; ++i)
        tick(form);
    QVERIFY(control<QLabel>(form, "Image1")->pixmap().isNull());
}

void tst_Form2::closing_data()
{
    // "how" selects the branch in closing(). "result" is not compared for rows where "closes" is
    // false.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("result");
    QTest::newRow("click on OK") << "click" << true << int(QDialog::Accepted);
    QTest::newRow("Enter") << "enter" << true << int(QDialog::Accepted);
    // A default button only, no cancel button: Esc leaves the window as it is.
    QTest::newRow("Esc") << "escape" << false << 0;
    QTest::newRow("close button of the frame") << "close" << true << int(QDialog::Rejected);
}

void tst_Form2::closing()
{
    QFETCH(QString, how);
    QFETCH(bool, closes);
    QFETCH(int, result);
    const QVector<QPixmap> frames = steamFrames();
    QWidget owner;
    owner.show();
    Form2 form(frames, &owner);
    QSignalSpy finished(&form, &QDialog::finished);
    // open() returns at once, unlike exec(), so the test can go on to operate the dialog itself.
    form.open();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.Timer1.isActive());

    // Keys go to the window instead of the button, so Enter and Esc are handled as the dialog
    // would handle real key presses.
    if (how == "click")
        QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
    else if (how == "enter")
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    else if (how == "escape")
        QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    else
        form.close();

    if (!closes) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(form.isVisible());
        QVERIFY(form.Timer1.isActive());
        // Still there for OK afterwards.
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        return;
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), result);
    QVERIFY(!form.isVisible());
    // A closed form must not keep its animation running.
    QVERIFY(!form.Timer1.isActive());
}

void tst_Form2::captionsFit_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("12 px") << 12;
    QTest::newRow("13 px") << 13;
    QTest::newRow("15 px") << 15;
    QTest::newRow("18 px") << 18;
}

void tst_Form2::captionsFit()
{
    QFETCH(int, fontPixels);
    QFont font = originalFont;
    font.setPixelSize(fontPixels);
    // Set before the form is built, so that it is created with the font under test.
    QApplication::setFont(font);
    const QVector<QPixmap> frames = steamFrames();
    Form2 form(frames);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    for (const char *name : {"Label1", "Command1"}) {
        QWidget *widget = control<QWidget>(form, name);
        QString problem;
        QVERIFY2(textFits(widget, &problem), qPrintable(problem));
        // geometry() is relative to the parent, so this comparison relies on both controls being
        // direct children of the form.
        QVERIFY(form.rect().contains(widget->geometry()));
    }
}

// Supplies a main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_Form2)
#include "tst_Form2.moc"
