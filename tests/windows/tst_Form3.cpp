/*
 * Drives the alarm window, Form3, against fake services and checks its layout, message, sound,
 * animation, ways of closing and look when inactive. Most tests build a Fixture, which holds the
 * module and its fakes, and then an Alarm, which owns the form and counts requests to end the
 * program instead of obeying them. The module must be fully set up before the form is built, since
 * text and sound are settled in the form's constructor. The last group reads rendered pixels back
 * and compares their colours by contrast ratio.
 */
#include "FakeServices.h"
#include "Form3.h"
#include "MainModule.h"
#include "SettingsFileStorage.h"
#include "support/TextFits.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// Qt Test calls the private slots by name: a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class tst_Form3 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void message_data();
    void message();
    void soundOnlyWhenAsked_data();
    void soundOnlyWhenAsked();
    void firstFrameAfter200ms();
    void framesInTurnAndWrap();
    void acknowledgingEndsTheProgramOnce_data();
    void acknowledgingEndsTheProgramOnce();
    void okEndsTheEventLoopWithStatusZero();
    void captionsFit_data();
    void captionsFit();
    void inactiveLooksActive_data();
    void inactiveLooksActive();

private:
    // The application font is global state, so it is kept here between init() and cleanup().
    QFont originalFont;
};

namespace {

// Member order matters: the storage path comes from dir, and module is built from storage, player
// and folder, so all of them must be declared before it. Destruction runs in reverse, so module
// goes first and the temporary directory last.
struct Fixture
{
    Fixture()
        : module(storage, player, folder)
    {
        // Defaults for tests that don't set their own; soundOnlyWhenAsked() expects exactly this
        // path to reach the player.
        module.ChosenMinutes = 3;
        module.SoundPath = "/sounds/chime.wav";
    }

    QTemporaryDir dir;
    FakePlayer player;
    FakeFolder folder;
    SettingsFileStorage storage {dir.filePath("YugePot.ini").toStdString()};
    MainModule module;
};

// The alarm as a test holds it: ending the program only counts.
struct Alarm
{
    // The form is built from the module it is given, so declare the Fixture before the Alarm to
    // have it destroyed after it.
    Alarm(MainModule &module, bool playSound)
        : form(module, playSound)
    {
        // Replaced only after the form is constructed. The lambda holds this, so an Alarm must
        // stay at the address where it was built.
        form.EndProgram = [this] { ++ended; };
    }

    // Looks a child up by object name and type. A miss aborts the whole run through qFatal, so
    // callers can use the result without a null check.
    template<typename T>
    T *control(const char *name)
    {
        T *widget = form.findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // Copies of a pixmap share one cache key, so equal keys mean that the label shows that very
    // entry of Image2, not merely one of similar looks.
    qint64 shownFrame() { return control<QLabel>("Image1")->pixmap().cacheKey(); }

    // Emits the timer's signal by name, as it is private to QTimer. The connected slots run before
    // this returns, so frames can be stepped without waiting 200 ms for each.
    void tick() { QMetaObject::invokeMethod(&form.Timer1, "timeout"); }

    void showActive()
    {
        form.show();
        // Needed because the form is set to show without activating. Activation is granted by the
        // window system some time later, hence the wait before input is sent.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    Form3 form;
    int ended = 0;
};

} // namespace

void tst_Form3::init()
{
    originalFont = QApplication::font();
}

// Runs after every test and data row, failed ones included, so a font set by layout() or
// captionsFit() can't leak into the next.
void tst_Form3::cleanup()
{
    QApplication::setFont(originalFont);
}

void tst_Form3::layout()
{
    QFont design = originalFont;
    // The font is fixed before the form is built, so the pixel geometry below doesn't hang on the
    // desktop's own font.
    design.setPixelSize(12);
    QApplication::setFont(design);
    Fixture fixture;
    Alarm alarm(fixture.module, false);
    Form3 &form = alarm.form;

    QCOMPARE(form.windowTitle(), "ユゲポット");
    QCOMPARE(form.size(), QSize(169, 72));
    // Equal limits mean the user can't resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    QVERIFY(form.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.parentWidget());

    QCOMPARE(alarm.control<QLabel>("Image1")->geometry(), QRect(8, 8, 41, 41));
    QCOMPARE(alarm.control<QLabel>("Label1")->geometry(), QRect(56, 16, 105, 25));
    auto *ok = alarm.control<QPushButton>("Command1");
    QCOMPARE(ok->geometry(), QRect(96, 40, 57, 25));
    QCOMPARE(ok->text(), "OK");
    QVERIFY(ok->isDefault());
    QCOMPARE(ok->accessibleName(), "OK");
    QCOMPARE(alarm.control<QLabel>("Label1")->focusPolicy(), Qt::NoFocus);

    // The picture sits in the image's top-left corner at its own size.
    const auto *image = alarm.control<QLabel>("Image1");
    // The label is 41 pixels square and a frame 32, so alignment decides where the 9 spare pixels
    // go: to the right and below.
    QCOMPARE(image->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(!image->hasScaledContents());

    QCOMPARE(form.Image2.size(), 13);
    for (const QPixmap &frame : form.Image2)
        QCOMPARE(frame.size(), QSize(32, 32));

    // Centred on the screen by its outer size.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->geometry();
    // The window system may place the frame after exposure, so the check is retried. One pixel of
    // slack covers the rounding of integer centres.
    QTRY_VERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
    QTRY_VERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void tst_Form3::message_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("message");
    QTest::newRow("1 minute") << 1 << "1分たちました。";
    QTest::newRow("2 minutes") << 2 << "2分たちました。";
    QTest::newRow("3 minutes") << 3 << "3分たちました。";
    QTest::newRow("4 minutes") << 4 << "4分たちました。";
    QTest::newRow("5 minutes") << 5 << "5分たちました。";
}

void tst_Form3::message()
{
    QFETCH(int, minutes);
    QFETCH(QString, message);
    Fixture fixture;
    // Must come before the Alarm, as the label's text is checked straight after construction.
    fixture.module.ChosenMinutes = qint16(minutes);
    Alarm alarm(fixture.module, false);

    auto *label = alarm.control<QLabel>("Label1");
    QCOMPARE(label->text(), message);

    // A screen reader is told: the window is an alert, the label a notification in it. Both
    // present the plain texts inside them, braille and the reader's history included, so the
    // message is one such text within the notification, and said nowhere else: not as the
    // notification's name, nor as the alert's description.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&alarm.form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::AlertMessage);
    QCOMPARE(window->text(QAccessible::Description), QString());
    QAccessibleInterface *notification = QAccessible::queryAccessibleInterface(label);
    QVERIFY(notification);
    QCOMPARE(notification->role(), QAccessible::Notification);
    QCOMPARE(notification->text(QAccessible::Name), QString());
    QCOMPARE(notification->parent()->object(), &alarm.form);
    QCOMPARE(notification->childCount(), 1);
    QAccessibleInterface *text = notification->child(0);
    QVERIFY(text && text->isValid());
    QCOMPARE(text->role(), QAccessible::StaticText);
    QCOMPARE(text->text(QAccessible::Name), message);
    QCOMPARE(text->parent(), notification);
    QCOMPARE(notification->indexOfChild(text), 0);
    // Asking again must give the same interface object, not a fresh one on each call.
    QCOMPARE(notification->child(0), text);
    // The form isn't shown in this test, so the label is not visible and the text must report
    // itself invisible too.
    QCOMPARE(text->state().invisible, !label->isVisible());
}

void tst_Form3::soundOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("playSound");
    QTest::newRow("switch on and enabled") << true;
    QTest::newRow("switch off or disabled") << false;
}

void tst_Form3::soundOnlyWhenAsked()
{
    QFETCH(bool, playSound);
    Fixture fixture;
    Alarm alarm(fixture.module, playSound);
    // Asked for before the window is shown, and only once.
    QCOMPARE(fixture.player.played,
        playSound ? std::vector<std::string> {"/sounds/chime.wav"} : std::vector<std::string> {});
    alarm.showActive();
    QTest::mouseClick(alarm.control<QPushButton>("Command1"), Qt::LeftButton);
    // OK does not stop or repeat the sound.
    QCOMPARE(fixture.player.played.size(), playSound ? size_t(1) : size_t(0));
}

void tst_Form3::firstFrameAfter200ms()
{
    Fixture fixture;
    QElapsedTimer clock;
    // Started before the form is built, so the measured time can't be shorter than the timer's own
    // wait: 200 ms less 5 % is 190.
    clock.start();
    Alarm alarm(fixture.module, false);
    alarm.form.show();
    QVERIFY(alarm.control<QLabel>("Image1")->pixmap().isNull());
    QCOMPARE(alarm.form.Timer1.interval(), 200);
    QVERIFY(alarm.form.Timer1.isActive());

    QTRY_VERIFY(!alarm.control<QLabel>("Image1")->pixmap().isNull());
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(alarm.shownFrame(), alarm.form.Image2.at(0).cacheKey());
    // AlarmFrame is the index of the next frame to show, so it is already 1 while frame 0 is on
    // display.
    QCOMPARE(alarm.form.AlarmFrame, qint16(1));
}

void tst_Form3::framesInTurnAndWrap()
{
    Fixture fixture;
    Alarm alarm(fixture.module, false);
    // With the real timer stopped, only tick() can advance the picture.
    alarm.form.Timer1.stop();
    QCOMPARE(alarm.form.AlarmFrame, qint16(0));
    for (int turn = 0; turn < 2; ++turn) {
        for (int index = 0; index <= 12; ++index) {
            alarm.tick();
            QCOMPARE(alarm.shownFrame(), alarm.form.Image2.at(index).cacheKey());
            // Showing frame 12 sets the counter back to 0. The second turn proves that the picture
            // then starts over from frame 0.
            QCOMPARE(alarm.form.AlarmFrame, qint16(index < 12 ? index + 1 : 0));
        }
    }
}

void tst_Form3::acknowledgingEndsTheProgramOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("click on OK") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("keypad Enter") << "keypad";
    QTest::newRow("close button of the frame") << "close";
}

void tst_Form3::acknowledgingEndsTheProgramOnce()
{
    QFETCH(QString, how);
    Fixture fixture;
    Alarm alarm(fixture.module, true);
    alarm.showActive();
    QCOMPARE(alarm.ended, 0);

    // Keys go to the native window rather than to the button, so they must find their way to OK
    // through the form's own key handling. Return and keypad Enter are different key codes, hence
    // a row for each.
    if (how == "click")
        QTest::mouseClick(alarm.control<QPushButton>("Command1"), Qt::LeftButton);
    else if (how == "enter")
        QTest::keyClick(alarm.form.windowHandle(), Qt::Key_Return);
    else if (how == "keypad")
        QTest::keyClick(alarm.form.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    else
        alarm.form.close();

    QCOMPARE(alarm.ended, 1);
    QVERIFY(!alarm.form.Timer1.isActive());
    QVERIFY(!alarm.form.isVisible());
    // Nothing more happens on a second close.
    alarm.form.close();
    QCOMPARE(alarm.ended, 1);
}

void tst_Form3::okEndsTheEventLoopWithStatusZero()
{
    Fixture fixture;
    // Built without Alarm, which would replace EndProgram: here the form's own way of ending the
    // program is under test.
    Form3 form(fixture.module, false);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *ok = form.findChild<QPushButton *>("Command1");
    // A zero timer fires only once exec() is running, so the click arrives while there is a loop
    // to end.
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    // Should OK fail to end the loop, this ends it with another status.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    // Ten seconds at most: without OK's exit the comparison then sees 7 instead of 0 and fails
    // rather than hanging.
    guard.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_Form3::captionsFit_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("12 px") << 12;
    QTest::newRow("13 px") << 13;
    QTest::newRow("15 px") << 15;
    QTest::newRow("18 px") << 18;
}

void tst_Form3::captionsFit()
{
    QFETCH(int, fontPixels);
    QFont font = originalFont;
    font.setPixelSize(fontPixels);
    QApplication::setFont(font);
    Fixture fixture;
    fixture.module.ChosenMinutes = 5;
    Alarm alarm(fixture.module, false);
    alarm.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm.form));

    for (const char *name : {"Label1", "Command1"}) {
        // Asking for QWidget lets one lookup serve both the label and the button.
        QWidget *control = alarm.control<QWidget>(name);
        QString problem;
        QVERIFY2(textFits(control, &problem), qPrintable(problem));
        QVERIFY(alarm.form.rect().contains(control->geometry()));
    }
}

namespace {

// Relative luminance of an sRGB colour. The weights add up to 1, so black gives 0 and white 1.
double luminance(QColor colour)
{
    // Undoes the sRGB curve for one channel from 0 to 1: a straight line near black, a power above
    // it.
    const auto linear = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

// As screen readers and accessibility guidelines measure it: 1 for the same colour, 21 for
// black on white.
double contrast(QColor one, QColor other)
{
    const double a = luminance(one), b = luminance(other);
    // Lighter over darker, so the order of arguments doesn't matter. White and black give 1.05 /
    // 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A control's text as drawn: of the pixels in the middle half of its picture (inside a button's
// frame and focus mark), the most common is the face behind the text, and the text is the one
// that stands out from it the most.
struct Ink
{
    QColor text;
    QColor face;
};

Ink inkOf(QWidget *control)
{
    // RGB32 drops transparency, so equal colours count as one key.
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    // For the 57 by 25 button at a pixel ratio of 1, this is 28 by 12 pixels starting at (14, 6).
    const QRect middle(
        image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    Ink ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ink.face = QColor(it.key());
        }
    }
    // Starting from the face means a control with no visible text yields equal colours, a contrast
    // of 1, which fails the 4.5 check below.
    ink.text = ink.face;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (contrast(QColor(it.key()), ink.face) > contrast(ink.text, ink.face))
            ink.text = QColor(it.key());
    }
    return ink;
}

} // namespace

void tst_Form3::inactiveLooksActive_data()
{
    QTest::addColumn<QString>("style");
    // Adwaita draws an inactive window in its backdrop colours, the text faded as if disabled.
    QTest::newRow("a style that fades inactive windows") << QStringLiteral("Adwaita");
    QTest::newRow("the same, dark") << QStringLiteral("Adwaita-Dark");
    QTest::newRow("a style that does not") << QStringLiteral("Fusion");
}

void tst_Form3::inactiveLooksActive()
{
    QFETCH(QString, style);
    QStyle *chosen = QStyleFactory::create(style);
    QVERIFY2(chosen, qPrintable(style + QStringLiteral(" is not installed")));
    // Kept by name, since setStyle() deletes the style it replaces. The guard restores it on early
    // returns too, and, being declared before the form, does so after the form is destroyed.
    const QString before = QApplication::style()->name();
    QApplication::setStyle(chosen);
    const auto restore = qScopeGuard([&] { QApplication::setStyle(before); });

    Fixture fixture;
    Alarm alarm(fixture.module, false);
    alarm.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alarm.form));
    // The alarm as it comes up, above the user's window, which keeps the keyboard. (The offscreen
    // platform activates every window it shows.)
    QWidget work;
    work.show();
    work.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&work));
    QVERIFY(!alarm.form.isActiveWindow());
    auto *message = alarm.control<QLabel>("Label1");
    auto *ok = alarm.control<QPushButton>("Command1");
    // Both pictures must be taken before showActive(), which takes the activation back from the
    // other window.
    const Ink messageInactive = inkOf(message);
    const Ink okInactive = inkOf(ok);

    // The text as the active window has it, and as readable (a normal text's 4.5:1 at least).
    alarm.showActive();
    const Ink messageActive = inkOf(message);
    const Ink okActive = inkOf(ok);
    // The button's face isn't compared between the two states, only its text; the message must
    // match in both colours.
    QCOMPARE(messageInactive.text, messageActive.text);
    QCOMPARE(messageInactive.face, messageActive.face);
    QCOMPARE(okInactive.text, okActive.text);
    QVERIFY2(contrast(messageInactive.text, messageInactive.face) >= 4.5,
        qPrintable(QStringLiteral("message %1 on %2")
                       .arg(messageInactive.text.name(), messageInactive.face.name())));
    QVERIFY2(contrast(okInactive.text, okInactive.face) >= 4.5,
        qPrintable(
            QStringLiteral("OK %1 on %2").arg(okInactive.text.name(), okInactive.face.name())));
}

// The class is defined in this source file, so its generated moc code has to be included here as
// well.
QTEST_MAIN(tst_Form3)
#include "tst_Form3.moc"
