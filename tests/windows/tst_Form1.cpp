/*
 * Drives the main window Form1 with key presses, clicks and timer ticks, and checks its controls,
 * the saved settings text, the sounds asked for and the hand-over to the alarm window. A Fixture
 * supplies the module, a fake player and a clock, and catches the calls that would end the program
 * or open a file dialog. Timer1 and Timer2 run in real time while the clock stands still until
 * moved, so tests first set the clock and then wait for a tick. The launcher test builds the same
 * parts by hand, around a private D-Bus session.
 */
#include "FakeServices.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "LauncherBus.h"
#include "LauncherEntry.h"
#include "MainModule.h"
#include "QtTranslation.h"
#include "SettingsFileStorage.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusPendingCall>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

class tst_Form1 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void layout_data();
    void layout();
    void captionsFitBeforeTheFirstPaint();
    void digitKeysSelectTheMinutes_data();
    void digitKeysSelectTheMinutes();
    void accessKeys_data();
    void accessKeys();
    void accessKeyThenEnter_data();
    void accessKeyThenEnter();
    void enterAndEscape_data();
    void enterAndEscape();
    void quittingSavesNothing_data();
    void quittingSavesNothing();
    void settingsLoad_data();
    void settingsLoad();
    void settingsSavedAtStart_data();
    void settingsSavedAtStart();
    void soundSwitchClicks_data();
    void soundSwitchClicks();
    void soundDialog_data();
    void soundDialog();
    void realSoundDialog_data();
    void realSoundDialog();
    void kettleTurnsUntilTheStart();
    void kettleOpensTheAboutWindow();
    void countdownShowsInTitleAndIcon();
    void iconNameFollowsTheTitle();
    void handOff_data();
    void handOff();
    void timeRunsOutWithADialogOpen_data();
    void timeRunsOutWithADialogOpen();
    void startingAgainRestartsTheCountdown();
    void startingAgainAfterALostKeyRelease_data();
    void startingAgainAfterALostKeyRelease();
    void timeIsUpAtATick();
    void countdownOnTheLauncher();

public slots:
    // Connected by its text signature in LauncherBus::start(), so a changed name or argument shows
    // only at run time, when that call returns false.
    void recordLauncherUpdate(const QDBusMessage &message) { launcherUpdates.append(message); }

private:
    // Filled only while the event loop runs, so tests wait for a size before they read an entry.
    QList<QDBusMessage> launcherUpdates;
    // The user's configuration folder for the whole run, where Qt would keep its own settings.
    QTemporaryDir configHome;
    // The user's cache folder, apart from it: fontconfig writes caches of its own there where it
    // takes the machine's for stale, as in a package build whose SOURCE_DATE_EPOCH is older than
    // the installed fonts.
    QTemporaryDir cacheHome;
};

namespace {

// In seconds, the unit of FakeClock::now: 43200. Tests write later moments as offsets from it, so
// Noon + 60 is the end of a one-minute countdown.
constexpr qint64 Noon = 12 * 3600;
// The section line that opens the settings file. Tests append the expected keys and compare the
// whole text, so the order of the keys and the line ends count too.
const QString Header = QStringLiteral("[ユゲポット]\n");

// Frames of one clear colour each, so that a shown picture tells which frame it was.
QVector<QPixmap> colouredFrames(int count, int hue)
{
    QVector<QPixmap> frames;
    for (int i = 0; i < count; ++i) {
        QPixmap frame(32, 32);
        // Hues lie 50 degrees apart: six frames from hue 20 get 20, 70, 120, 170, 220 and 270. The
        // remainder keeps the hue within the range fromHsv accepts, and the colours stay distinct
        // for the few frames the tests use.
        frame.fill(QColor::fromHsv((hue + 50 * i) % 360, 255, 255));
        frames.append(frame);
    }
    return frames;
}

QColor colourOf(const QPixmap &picture)
{
    // Reads the middle of a 32 by 32 frame. Without a picture the colour is invalid and equals no
    // frame's colour, so a comparison fails instead of reading outside an image.
    return picture.isNull() ? QColor() : picture.toImage().pixelColor(16, 16);
}

QColor iconColour(const QWidget *window)
{
    // Asks for the icon at the size of the test frames, so that the pixel colourOf() reads lies
    // inside the picture.
    return colourOf(window->windowIcon().pixmap(QSize(32, 32)));
}

// A window's name as the X server holds it (a UTF-8 property); on other platforms the widget's.
QString nameOnTheDisplay(QWidget *window, const char *property)
{
    // Null on a platform other than X11. The fallback below then answers from the widget itself,
    // so the test still runs there but says nothing about a display server.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::strcmp(property, "_NET_WM_ICON_NAME") == 0 ? window->windowIconText()
                                                               : window->windowTitle();
    // The 0 lets the server create an atom it does not know yet. Without a reply the result is
    // XCB_ATOM_NONE. Replies come from malloc and belong to the caller, so each is released with
    // free().
    const auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    // Qt hands its requests to the server later; the reply below comes after them.
    QCoreApplication::processEvents();
    xcb_flush(connection);
    // The length is counted in units of four bytes, so up to 1024 bytes of the name are read,
    // ample for the short titles here. The property is left in place, as the 0 before the window
    // asks for no deletion.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom(property),
            atom("UTF8_STRING"), 0, 256),
        nullptr);
    QString text;
    if (reply) {
        // The value has no terminating zero, so its length must be passed on. For a property that
        // is not set the length is 0 and the text comes out empty.
        text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return text;
}

// A main window over its own settings file, with a clock the test moves, a player that only
// records, and the program's ending, the alarm window and the sound dialog caught here.
struct Fixture
{
    // Members are built in this order: storage needs the folder's path, and module takes
    // references to storage, player and folder. Moving module above them would hand it objects
    // that do not exist yet.
    QTemporaryDir dir;
    FakePlayer player;
    FakeFolder folder {"/opt/yugepot"};
    FakeClock time {Noon};
    SettingsFileStorage storage {dir.filePath(QStringLiteral("YugePot.ini")).toStdString()};
    MainModule module;
    std::unique_ptr<Form3> alarm;
    // Becomes null by itself when the window is deleted, which is how tests see that the main
    // window has gone after the alarm.
    QPointer<Form1> form;
    // A count rather than a flag, so that a test also notices the program being ended twice.
    int ended = 0;
    int dialogs = 0;
    // Null or empty stands for a cancelled dialog, so a test that sets nothing gets a cancel.
    QString dialogAnswer;
    QWidget *dialogParent = nullptr;
    QString dialogCaption, dialogFolder, dialogFilter;

    Fixture()
        : module(storage, player, folder)
    { }

    ~Fixture()
    {
        // The windows go before the members they work with: the form uses module and a clock that
        // reads time. Where the window has already deleted itself the pointer is null and the
        // delete does nothing.
        delete form;
        alarm.reset();
    }

    void set(const char *key, const QString &value)
    {
        // Null and empty differ here. A null text writes no key at all, as on a first run, while
        // "" writes the key with nothing after the equals sign.
        if (!value.isNull())
            module.WriteSetting(key, value.toStdString());
    }

    // Sound switch and file as a saved "Sound" and "SoundFile"; a null text leaves a key out.
    void setSound(const QString &sound, const QString &file)
    {
        set("Time", QStringLiteral("3"));
        set("Sound", sound);
        set("SoundFile", file);
    }

    bool open()
    {
        // Settings must be written before this call, since the window takes its controls' state
        // from them as it opens. The hooks are set before the window is shown, so no input can
        // reach the real file dialog or end the test program.
        form = new Form1(module, time.clock());
        form->EndProgram = [this] { ++ended; };
        form->AdoptAlarm = [this](std::unique_ptr<Form3> shown) { adopt(std::move(shown)); };
        form->GetOpenFileName = [this](QWidget *parent, const QString &caption,
                                    const QString &folder, const QString &filter) {
            ++dialogs;
            dialogParent = parent;
            dialogCaption = caption;
            dialogFolder = folder;
            dialogFilter = filter;
            return dialogAnswer;
        };
        form->show();
        form->activateWindow();
        // The key tests need the active window, so callers check this result before they send
        // anything.
        return QTest::qWaitForWindowActive(form);
    }

    void adopt(std::unique_ptr<Form3> shown)
    {
        // Acknowledging the alarm would end the test program.
        shown->EndProgram = [] {};
        // Takes the ownership that Form1 gives away. The alarm has to outlive the main window,
        // which is deleted soon after the hand-over.
        alarm = std::move(shown);
    }

    template<typename T>
    T *control(const char *name) const
    {
        // Null when no child has both this name and this type. Asking for QWidget finds a control
        // of any kind by its name alone.
        return form->findChild<T *>(QLatin1String(name));
    }
    QCheckBox *chkSound() const { return control<QCheckBox>("chkSound"); }
    QRadioButton *option(int minutes) const
    {
        return form->findChild<QRadioButton *>(QStringLiteral("Option%1").arg(minutes));
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Goes to the native window rather than to a widget, so Qt works out shortcuts, the
        // default button and the focus as it does for a real key. It sends the press and the
        // release.
        QTest::keyClick(form->windowHandle(), key, modifiers);
    }

    QString settingsText() const
    {
        // Reads the file on disk, not the module's memory, so it shows what a save really wrote.
        // Without a file the text is null.
        QFile file(QString::fromStdString(storage.path()));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    bool settingsExist() const { return QFile::exists(QString::fromStdString(storage.path())); }

    std::vector<std::string> played() const { return player.played; }
};

std::vector<std::string> times(int count, const std::string &path)
{
    // A count of 0 gives an empty list, which stands for "nothing was played".
    return std::vector<std::string>(size_t(count), path);
}

// Keeps a test from hanging in a modal loop when what should close the dialog never comes.
struct DialogRescue
{
    QTimer timer;
    bool used = false;
    DialogRescue()
    {
        timer.setSingleShot(true);
        // The lambda keeps a pointer to this object, so a DialogRescue has to stay where it was
        // made. Its timer is a member, so the callback ends with it.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible()) {
                    // Tests check this flag afterwards. Without it, a dialog closed by the rescue
                    // would look like one that closed as it should.
                    used = true;
                    dialog->reject();
                }
            }
        });
        // Five seconds from construction. The timer fires inside the dialog's own event loop,
        // which is why it works while the test is blocked in that dialog.
        timer.start(5000);
    }
};

// Calls back whenever a dialog of the program hides.
struct DialogHides : QObject
{
    std::function<void()> hidden;
    explicit DialogHides(std::function<void()> hidden)
        : hidden(std::move(hidden))
    {
        // Installed on the application, so it also sees dialogs that do not exist yet. Qt drops
        // the filter when this object is destroyed.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The Hide event arrives while the dialog is closing, before its exec() returns, so the
        // callback sees the state at that moment. The event itself is let through.
        if (event->type() == QEvent::Hide && qobject_cast<QDialog *>(watched))
            hidden();
        return false;
    }
};

} // namespace

void tst_Form1::initTestCase()
{
    // Qt's test mode puts the user's configuration under the home folder, which is this one.
    QVERIFY(configHome.isValid());
    // Set before the first window opens. realSoundDialog() later demands that this folder holds no
    // file, which is why the caches go to a folder of their own below.
    qputenv("HOME", QFile::encodeName(configHome.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QVERIFY(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
}

void tst_Form1::init()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_Form1::layout_data()
{
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("12 px, the size it was laid out for") << 12;
    QTest::newRow("13 px") << 13;
    QTest::newRow("15 px") << 15;
    QTest::newRow("20 px") << 20;
}

void tst_Form1::layout()
{
    QFETCH(int, fontPixels);
    const QFont original = QApplication::font();
    QFont font = original;
    font.setPixelSize(fontPixels);
    QApplication::setFont(font);
    // The failing checks below return from the test, so the font is put back by a guard. As the
    // Fixture is declared later, its window is destroyed first and does not see the font change
    // back.
    auto restore = qScopeGuard([&] { QApplication::setFont(original); });

    Fixture f;
    QVERIFY(f.open());
    Form1 *form = f.form;

    QCOMPARE(form->windowTitle(), QStringLiteral("ユゲポット"));
    QVERIFY(!form->windowIcon().isNull());
    // A fixed window, without minimise and maximise buttons, but an ordinary one, so that it
    // keeps its taskbar entry when it minimises itself.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    // Compares the window type exactly, so a dialog or tool window, which also carries the Window
    // bit, does not pass.
    QCOMPARE(form->windowType(), Qt::Window);
    QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowCloseButtonHint);

    struct Place
    {
        // The object name that control() looks up. The place beside it is compared with
        // geometry(), which counts from the control's parent.
        const char *name;
        QRect rect;
    };
    const Place places[] = {
        {"Frame1", QRect(8, 8, 73, 145)},
        {"Option1", QRect(16, 16, 49, 25)},
        {"Option2", QRect(16, 40, 49, 25)},
        {"Option3", QRect(16, 64, 49, 25)},
        {"Option4", QRect(16, 88, 49, 25)},
        {"Option5", QRect(16, 112, 49, 25)},
        {"chkSound", QRect(16, 160, 113, 25)},
        {"Command1", QRect(88, 8, 65, 25)},
        {"Command2", QRect(88, 40, 65, 25)},
        {"Command3", QRect(88, 72, 65, 25)},
        {"Image2", QRect(104, 112, 33, 33)},
    };
    // At 12 pixels the scale is 1, so the design's numbers hold as written. At the other sizes the
    // window only has to be larger than the design: 13 pixels would make 161 about 174.
    if (fontPixels == 12) {
        QCOMPARE(form->size(), QSize(161, 192));
        for (const Place &place : places) {
            // A check box or option may be wider where the style's check mark needs it.
            const QWidget *widget = f.control<QWidget>(place.name);
            const QRect rect = widget->geometry();
            QCOMPARE(rect.topLeft(), place.rect.topLeft());
            QCOMPARE(rect.height(), place.rect.height());
            if (rect.width() != place.rect.width())
                QCOMPARE(rect.width(), widget->sizeHint().width());
        }
    } else {
        QVERIFY(form->width() > 161);
        QVERIFY(form->height() > 192);
    }

    // Nothing clips its caption, and everything stays inside its window or frame.
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        // The ampersand marks the access key and is not drawn. It has to go before the caption is
        // measured or compared with the name a screen reader gets.
        const QString caption = button->text().remove(u'&');
        QCOMPARE(button->accessibleName(), caption);
        if (qobject_cast<QPushButton *>(button)) {
            // A push button asks for 80 px in most styles; its text is what must fit.
            const int textWidth = button->fontMetrics().horizontalAdvance(caption);
            QVERIFY2(textWidth + 8 <= button->width(), qPrintable(button->objectName()));
        } else {
            QVERIFY2(
                button->sizeHint().width() <= button->width(), qPrintable(button->objectName()));
        }
        QVERIFY2(button->sizeHint().height() <= button->height(), qPrintable(button->objectName()));
        // Both rectangles are in the parent's coordinates, so this holds for controls in the
        // window and in the frame alike.
        QVERIFY2(button->parentWidget()->rect().contains(button->geometry()),
            qPrintable(button->objectName()));
    }
    auto *frame = f.control<QGroupBox>("Frame1");
    QCOMPARE(frame->accessibleName(), frame->title());
    QVERIFY(frame->fontMetrics().horizontalAdvance(frame->title()) + 16 <= frame->width());
    QVERIFY(form->rect().contains(frame->geometry()));
    QVERIFY(form->rect().contains(f.control<QLabel>("Image2")->geometry()));
    QVERIFY(!f.control<QLabel>("Image2")->accessibleName().isEmpty());

    // Focus order: the options (Tab stops at the selected one), the switch, then the buttons;
    // the frame and the kettle take no focus.
    QStringList chain;
    // The focus chain is a ring that also runs through widgets taking no focus, the window among
    // them. The walk starts at the first option, notes only those that accept focus, and ends when
    // it is back at the start.
    QWidget *widget = f.option(1);
    do {
        if (widget->focusPolicy() != Qt::NoFocus)
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != f.option(1));
    QCOMPARE(chain,
        QStringList({"Option1", "Option2", "Option3", "Option4", "Option5", "chkSound", "Command1",
            "Command2", "Command3"}));
}

void tst_Form1::captionsFitBeforeTheFirstPaint()
{
    // A style may give check boxes and options a larger font than the window's, which the
    // scaling to the font does not see; the controls grow before anything is drawn.
    const QFont original = QApplication::font("QCheckBox");
    QFont large = QApplication::font();
    large.setPixelSize(20);
    // A font set for a class name reaches only widgets of that class. The application's general
    // font stays as it was, so the scaling of the window sees no change.
    QApplication::setFont(large, "QCheckBox");
    QApplication::setFont(large, "QRadioButton");
    auto restore = qScopeGuard([&] {
        QApplication::setFont(original, "QCheckBox");
        QApplication::setFont(original, "QRadioButton");
    });

    struct FirstPaints : QObject
    {
        QStringList clipped;
        // Holds each button from its first paint on. Later paints are ignored, because a control
        // that grows only after being drawn once would look right by then.
        QSet<QObject *> painted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // An application filter sees the paint event before the widget handles it, so the
            // width measured here is the one the first drawing uses.
            auto *button = qobject_cast<QAbstractButton *>(watched);
            if (event->type() != QEvent::Paint || !button || qobject_cast<QPushButton *>(button)
                || painted.contains(button))
                return false;
            painted.insert(button);
            // The width available with the same margin on both sides: for the switch at x = 16 in
            // the 161 pixels of the design, 161 - 32 = 129. A button has to reach its size hint or
            // this limit, whichever is smaller.
            const int room = button->parentWidget()->width() - 2 * button->x();
            if (button->width() < qMin(button->sizeHint().width(), room))
                clipped << button->objectName();
            return false;
        }
    } paints;
    // In place before the window exists; installed after open(), it could miss the first paints.
    qApp->installEventFilter(&paints);
    auto stopWatching = qScopeGuard([&] { qApp->removeEventFilter(&paints); });

    Fixture f;
    QVERIFY(f.open());
    QTRY_VERIFY(paints.painted.contains(f.chkSound()));
    QCOMPARE(paints.clipped, QStringList());
    // Shows that the larger font did make the switch grow beyond its 113 pixels. Otherwise an
    // empty list of clipped buttons would prove nothing.
    QVERIFY(f.chkSound()->width() > 113);
}

void tst_Form1::digitKeysSelectTheMinutes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusedBefore");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("focusedAfter");

    const int none = Qt::NoModifier;
    QTest::newRow("4 on the quit button") << int(Qt::Key_4) << none << "Command2" << 4 << "Option4";
    QTest::newRow("1 on the sound switch")
        << int(Qt::Key_1) << none << "chkSound" << 1 << "Option1";
    QTest::newRow("5 on another option") << int(Qt::Key_5) << none << "Option2" << 5 << "Option5";
    QTest::newRow("2 on the start button")
        << int(Qt::Key_2) << none << "Command1" << 2 << "Option2";
    QTest::newRow("3 on the sound button")
        << int(Qt::Key_3) << none << "Command3" << 3 << "Option3";
    // Digits from the keypad carry a modifier of their own, so a check for "no modifiers at all"
    // would refuse them.
    QTest::newRow("4 on the keypad")
        << int(Qt::Key_4) << int(Qt::KeypadModifier) << "Command2" << 4 << "Option4";
    // The last three rows expect 3, the minutes that setSound() writes, and the focus where it
    // was: keys other than 1 to 5 leave both alone.
    QTest::newRow("6 does nothing") << int(Qt::Key_6) << none << "Command3" << 3 << "Command3";
    QTest::newRow("0 does nothing") << int(Qt::Key_0) << none << "Command2" << 3 << "Command2";
    QTest::newRow("a letter does nothing")
        << int(Qt::Key_A) << none << "Command1" << 3 << "Command1";
}

void tst_Form1::digitKeysSelectTheMinutes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusedBefore);
    QFETCH(int, selected);
    QFETCH(QString, focusedAfter);

    Fixture f;
    f.setSound(QStringLiteral("0"), QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    QCOMPARE(f.form->focusWidget(), f.option(3));
    f.control<QWidget>(qPrintable(focusedBefore))->setFocus();
    // The focus must have arrived before the key is sent, or the row would test another starting
    // point than it names.
    QTRY_COMPARE(f.form->focusWidget()->objectName(), focusedBefore);

    f.press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QTRY_COMPARE(f.form->focusWidget()->objectName(), focusedAfter);
    for (int minutes = 1; minutes <= 5; ++minutes)
        QCOMPARE(f.option(minutes)->isChecked(), minutes == selected);
    // A digit only chooses: nothing starts, nothing plays, nothing quits.
    QVERIFY(!f.form->Timer1.isActive());
    QCOMPARE(f.ended, 0);
    QVERIFY(f.played().empty());
}

void tst_Form1::accessKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("sound");
    QTest::addColumn<int>("dialogs");

    // The switch starts off here, with a file, so Alt+S turns it on and plays the preview.
    QTest::newRow("Alt+1") << int(Qt::Key_1) << 1 << int(Qt::Unchecked) << 0;
    // The options' rows expect the switch off and no dialog, so they also show that an access key
    // touches nothing but its own control.
    QTest::newRow("Alt+2") << int(Qt::Key_2) << 2 << int(Qt::Unchecked) << 0;
    QTest::newRow("Alt+4") << int(Qt::Key_4) << 4 << int(Qt::Unchecked) << 0;
    QTest::newRow("Alt+5") << int(Qt::Key_5) << 5 << int(Qt::Unchecked) << 0;
    QTest::newRow("Alt+S toggles the switch") << int(Qt::Key_S) << 3 << int(Qt::Checked) << 0;
    QTest::newRow("Alt+O opens the sound dialog") << int(Qt::Key_O) << 3 << int(Qt::Unchecked) << 1;
}

void tst_Form1::accessKeys()
{
    QFETCH(int, key);
    QFETCH(int, selected);
    QFETCH(int, sound);
    QFETCH(int, dialogs);

    Fixture f;
    f.setSound(QStringLiteral("0"), QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    f.control<QWidget>("Command2")->setFocus();

    f.press(Qt::Key(key), Qt::AltModifier);

    QTRY_VERIFY(f.option(selected)->isChecked());
    // Minutes 3 are chosen from the start, so in the rows for Alt+S and Alt+O this option never
    // gained the focus and there is nothing to wait for.
    if (selected != 3)
        QTRY_COMPARE(f.form->focusWidget(), f.option(selected));
    QTRY_COMPARE(int(f.chkSound()->checkState()), sound);
    QTRY_COMPARE(f.dialogs, dialogs);
    // One sound where the switch went on, none in the other rows.
    QCOMPARE(f.played(), times(sound == Qt::Checked ? 1 : 0, "/snd/a.wav"));
    QVERIFY(!f.form->Timer1.isActive());
    QCOMPARE(f.ended, 0);
}

void tst_Form1::accessKeyThenEnter_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("played");

    // Enter follows the access key at once, as a fast typist or a script sends them: Qt would
    // click the access key's button only 100 ms later. Each sound played is the preview when
    // the switch goes on, then the alarm.
    QTest::newRow("Alt+S switches the sound on")
        << "0" << int(Qt::Key_S) << 3 << "Time=3\nSound=1\nSoundFile=/snd/a.wav\n"
        << 2;
    QTest::newRow("Alt+S switches the sound off")
        << "1" << int(Qt::Key_S) << 3 << "Time=3\nSound=0\nSoundFile=/snd/a.wav\n"
        << 0;
    // The switch is on from the file and is not clicked, so there is no preview and the one sound
    // is the alarm.
    QTest::newRow("Alt+2 picks 2 minutes")
        << "1" << int(Qt::Key_2) << 2 << "Time=2\nSound=1\nSoundFile=/snd/a.wav\n"
        << 1;
}

void tst_Form1::accessKeyThenEnter()
{
    QFETCH(QString, sound);
    QFETCH(int, key);
    QFETCH(int, minutes);
    QFETCH(QString, saved);
    QFETCH(int, played);

    Fixture f;
    f.setSound(sound, QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());

    f.press(Qt::Key(key), Qt::AltModifier);
    f.press(Qt::Key_Return);

    // Checked without waiting: the access key must have taken effect and the countdown must run by
    // the time both key clicks return.
    QVERIFY(f.form->Timer1.isActive());
    QCOMPARE(int(f.module.ChosenMinutes), minutes);
    QCOMPARE(f.settingsText(), Header + saved);
    // Nothing arrives later to change what the countdown was started with.
    QTest::qWait(300);
    QCOMPARE(f.settingsText(), Header + saved);
    // Ticks came during the wait above, but the clock stood at Noon, so no alarm was due. Moving
    // it by the full time, 180 seconds for 3 minutes, makes the next tick the last.
    f.time.now = Noon + 60 * minutes;
    QTRY_VERIFY(f.alarm);
    QCOMPARE(f.played(), times(played, "/snd/a.wav"));
}

void tst_Form1::enterAndEscape_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("outcome");

    // On an option or the switch, Enter works as the start button. On a focused push button it
    // presses that button, so the quit and sound buttons keep their own meaning.
    QTest::newRow("Enter on an option") << int(Qt::Key_Return) << "Option3"
                                        << "start";
    QTest::newRow("keypad Enter on the switch") << int(Qt::Key_Enter) << "chkSound"
                                                << "start";
    QTest::newRow("Enter on the start button") << int(Qt::Key_Return) << "Command1"
                                               << "start";
    QTest::newRow("Enter on the quit button") << int(Qt::Key_Return) << "Command2"
                                              << "quit";
    QTest::newRow("Enter on the sound button") << int(Qt::Key_Return) << "Command3"
                                               << "dialog";
    QTest::newRow("Esc on an option") << int(Qt::Key_Escape) << "Option3"
                                      << "quit";
    QTest::newRow("Esc on the start button") << int(Qt::Key_Escape) << "Command1"
                                             << "quit";
}

void tst_Form1::enterAndEscape()
{
    QFETCH(int, key);
    QFETCH(QString, focused);
    QFETCH(QString, outcome);

    Fixture f;
    f.setSound(QStringLiteral("1"), QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    f.control<QWidget>(qPrintable(focused))->setFocus();
    QTRY_COMPARE(f.form->focusWidget()->objectName(), focused);

    f.press(Qt::Key(key));

    // Each row checks all the outcomes, so a key that starts the countdown and also quits or opens
    // the dialog fails.
    QTRY_COMPARE(f.form->Timer1.isActive(), outcome == "start");
    QCOMPARE(f.form->isMinimized(), outcome == "start");
    QCOMPARE(f.ended, outcome == "quit" ? 1 : 0);
    QCOMPARE(f.dialogs, outcome == "dialog" ? 1 : 0);
    // The switch is on with a file here, yet starting plays nothing; the sound belongs to the
    // preview and to the alarm.
    QVERIFY(f.played().empty());
}

void tst_Form1::quittingSavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("quit button") << "Command2";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("window closed") << "close";
}

void tst_Form1::quittingSavesNothing()
{
    QFETCH(QString, how);

    Fixture f;
    QVERIFY(f.open());
    // Changes the choice first, so that a save on the way out would have something to write.
    f.press(Qt::Key_5);
    if (how == "Command2")
        QTest::mouseClick(f.control<QPushButton>("Command2"), Qt::LeftButton);
    else if (how == "Esc")
        f.press(Qt::Key_Escape);
    else
        QVERIFY(f.form->close());

    // Exactly once: closing the window may not report the end a second time after the button or
    // key has done so.
    QCOMPARE(f.ended, 1);
    QVERIFY(!f.form->isVisible());
    QVERIFY(!f.form->Timer2.isActive());
    QVERIFY(!f.settingsExist());
    // The module learns the minutes only when a countdown starts, so the 5 chosen above leaves it
    // at 0.
    QCOMPARE(int(f.module.ChosenMinutes), 0);
}

void tst_Form1::settingsLoad_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundFile");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");

    // How the texts read is the settings' own table; these rows show each value reaching its
    // control. A null text is a key missing from the file.
    const QString missing;
    const QString file = QStringLiteral("/snd/a.wav");
    const int off = Qt::Unchecked, on = Qt::Checked, grey = Qt::PartiallyChecked;
    QTest::newRow("first run") << missing << missing << missing << 3 << off << false;
    QTest::newRow("Time 1") << "1"
                            << "1" << file << 1 << on << true;
    // The number at the start of the text counts and what follows is ignored.
    QTest::newRow("Time 2 followed by text") << "2分"
                                             << "1" << file << 2 << on << true;
    QTest::newRow("Time 4") << "4"
                            << "1" << file << 4 << on << true;
    QTest::newRow("Time 5") << "5"
                            << "1" << file << 5 << on << true;
    // A number outside 1 to 5 falls back to 3, as does a missing one.
    QTest::newRow("Time 6") << "6"
                            << "1" << file << 3 << on << true;
    QTest::newRow("Sound 0") << "3"
                             << "0" << file << 3 << off << true;
    QTest::newRow("Sound 2 greys the switch") << "3"
                                              << "2" << file << 3 << grey << true;
    QTest::newRow("Sound missing") << "3" << missing << file << 3 << off << true;
    // Whether the switch is enabled depends on the file alone, and its state on "Sound" alone.
    // That makes "on but disabled" possible, a state in which the alarm stays silent.
    QTest::newRow("switch on, file empty") << "3"
                                           << "1"
                                           << "" << 3 << on << false;
    QTest::newRow("switch greyed, file empty") << "3"
                                               << "2"
                                               << "" << 3 << grey << false;
    // A folder's pattern where the file should be, as a file written elsewhere may hold, is
    // read as a file name like any other: it enables the switch.
    QTest::newRow("file a folder's pattern, switch off")
        << "3"
        << "0"
        << "/opt/yugepot/media/*.wav" << 3 << off << true;
    QTest::newRow("file a folder's pattern, switch on")
        << "3"
        << "1"
        << "/opt/yugepot/media/*.wav" << 3 << on << true;
}

void tst_Form1::settingsLoad()
{
    QFETCH(QString, time);
    QFETCH(QString, sound);
    QFETCH(QString, soundFile);
    QFETCH(int, selected);
    QFETCH(int, state);
    QFETCH(bool, enabled);

    Fixture f;
    f.set("Time", time);
    f.set("Sound", sound);
    f.set("SoundFile", soundFile);
    QVERIFY(f.open());

    for (int minutes = 1; minutes <= 5; ++minutes)
        QCOMPARE(f.option(minutes)->isChecked(), minutes == selected);
    // The focus lands on the selected option, not on the first one, so Enter or a digit works at
    // once.
    QCOMPARE(f.form->focusWidget(), f.option(selected));
    QCOMPARE(int(f.chkSound()->checkState()), state);
    QCOMPARE(f.chkSound()->isEnabled(), enabled);
    QCOMPARE(QString::fromStdString(f.module.SoundPath), soundFile.isNull() ? "" : soundFile);
    // Loading never plays the preview, whatever the switch shows.
    QVERIFY(f.played().empty());
    // Timer2 turns the kettle from the moment the window opens; Timer1, the countdown, waits for
    // the start.
    QVERIFY(f.form->Timer2.isActive());
    QVERIFY(!f.form->Timer1.isActive());
}

void tst_Form1::settingsSavedAtStart_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundFile");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("clickSwitch");
    QTest::addColumn<QString>("chosenFile");
    QTest::addColumn<QString>("saved");

    const QString missing;
    QTest::newRow("first run, 3 minutes")
        << missing << missing << 3 << false << QString() << "Time=3\nSound=0\nSoundFile=\n";
    // Choosing a file turns the switch on, so Sound=1 is saved although the run began with the
    // switch off and disabled.
    QTest::newRow("first run, file chosen in the dialog")
        << missing << missing << 1 << false << "/snd/b.wav"
        << "Time=1\nSound=1\nSoundFile=/snd/b.wav\n";
    QTest::newRow("5 minutes with the sound on")
        << "1"
        << "/snd/a.wav" << 5 << false << QString() << "Time=5\nSound=1\nSoundFile=/snd/a.wav\n";
    QTest::newRow("sound switched off before the start")
        << "1"
        << "/snd/a.wav" << 2 << true << QString() << "Time=2\nSound=0\nSoundFile=/snd/a.wav\n";
    QTest::newRow("greyed switch kept as it is")
        << "2"
        << "/snd/a.wav" << 4 << false << QString() << "Time=4\nSound=2\nSoundFile=/snd/a.wav\n";
    QTest::newRow("switch on without a file")
        << "1"
        << "" << 3 << false << QString() << "Time=3\nSound=1\nSoundFile=\n";
    // A cancelled dialog leaves nothing behind, not even the folder it opened on.
    QTest::newRow("first run, dialog cancelled") << missing << missing << 3 << false << ""
                                                 << "Time=3\nSound=0\nSoundFile=\n";
}

void tst_Form1::settingsSavedAtStart()
{
    QFETCH(QString, sound);
    QFETCH(QString, soundFile);
    QFETCH(int, minutes);
    QFETCH(bool, clickSwitch);
    QFETCH(QString, chosenFile);
    QFETCH(QString, saved);

    Fixture f;
    // A null sound stands for a first run: setSound() is not called, so no settings file exists.
    // With a sound, it also writes Time=3.
    if (!sound.isNull())
        f.setSound(sound, soundFile);
    QVERIFY(f.open());
    // The key codes of the digits follow one another, so Key_0 + 5 is Key_5.
    f.press(Qt::Key(Qt::Key_0 + minutes));
    if (clickSwitch)
        QTest::mouseClick(f.chkSound(), Qt::LeftButton);
    // Null means that the dialog is not opened; an empty text opens it and cancels.
    if (!chosenFile.isNull()) {
        f.dialogAnswer = chosenFile;
        QTest::mouseClick(f.control<QPushButton>("Command3"), Qt::LeftButton);
    }
    // The clock moves after the window has opened, so the StartTime checked below can only have
    // been read at the click.
    f.time.now = Noon + 7;
    QTest::mouseClick(f.control<QPushButton>("Command1"), Qt::LeftButton);

    QCOMPARE(f.module.StartTime, Noon + 7);
    QCOMPARE(int(f.module.ChosenMinutes), minutes);
    QCOMPARE(f.settingsText(), Header + saved);
}

// The counts of previews are running totals. For the greyed switch 1, 1, 2 means that the first
// click played, the second switched off in silence and the third played again.
void tst_Form1::soundSwitchClicks_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QList<int>>("plays");

    // The state and the number of previews played after each click.
    QTest::newRow("off, on, off") << "0" << QList<int>({Qt::Checked, Qt::Unchecked})
                                  << QList<int>({1, 1});
    QTest::newRow("on, off, on") << "1" << QList<int>({Qt::Unchecked, Qt::Checked})
                                 << QList<int>({0, 1});
    QTest::newRow("greyed, on, off, on")
        << "2" << QList<int>({Qt::Checked, Qt::Unchecked, Qt::Checked}) << QList<int>({1, 1, 2});
}

void tst_Form1::soundSwitchClicks()
{
    QFETCH(QString, sound);
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, plays);

    Fixture f;
    f.setSound(sound, QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    for (int i = 0; i < states.size(); ++i) {
        QTest::mouseClick(f.chkSound(), Qt::LeftButton);
        // A greyed switch goes to on at its first click and from then on only between on and off:
        // grey comes from the settings file, not from clicking.
        QCOMPARE(int(f.chkSound()->checkState()), states.at(i));
        QCOMPARE(f.played(), times(plays.at(i), "/snd/a.wav"));
    }
}

void tst_Form1::soundDialog_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundFile");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("startFolder");
    QTest::addColumn<QString>("soundPath");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("plays");

    // <tmp> is a folder of the test's own; the dialog opens on a file there, selected.
    const QString missing;
    const QString old = QStringLiteral("<tmp>/音/old.wav");
    const QString chosen = QStringLiteral("<tmp>/音/new.wav");
    const QString gone = QStringLiteral("<tmp>/消えた/old.wav");
    const int off = Qt::Unchecked, on = Qt::Checked;
    QTest::newRow("cancel without a file") << missing << missing << ""
                                           << "/opt/yugepot/media"
                                           << "" << off << false << 0;
    // The dialog is handed the old file itself, not only its folder, which lets it open with that
    // file named.
    QTest::newRow("cancel with a file") << "1" << old << "" << old << old << on << true << 0;
    QTest::newRow("cancel with the switch off")
        << "0" << old << "" << old << old << off << true << 0;
    // Cancelling keeps the old path even though its folder no longer exists; only the place where
    // the dialog opens falls back to the media folder.
    QTest::newRow("cancel with a file whose folder is gone")
        << "1" << gone << ""
        << "/opt/yugepot/media" << gone << on << true << 0;
    // Turning the switch on plays the preview once, the chosen file then plays again.
    QTest::newRow("choose while disabled and off")
        << missing << missing << chosen << "/opt/yugepot/media" << chosen << on << true << 2;
    // The switch was on all along, so enabling it is no change of state and plays no preview; only
    // the chosen file is heard.
    QTest::newRow("choose while disabled but on")
        << "1"
        << "" << chosen << "/opt/yugepot/media" << chosen << on << true << 1;
    QTest::newRow("choose while on") << "1" << old << chosen << old << chosen << on << true << 1;
    QTest::newRow("choose while off") << "0" << old << chosen << old << chosen << on << true << 2;
    QTest::newRow("choose while greyed")
        << "2" << old << chosen << old << chosen << on << true << 2;
    QTest::newRow("choose after the folder is gone")
        << "1" << gone << chosen << "/opt/yugepot/media" << chosen << on << true << 1;
}

void tst_Form1::soundDialog()
{
    QFETCH(QString, sound);
    QFETCH(QString, soundFile);
    QFETCH(QString, answer);
    QFETCH(QString, startFolder);
    QFETCH(QString, soundPath);
    QFETCH(int, state);
    QFETCH(bool, enabled);
    QFETCH(int, plays);

    Fixture f;
    // Only the folder is made, not old.wav in it. The rows that open on the old file thus show
    // that its folder has to exist, not the file.
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("音")));
    for (QString *text : {&soundFile, &answer, &startFolder, &soundPath})
        text->replace(QLatin1String("<tmp>"), f.dir.path());
    if (!sound.isNull())
        f.setSound(sound, soundFile);
    QVERIFY(f.open());
    f.dialogAnswer = answer;

    QTest::mouseClick(f.control<QPushButton>("Command3"), Qt::LeftButton);

    QCOMPARE(f.dialogs, 1);
    QCOMPARE(f.dialogParent, f.form.data());
    QCOMPARE(f.dialogCaption, QStringLiteral("音の設定"));
    QCOMPARE(f.dialogFolder, startFolder);
    QCOMPARE(f.dialogFilter, QStringLiteral("ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav) (*.wav)"));
    QCOMPARE(QString::fromStdString(f.module.SoundPath), soundPath);
    QCOMPARE(int(f.chkSound()->checkState()), state);
    QCOMPARE(f.chkSound()->isEnabled(), enabled);
    // All sounds must be the file that is set at the end. Where two are expected, the preview from
    // switching on already plays the new file, so the path has to be stored before the switch is
    // turned.
    QCOMPARE(f.played(), times(plays, soundPath.toStdString()));
}

void tst_Form1::realSoundDialog_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("answer");

    // <tmp> is a folder of the test's own, with 音/old.wav in it.
    QTest::newRow("on a file, taken") << "<tmp>/音/old.wav"
                                      << "<tmp>/音"
                                      << "old.wav" << true << "<tmp>/音/old.wav";
    QTest::newRow("on a file, cancelled") << "<tmp>/音/old.wav"
                                          << "<tmp>/音"
                                          << "old.wav" << false << "";
    // The folder is still there, so the dialog opens in it and keeps the name of the lost file in
    // the field.
    QTest::newRow("on a file that is gone") << "<tmp>/音/gone.wav"
                                            << "<tmp>/音"
                                            << "gone.wav" << false << "";
    QTest::newRow("in a folder") << "<tmp>/音"
                                 << "<tmp>/音"
                                 << "" << false << "";
}

// The dialog the program really shows, as the user reads it, with Qt's Japanese texts loaded
// as the program loads them.
void tst_Form1::realSoundDialog()
{
    QFETCH(QString, start);
    QFETCH(QString, folder);
    QFETCH(QString, typedName);
    QFETCH(bool, accept);
    QFETCH(QString, answer);

    // Static, so the translation is installed once for all rows. A second load per row would add
    // nothing.
    static const bool translated = LoadQtTranslation(*qApp);
    QVERIFY2(translated, "Qt's Japanese translations (qt6-translations-l10n) are not installed");

    Fixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("音")));
    for (QString *text : {&start, &folder, &answer})
        text->replace(QLatin1String("<tmp>"), f.dir.path());
    // As large as the chime that comes with the program, whose size ("189.54 KiB") Qt's own
    // column width cut.
    QFile wave(f.dir.filePath(QStringLiteral("音/old.wav")));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    // 194084 / 1024 is 189.535, shown as 189.54 KiB, a text wide enough to try the size column.
    QVERIFY(wave.write(QByteArray(194084, '\0')) == 194084);
    wave.close();
    // Made directly and not through open(), which would replace GetOpenFileName with the recording
    // fake. Here the window's own function has to run.
    Form1 form(f.module, f.time.clock());

    QString title, shownFolder, shownName;
    QStringList filters, texts;
    bool columnsFit = false;
    QTimer look;
    look.setInterval(10);
    // The call further down blocks until the dialog closes, so all looking and clicking happens
    // from this timer, inside the dialog's event loop.
    QObject::connect(&look, &QTimer::timeout, [&] {
        QFileDialog *dialog = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(window); found && found->isVisible())
                dialog = found;
        }
        if (!dialog)
            return;
        // Stopped before the wait below, which runs the event loop: a timer still going would
        // enter this function again on the same dialog.
        look.stop();
        // The detail view's size, type and date show whole once the folder is read.
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        columnsFit = QTest::qWaitFor(
            [view] {
                // Asked anew at each try, as the dialog reads the folder in the background and its
                // model fills over time.
                const QModelIndex folder = view->rootIndex();
                const int rows = view->model()->rowCount(folder);
                for (int row = 0; row < rows; ++row) {
                    // Column 0, the name, is left out; the check is for the columns after it.
                    for (int column = 1; column < view->header()->count(); ++column) {
                        const QModelIndex cell = view->model()->index(row, column, folder);
                        if (view->sizeHintForIndex(cell).width()
                            > view->header()->sectionSize(column))
                            return false;
                    }
                }
                // A folder not read yet has no rows and must not count as fitting. The row "in a
                // folder" finds old.wav as well, so rows do come.
                return rows > 0;
            },
            2000);
        title = dialog->windowTitle();
        shownFolder = dialog->directory().absolutePath();
        shownName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        // Copied out here because the dialog no longer exists once the blocked call has returned.
        for (int i = 0; i < types->count(); ++i)
            filters.append(types->itemText(i));
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            texts.append(dialog->findChild<QLabel *>(QLatin1String(name))->text());
        for (QAbstractButton *button :
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
            texts.append(button->text());
        for (const char *name : {"backButton", "forwardButton", "toParentButton", "newFolderButton",
                 "listModeButton", "detailModeButton"}) {
            auto *button = dialog->findChild<QToolButton *>(QLatin1String(name));
            texts << button->toolTip() << button->accessibleName();
        }
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // Has to come last, as it closes the dialog whose texts were just read.
        buttons->button(accept ? QDialogButtonBox::Open : QDialogButtonBox::Cancel)->click();
    });
    // Timer and rescue start before the blocking call; nothing after it runs until the dialog has
    // closed.
    look.start();
    DialogRescue rescue;
    const QString file = form.GetOpenFileName(
        &form, QStringLiteral("音の設定"), start, QStringLiteral("ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav) (*.wav)"));

    // Set when the five seconds ran out, which means that the timer above did not get the dialog
    // closed.
    QVERIFY(!rescue.used);
    // The dialog leaves nothing behind: the settings file is the only file the program writes.
    QStringList written;
    for (QDirIterator file(
             configHome.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         file.hasNext();)
        written.append(file.next());
    QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1String(", "))));
    // The name typed is checked apart from the answer, so the cancelled rows still show what the
    // dialog opened with.
    QCOMPARE(title, QStringLiteral("音の設定"));
    QCOMPARE(shownFolder, folder);
    QCOMPARE(shownName, typedName);
    QCOMPARE(filters, QStringList {QStringLiteral("ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)")});
    // Three labels, two buttons, and a tool tip and an accessible name for each of six tool
    // buttons: 17 texts. A button added to the box would change the count.
    QCOMPARE(texts.size(), 3 + 2 + 2 * 6);
    // An access key such as "(&O)" may follow the Japanese; an English word may not.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // Two Latin letters in a row count as an English word, so the single letter in "(&O)" passes.
    for (const QString &text : std::as_const(texts)) {
        QVERIFY2(!text.isEmpty(), "a text of the dialog is empty");
        QVERIFY2(!text.contains(word), qPrintable(text));
    }
    QVERIFY(columnsFit);
    QCOMPARE(file, answer);
}

void tst_Form1::kettleTurnsUntilTheStart()
{
    Fixture f;
    QVERIFY(f.open());
    const QVector<QPixmap> frames = colouredFrames(3, 0);
    // Replaced before the first tick, so the first picture shown is frame 0 of these three.
    f.form->imgKettle = frames;
    auto *image = f.control<QLabel>("Image2");
    QVERIFY(image->pixmap().isNull());
    QCOMPARE(f.form->Timer2.interval(), 200);

    // The spy connects after the window did, and Qt calls receivers in that order. When wait()
    // returns, the window has already handled the tick.
    QSignalSpy ticks(&f.form->Timer2, &QTimer::timeout);
    for (int shown : {0, 1, 2, 0, 1}) {
        QVERIFY(ticks.wait());
        QCOMPARE(colourOf(image->pixmap()), colourOf(frames.at(shown)));
        // KettleFrame names the next picture, not the one on show: after frame 2 of 3 it is (2 +
        // 1) % 3 = 0.
        QCOMPARE(int(f.form->KettleFrame), (shown + 1) % 3);
    }

    // Started, the kettle stands still on the picture it showed last.
    QTest::mouseClick(f.control<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(!f.form->Timer2.isActive());
    QCOMPARE(colourOf(image->pixmap()), colourOf(frames.at(1)));
}

void tst_Form1::kettleOpensTheAboutWindow()
{
    Fixture f;
    QVERIFY(f.open());
    QPointer<QDialog> about;
    bool modal = false;
    // The click below blocks in the modal window, so this runs from that window's event loop.
    // Without a Form2 it leaves modal false, and the check afterwards fails.
    QTimer::singleShot(0, this, [&] {
        about = f.form->findChild<Form2 *>();
        if (!about)
            return;
        modal = about->isVisible() && about->isModal();
        about->reject();
    });
    DialogRescue rescue;

    QTest::mouseClick(f.control<QLabel>("Image2"), Qt::LeftButton);

    QVERIFY(!rescue.used);
    QVERIFY(modal);
    // Closing must also destroy the window, or each click on the kettle would leave another one
    // behind.
    QVERIFY(about.isNull());
    QVERIFY(f.form->Timer2.isActive());
}

void tst_Form1::countdownShowsInTitleAndIcon()
{
    Fixture f;
    QVERIFY(f.open());
    const QVector<QPixmap> frames = colouredFrames(6, 20);
    f.form->Image1 = frames;
    // Taken before the start, to show later that starting alone does not change the icon.
    const QColor windowIcon = iconColour(f.form);
    f.press(Qt::Key_1);
    f.press(Qt::Key_Return);

    QVERIFY(f.form->isMinimized());
    QCOMPARE(f.form->Timer1.interval(), 200);
    // Until its first tick the window shows its own icon and name.
    QCOMPARE(f.form->windowTitle(), QStringLiteral("ユゲポット"));
    QCOMPARE(iconColour(f.form), windowIcon);

    struct Tick
    {
        qint64 clock;
        const char *caption;
        int frame;
    };
    // The title follows the clock, the icon follows the ticks. Three ticks at Noon + 59 all read
    // 0:01 while the frame goes on to 4, 5 and then, after six, back to 0.
    const Tick ticks[] = {
        {Noon, "1:00", 0},
        {Noon + 1, "0:59", 1},
        {Noon + 2, "0:58", 2},
        {Noon + 30, "0:30", 3},
        {Noon + 59, "0:01", 4},
        {Noon + 59, "0:01", 5},
        {Noon + 59, "0:01", 0},
    };
    QSignalSpy timeouts(&f.form->Timer1, &QTimer::timeout);
    for (const Tick &tick : ticks) {
        f.time.now = tick.clock;
        QVERIFY(timeouts.wait());
        QCOMPARE(f.form->windowTitle(), QLatin1String(tick.caption));
        QCOMPARE(f.form->windowIconText(), QLatin1String(tick.caption));
        QCOMPARE(iconColour(f.form), colourOf(frames.at(tick.frame)));
        // As with the kettle, the field already points to the frame after the one on show.
        QCOMPARE(int(f.form->IconFrame), (tick.frame + 1) % 6);
    }
    QVERIFY(!f.alarm);

    // Restored, the window keeps counting in its title.
    f.form->showNormal();
    f.time.now = Noon + 60;
    QVERIFY(timeouts.wait());
    // The window is deleted a little after the hand-over, once the event loop runs, so this waits.
    QTRY_VERIFY(f.form.isNull());
    QVERIFY(f.alarm);
}

// Where a taskbar or an icon shows the icon name rather than the title, it reads the same: the
// program's name from the first map, then the time left.
void tst_Form1::iconNameFollowsTheTitle()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(nameOnTheDisplay(f.form, "_NET_WM_NAME"), QStringLiteral("ユゲポット"));
    QCOMPARE(nameOnTheDisplay(f.form, "_NET_WM_ICON_NAME"), QStringLiteral("ユゲポット"));
    // A screen reader reads the title from the window as a frame, whose name it is.
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(f.form.data());
    QVERIFY(frame);
    QCOMPARE(frame->role(), QAccessible::Window);
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("ユゲポット"));

    QSignalSpy timeouts(&f.form->Timer1, &QTimer::timeout);
    f.press(Qt::Key_1);
    f.press(Qt::Key_Return);
    // Before the first tick the window still has its own name. On a loaded machine the first
    // tick may already have come while the name was read.
    const QString before = nameOnTheDisplay(f.form, "_NET_WM_ICON_NAME");
    if (timeouts.isEmpty())
        QCOMPARE(before, QStringLiteral("ユゲポット"));
    // One second into a one-minute countdown, so the next tick has to write 0:59 to both names and
    // to the accessible one.
    f.time.now = Noon + 1;
    QVERIFY(timeouts.wait());
    QCOMPARE(nameOnTheDisplay(f.form, "_NET_WM_NAME"), QStringLiteral("0:59"));
    QCOMPARE(nameOnTheDisplay(f.form, "_NET_WM_ICON_NAME"), QStringLiteral("0:59"));
    QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("0:59"));
}

void tst_Form1::handOff_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundFile");
    QTest::addColumn<qint64>("over");
    QTest::addColumn<bool>("rings");

    // The alarm rings only with the switch fully on and a file set. Greyed does not count as on.
    QTest::newRow("switch on and enabled") << "1"
                                           << "/snd/a.wav" << qint64(0) << true;
    QTest::newRow("switch on but disabled") << "1"
                                            << "" << qint64(0) << false;
    QTest::newRow("switch off") << "0"
                                << "/snd/a.wav" << qint64(0) << false;
    QTest::newRow("switch greyed") << "2"
                                   << "/snd/a.wav" << qint64(0) << false;
    QTest::newRow("late tick, switch on") << "1"
                                          << "/snd/a.wav" << qint64(15) << true;
    // A machine asleep for nine hours sees the end only on waking; the alarm must still come,
    // however far past the end the clock is.
    QTest::newRow("woken after hours") << "0"
                                       << "/snd/a.wav" << qint64(9 * 3600) << false;
}

void tst_Form1::handOff()
{
    QFETCH(QString, sound);
    QFETCH(QString, soundFile);
    QFETCH(qint64, over);
    QFETCH(bool, rings);

    Fixture f;
    f.setSound(sound, soundFile);
    QVERIFY(f.open());
    f.press(Qt::Key_2);
    f.press(Qt::Key_Return);

    // The order: the alarm shows while the main window is still there, then the main window goes.
    bool mainWindowUpAtAlarm = false;
    bool alarmUpWhenMainWindowGoes = false;
    // Serves as context for the connection below and as parent of the filter. It is destroyed
    // before the Fixture, so a window deleted only during cleanup can no longer call into
    // variables of this test.
    auto watcher = std::make_unique<QObject>();
    struct ShowFilter : QObject
    {
        std::function<void()> shown;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                shown();
            return false;
        }
    };
    auto *showFilter = new ShowFilter;
    showFilter->setParent(watcher.get());
    // Runs at the alarm's Show event and notes whether the main window is still visible just then.
    showFilter->shown = [&] { mainWindowUpAtAlarm = !f.form.isNull() && f.form->isVisible(); };
    // The alarm arrives hidden and without a parent. A parent would take it down with the main
    // window. The filter goes on after the adoption and before the alarm is shown, so it cannot
    // miss the Show event.
    f.form->AdoptAlarm = [&](std::unique_ptr<Form3> shown) {
        QVERIFY(!shown->isVisible());
        QVERIFY(!shown->parent());
        f.adopt(std::move(shown));
        f.alarm->installEventFilter(showFilter);
    };
    connect(f.form, &QObject::destroyed, watcher.get(),
        [&] { alarmUpWhenMainWindowGoes = f.alarm && f.alarm->isVisible(); });

    // Two minutes are 120 seconds; over adds how late the tick comes.
    f.time.now = Noon + 120 + over;
    QSignalSpy timeouts(&f.form->Timer1, &QTimer::timeout);
    QVERIFY(timeouts.wait());

    QVERIFY(f.alarm);
    QVERIFY(f.alarm->isVisible());
    QVERIFY(f.alarm->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(mainWindowUpAtAlarm);
    // The window still exists here, though hidden: its deletion waits for the event loop. That
    // leaves room to compare its last title with the time the module reports.
    QCOMPARE(f.form->windowTitle(),
        QString::fromStdString(
            MainModule::DisplayText(f.module.RemainingSeconds(f.time.clock()()))));
    QVERIFY(!f.form->isVisible());
    QVERIFY(!f.form->Timer1.isActive());
    QTRY_VERIFY(f.form.isNull());
    QVERIFY(alarmUpWhenMainWindowGoes);
    QCOMPARE(f.played(), times(rings ? 1 : 0, "/snd/a.wav"));
    // Only the alarm's OK ends the program.
    QCOMPARE(f.ended, 0);
    f.alarm->removeEventFilter(showFilter);
}

void tst_Form1::timeRunsOutWithADialogOpen_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("answer");

    QTest::newRow("about window") << "about" << QString();
    QTest::newRow("sound dialog, cancelled") << "sound" << QString();
    // The answer comes back after the time has run out, so it must not replace the sound the
    // countdown was started with.
    QTest::newRow("sound dialog, a file chosen at the last moment") << "sound"
                                                                    << "/snd/new.wav";
}

void tst_Form1::timeRunsOutWithADialogOpen()
{
    QFETCH(QString, open);
    QFETCH(QString, answer);

    Fixture f;
    f.setSound(QStringLiteral("1"), QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    f.press(Qt::Key_1);
    f.press(Qt::Key_Return);
    f.form->showNormal();
    // The time is up before the dialog opens, so the next tick, which comes inside the dialog's
    // loop, has to close the dialog.
    f.time.now = Noon + 60;

    bool rejected = false;
    f.form->GetOpenFileName
        = [&](QWidget *parent, const QString &, const QString &, const QString &) {
              // A dialog of the window, on the stack, as the static file dialog makes it.
              QDialog dialog(parent);
              // Nobody clicks here, so a rejected result means that the window itself closed the
              // dialog. The answer is returned all the same, as if the user had chosen just
              // before.
              rejected = dialog.exec() == QDialog::Rejected;
              return answer;
          };
    // The dialog closes first, then the alarm comes.
    int hides = 0;
    bool alarmBeforeDialogClosed = false;
    DialogHides watch([&] {
        ++hides;
        // Once true it stays true, so a later hide cannot cover up an alarm that came too early.
        alarmBeforeDialogClosed = alarmBeforeDialogClosed || f.alarm;
    });
    DialogRescue rescue;
    // Either click blocks until its dialog is gone; the checks below it run after the hand-over.
    if (open == "about")
        QTest::mouseClick(f.control<QLabel>("Image2"), Qt::LeftButton);
    else
        QTest::mouseClick(f.control<QPushButton>("Command3"), Qt::LeftButton);

    QVERIFY(!rescue.used);
    QVERIFY(hides >= 1);
    QVERIFY(!alarmBeforeDialogClosed);
    QVERIFY(f.alarm);
    QVERIFY(f.alarm->isVisible());
    QVERIFY(rejected || open == "about");
    // No dialog may be left on the screen beside the alarm.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QDialog *>(window) || !window->isVisible());
    QTRY_VERIFY(f.form.isNull());
    QCOMPARE(f.module.SoundPath, std::string("/snd/a.wav"));
    // The alarm rang once, with the old file: the late choice was neither stored nor previewed.
    QCOMPARE(f.played(), times(1, "/snd/a.wav"));
}

void tst_Form1::startingAgainRestartsTheCountdown()
{
    Fixture f;
    QVERIFY(f.open());
    f.press(Qt::Key_5);
    f.press(Qt::Key_Return);
    QSignalSpy timeouts(&f.form->Timer1, &QTimer::timeout);
    // Two ticks with the clock standing still: the title stays at 5:00 while the steam moves to
    // frame 2.
    QVERIFY(timeouts.wait());
    QVERIFY(timeouts.wait());
    QCOMPARE(f.form->windowTitle(), QStringLiteral("5:00"));
    QCOMPARE(int(f.form->IconFrame), 2);

    // Starting minimised the window, so it has to be brought back and made active before it can
    // take keys.
    f.form->showNormal();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
    f.time.now = Noon + 100;
    f.press(Qt::Key_2);
    f.press(Qt::Key_Return);

    QVERIFY(f.form->isMinimized());
    // The second start replaces the first: time, minutes and settings are all taken anew, and
    // nothing of the five minutes remains.
    QCOMPARE(f.module.StartTime, Noon + 100);
    QCOMPARE(int(f.module.ChosenMinutes), 2);
    QCOMPARE(f.settingsText(), Header + "Time=2\nSound=0\nSoundFile=\n");
    QVERIFY(!f.form->Timer2.isActive());
    f.time.now = Noon + 101;
    QVERIFY(timeouts.wait());
    // Two minutes from Noon + 100, one second gone. Counted from the first start it would read
    // differently.
    QCOMPARE(f.form->windowTitle(), QStringLiteral("1:59"));
    // The steam goes on from where it was.
    QCOMPARE(int(f.form->IconFrame), 3);
}

void tst_Form1::startingAgainAfterALostKeyRelease_data()
{
    // How long the window stays minimised after the first Enter, before it is brought back.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<int>("startKey");
    QTest::newRow("Enter held 50 ms") << 50 << int(Qt::Key_Return);
    QTest::newRow("Enter held 300 ms") << 300 << int(Qt::Key_Return);
    QTest::newRow("keypad Enter held 300 ms") << 300 << int(Qt::Key_Enter);
}

void tst_Form1::startingAgainAfterALostKeyRelease()
{
    QFETCH(int, heldMs);
    QFETCH(int, startKey);
    // Key events from the display all come from one place of the event loop, so each is made
    // where the one before it was; these are too.
    alignas(QKeyEvent) unsigned char place[sizeof(QKeyEvent)];
    // Builds each event at the same address. A window that recognised an event by its address
    // would take the second Enter for the first one, still held, and ignore it.
    auto pressKey = [&place](QWidget *window, Qt::Key key, const QString &text,
                        QEvent::Type type = QEvent::KeyPress) {
        // sendEvent() delivers straight to the object it is given, so the focused widget has to be
        // found here, as Qt would do for a real key.
        QWidget *target = window->focusWidget() ? window->focusWidget() : window;
        auto *event = new (place) QKeyEvent(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, event);
        // An object made in given storage has to be destroyed by hand. That is allowed here
        // because sendEvent() returns only after the event was handled, and it frees the place for
        // the next one.
        event->~QKeyEvent();
    };

    Fixture f;
    QVERIFY(f.open());
    // The window minimises under the held key, so its release goes elsewhere and never comes.
    pressKey(f.form, Qt::Key(startKey), QStringLiteral("\r"));
    QVERIFY(f.form->isMinimized());
    // The default of 3 minutes, so the 5 expected after the second start proves that this start
    // took effect.
    QCOMPARE(int(f.module.ChosenMinutes), 3);
    QTest::qWait(heldMs);

    f.form->showNormal();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
    f.time.now = Noon + 60;
    pressKey(f.form, Qt::Key_5, QStringLiteral("5"));
    pressKey(f.form, Qt::Key_5, QStringLiteral("5"), QEvent::KeyRelease);
    QVERIFY(f.option(5)->isChecked());
    // A new press although no release of the first Enter was ever seen; it has to start the
    // countdown again.
    pressKey(f.form, Qt::Key_Return, QStringLiteral("\r"));

    QVERIFY(f.form->isMinimized());
    QCOMPARE(int(f.module.ChosenMinutes), 5);
    QCOMPARE(f.module.StartTime, Noon + 60);
    QCOMPARE(f.settingsText(), Header + "Time=5\nSound=0\nSoundFile=\n");
    QSignalSpy timeouts(&f.form->Timer1, &QTimer::timeout);
    QVERIFY(timeouts.wait());
    QCOMPARE(f.form->windowTitle(), QStringLiteral("5:00"));
}

// The time is up at the first tick that sees it, never between two ticks: that tick steps the
// steam and writes 0:00 as every tick does, and only then shows the alarm.
void tst_Form1::timeIsUpAtATick()
{
    Fixture f;
    f.setSound(QStringLiteral("1"), QStringLiteral("/snd/a.wav"));
    QVERIFY(f.open());
    const QVector<QPixmap> frames = colouredFrames(6, 20);
    f.form->Image1 = frames;
    // 50 ms before the next whole second.
    f.time.nanoseconds = 950000000;
    f.press(Qt::Key_1);
    f.press(Qt::Key_Return);
    QCOMPARE(f.form->Timer1.timerType(), Qt::PreciseTimer);
    QSignalSpy ticks(&f.form->Timer1, &QTimer::timeout);

    // The clock reads Noon + 59.95, which counts as second 59 and leaves 0:01.
    f.time.now = Noon + 59;
    QVERIFY(ticks.wait());
    QCOMPARE(f.form->windowTitle(), QStringLiteral("0:01"));
    // The frame the next tick will show, so the icon at the alarm is compared with this one, and
    // the field must then be one further.
    const int frame = f.form->IconFrame;

    // The clock passes the second between two ticks.
    f.time.now = Noon + 60;
    // One millisecond past the second. Started at 0.95, the countdown has really lasted 59.051
    // seconds, but it is measured in whole seconds, and 60 of those have passed.
    f.time.nanoseconds = 1000000;
    // No count of ticks can be -1, so it stays as a sign that the alarm was never handed over.
    qsizetype ticksAtAlarm = -1;
    QString titleAtAlarm, iconTextAtAlarm;
    QColor iconAtAlarm;
    // Notes what the window shows at the moment of the hand-over, since the window is gone soon
    // afterwards.
    f.form->AdoptAlarm = [&](std::unique_ptr<Form3> shown) {
        ticksAtAlarm = ticks.count();
        titleAtAlarm = f.form->windowTitle();
        iconTextAtAlarm = f.form->windowIconText();
        iconAtAlarm = iconColour(f.form);
        f.adopt(std::move(shown));
    };
    const qsizetype ticksBefore = ticks.count();
    QVERIFY(ticks.wait());

    // Handed over inside that tick: the handler ran before the spy heard the tick.
    QCOMPARE(ticksAtAlarm, ticksBefore);
    QCOMPARE(ticks.count(), ticksBefore + 1);
    // The tick writes 0:00 before it hands over; in the other order the title would still read
    // 0:01 here.
    QCOMPARE(titleAtAlarm, QStringLiteral("0:00"));
    QCOMPARE(iconTextAtAlarm, QStringLiteral("0:00"));
    QCOMPARE(iconAtAlarm, colourOf(frames.at(frame)));
    QCOMPARE(int(f.form->IconFrame), (frame + 1) % 6);
    QVERIFY(f.alarm);
    QVERIFY(f.alarm->isVisible());
    QVERIFY(!f.form->Timer1.isActive());
    QTRY_VERIFY(f.form.isNull());
    // One alarm, rung once.
    QCOMPARE(f.played(), times(1, "/snd/a.wav"));
}

// A one-minute countdown driven by the main window on a clock the test moves: only changes are
// sent, the alarm calls for attention, and the end takes everything back.
void tst_Form1::countdownOnTheLauncher()
{
    LauncherBus bus;
    QVERIFY(bus.start(this, SLOT(recordLauncherUpdate(QDBusMessage))));
    // The list belongs to the test object, not to this function, and the checks below count from
    // an empty one.
    launcherUpdates.clear();
    QList<QDBusMessage> &updates = launcherUpdates;
    const auto propertiesOf = LauncherBus::propertiesOf;
    const auto shownAt = LauncherBus::shownAt;
    QTemporaryDir settings;
    FakePlayer player;
    FakeFolder data {"/opt/yugepot"};
    FakeClock time {12 * 3600};
    SettingsFileStorage storage(settings.filePath(QStringLiteral("YugePot.ini")).toStdString());
    MainModule module(storage, player, data);
    // Held by a pointer so that it can be ended in the middle of the test, to see what it sends
    // when it goes.
    auto launcher = std::make_unique<LauncherEntry>(LauncherBus::DesktopFileId, bus.address());
    // The entry reaches the bus in its own time; starting before it is connected could lose the
    // first update.
    QCOMPARE(launcher->waitForBus(60000), LauncherEntry::Bus::Connected);
    std::unique_ptr<Form3> alarm;
    QPointer<Form1> form = new Form1(module, time.clock());
    // A plain pointer: the entry stays owned by this test. It is set before the countdown starts,
    // so that the first update is sent too.
    form->Launcher = launcher.get();
    form->EndProgram = [] {};
    form->AdoptAlarm = [&alarm](std::unique_ptr<Form3> shown) {
        shown->EndProgram = [] {};
        alarm = std::move(shown);
    };
    form->show();
    form->findChild<QRadioButton *>(QStringLiteral("Option1"))->setChecked(true);
    QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);

    QTRY_COMPARE(updates.size(), 1);
    QCOMPARE(propertiesOf(updates.at(0)),
        QVariantMap({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), true},
            {QStringLiteral("count"), qint64(1)}, {QStringLiteral("count-visible"), true},
            {QStringLiteral("urgent"), false}}));

    // A dock that starts now asks for what is shown.
    QDBusMessage query = QDBusMessage::createMethodCall(updates.at(0).service(),
        QStringLiteral("/io/github/yugepot/YugePot/LauncherEntry"), LauncherBus::Interface,
        QStringLiteral("Query"));
    // Asked without blocking, for this thread to go on recording.
    const QDBusPendingCall pending = bus.recorder().asyncCall(query);
    // Waits by running the event loop, in which the entry can answer the query and updates can
    // still be recorded.
    QTRY_VERIFY(pending.isFinished());
    const QDBusMessage answer = pending.reply();
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(answer.arguments().value(0).toString(), LauncherBus::AppUri);
    // The answer has the shape of an update, the program's address and then the properties. Here
    // it must equal the first update, so a dock that starts late shows the same as one that was
    // there.
    QCOMPARE(propertiesOf(answer), propertiesOf(updates.at(0)));

    // Ticks that change nothing send nothing: the next update is the next second's.
    const qint16 frame = form->IconFrame;
    // Waits until the icon has moved on by at least two frames, so at least two ticks have passed
    // with the clock standing still.
    QTRY_VERIFY(form->IconFrame != frame && form->IconFrame != (frame + 1) % 6);
    for (const int second : {1, 30, 59}) {
        const int sent = updates.size();
        time.now = 12 * 3600 + second;
        // Exactly one more than before the clock moved. An update sent by the idle ticks above
        // would already have upset the count.
        QTRY_COMPARE(updates.size(), sent + 1);
    }
    // Only the changed property is sent. One of 60 seconds is 0.016, cut to 0.01, and 59 of 60
    // give 0.98, while the minutes left stay at 1 throughout and are not repeated.
    QCOMPARE(propertiesOf(updates.at(1)), QVariantMap({{QStringLiteral("progress"), 0.01}}));
    QCOMPARE(propertiesOf(updates.at(2)), QVariantMap({{QStringLiteral("progress"), 0.5}}));
    QCOMPARE(propertiesOf(updates.at(3)), QVariantMap({{QStringLiteral("progress"), 0.98}}));

    time.now = 12 * 3600 + 60;
    QTRY_VERIFY(alarm);
    // One update at the start, three while counting, and two at the end: the last tick's and the
    // alarm's.
    QTRY_COMPARE(updates.size(), 6);
    QCOMPARE(propertiesOf(updates.at(4)), shownAt(1.0, 0));
    // At the alarm no minutes are left to count: the badge goes, the bar stays full.
    QCOMPARE(propertiesOf(updates.at(5)),
        QVariantMap({{QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), true}}));

    // The program ends after the alarm is acknowledged, and the launcher goes with it.
    alarm.reset();
    // Ending the entry sends the last update, which hides bar and badge and drops the call for
    // attention.
    launcher.reset();
    QTRY_COMPARE(updates.size(), 7);
    QCOMPARE(propertiesOf(updates.at(6)),
        QVariantMap({{QStringLiteral("progress-visible"), false},
            {QStringLiteral("count-visible"), false}, {QStringLiteral("urgent"), false}}));
    // Docks tell programs apart by this address, so it has to be in each update, also in those
    // that carry a single property.
    for (const QDBusMessage &update : std::as_const(updates))
        QCOMPARE(update.arguments().value(0).toString(), LauncherBus::AppUri);
    // Does nothing when the window has already deleted itself after the alarm, as the pointer is
    // null then.
    delete form;
}

QTEST_MAIN(tst_Form1)
#include "tst_Form1.moc"
