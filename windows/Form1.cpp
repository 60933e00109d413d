#include "Form1.h"

#include "Form2.h"
#include "Form3.h"
#include "FormsRuntime.h"
#include "KeyPreview.h"
#include "LauncherEntry.h"
#include "Pictures.h"
#include "SessionBusGuard.h"
#include "SettingsSaver.h"
#include "WindowHints.h"

#include "ui_Form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QWindow>

#include <string>

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Qt's file dialog keeps its history, sidebar and column widths in QtProject.conf among the
// user's settings and writes that file whenever a dialog goes away; no option turns this off.
// The program's own settings file is the only file it writes, so Qt's user settings are sent to
// a place that can be neither read nor made (a path below a device file), and each dialog starts
// from Qt's defaults. The program itself has no other use for Qt's settings.
void keepQtSettingsUnwritten()
{
    static const bool sent = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    Q_UNUSED(sent);
}

// Qt sizes the detail view's size, type and date columns for short English texts, which clips
// them in Japanese ("189…KiB", "WA…ィオ") and with a larger font; they take the width of what they
// show, and the name the room that is left.
void fitDetailColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

QString askForExistingFile(
    QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    keepQtSettingsUnwritten();
    // A file opens in its folder, selected. A folder that is not there would be taken for a
    // file name to fill in.
    const QFileInfo startInfo(start);
    const bool startsOnFile = !startInfo.isDir() && startInfo.dir().exists();
    const QString folder = startsOnFile ? startInfo.absolutePath()
        : startInfo.isDir()             ? start
                                        : QString();
    // Made on the heap and watched: when the time runs out the main window rejects its open
    // dialogs before it goes, and a dialog on the stack must not be deleted under its own exec().
    QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, folder, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The filter's description already shows its pattern.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    fitDetailColumns(dialog);
    if (startsOnFile)
        dialog->selectFile(startInfo.fileName());
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return QString();
    const QString file = chosen ? dialog->selectedFiles().value(0) : QString();
    delete dialog;
    return file;
}

} // namespace

Form1::Form1(MainModule &module, Clock clock, QWidget *parent)
    : QWidget(parent)
    , GetOpenFileName(askForExistingFile)
    , EndProgram([] { QCoreApplication::exit(0); })
    , ui(std::make_unique<Ui::Form1>())
    , module(module)
    , clock(std::move(clock))
{
    ui->setupUi(this);
    // Some taskbars and icon boxes show the icon name instead of the title; it follows the title
    // from the first map, as it does during the countdown.
    setWindowIconText(windowTitle());
    // A fixed window that closes but has no minimise or maximise button; it still minimises
    // itself at a start and stays in the taskbar, where its title and icon count down.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    WindowHints::AllowMinimise(this);
    // A frame to a screen reader, as a top-level window is: its title is read out on request,
    // the remaining time during a countdown.
    FormsRuntime::SetAccessibleRole(this, QAccessible::Window);
    FormsRuntime::ScaleToFont(this);

    Picture = Pictures::picture(QStringLiteral("strip"));
    setWindowIcon(
        Pictures::icon(Pictures::picture(QStringLiteral("icon")), Pictures::WindowIconSize));
    imgKettle = Pictures::frames(QStringLiteral("kettle"));
    Image1 = Pictures::frames(QStringLiteral("steam"));

    new KeyPreview(
        this, [this](int code) { return Form_KeyPress(code); }, ui->Command1, ui->Command2);
    ui->Image2->installEventFilter(this);

    connect(ui->Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(ui->Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    // The state change also comes when code sets the value, which is when the preview should
    // play too.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    connect(ui->chkSound, &QCheckBox::checkStateChanged, this, &Form1::chkSound_Click);
#else
    connect(ui->chkSound, &QCheckBox::stateChanged, this, &Form1::chkSound_Click);
#endif
    connect(&Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &Form1::Timer2_Timer);
    // The time is up at the first tick after its second: ticks that drift would let the alarm
    // come later than one tick after it.
    Timer1.setTimerType(Qt::PreciseTimer);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::Form_Load()
{
    // On the monitor the user works on, where the pointer is.
    FormsRuntime::CentreOnScreen(this, FormsRuntime::PointerScreen());
    Timer2.start(FormsRuntime::TickInterval);

    // Applied in the order of the keys: the time, the sound switch, then the file.
    const Settings settings = module.LoadSettings();
    option(settings.MinutesOrDefault())->setChecked(true);
    setChkSoundValue(int(settings.Sound));
    module.SoundPath = settings.SoundFile;
    updateControls();

    for (int minutes = 1; minutes <= 5; ++minutes) {
        if (option(minutes)->isChecked())
            option(minutes)->setFocus();
    }
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Measuring the captions is the first use of their fonts, which takes a while; it waits
    // until the window is on the screen and is done just before its first paint, so nothing
    // is ever drawn clipped.
    if (!captionsFitted && windowHandle())
        windowHandle()->installEventFilter(this);
}

void Form1::fitCaptions()
{
    // Styles differ in the room a check mark takes; where a caption still would not fit, the
    // control grows to the right as far as its margin on the left allows.
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        if (qobject_cast<QPushButton *>(button))
            continue;
        const int room = button->parentWidget()->width() - 2 * button->x();
        const int wanted = qMin(button->sizeHint().width(), room);
        if (wanted > button->width())
            button->resize(wanted, button->height());
    }
}

void Form1::updateControls()
{
    // Without a sound file there is nothing to switch on.
    ui->chkSound->setEnabled(!module.SoundPath.empty());
}

bool Form1::Form_KeyPress(int characterCode)
{
    if (characterCode < '1' || characterCode > '5')
        return false;
    QRadioButton *chosen = option(characterCode - '0');
    chosen->setChecked(true);
    chosen->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void Form1::Command1_Click()
{
    int choice = 0;
    for (int minutes = 1; minutes <= 5; ++minutes) {
        if (option(minutes)->isChecked())
            choice = minutes;
    }
    module.StartCountdown(choice, clock());
    // The frames are scaled here once rather than five times a second. The taskbar is sent
    // only the sizes panels draw (twice as many pixels for a high-density screen); the tray
    // draws its own size from the whole set.
    QVector<QIcon> steamIcons;
    for (const QPixmap &frame : std::as_const(Image1))
        steamIcons.append(Pictures::icon(frame, Pictures::WindowIconSize));
    const QVector<int> taskbarSizes
        = devicePixelRatioF() >= 1.5 ? QVector<int> {16, 32, 64} : QVector<int> {16, 32};
    taskbar = std::make_unique<TaskbarEntry>(this, steamIcons, taskbarSizes);
    showMinimized();
    Timer2.stop();
    Timer1.start(FormsRuntime::TickInterval);
    showCountdownInTray();
    if (Launcher)
        Launcher->showCountdown(module.TotalSeconds, module.RemainingSeconds(clock()));

    Settings saved;
    saved.Minutes = module.ChosenMinutes;
    saved.Sound = Settings::SoundSwitch(chkSoundValue());
    saved.SoundFile = module.SoundPath;
    if (Saver)
        Saver->save(saved);
    else
        module.SaveSettings(saved);
}

void Form1::Command2_Click()
{
    close();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    Timer1.stop();
    Timer2.stop();
    if (Launcher)
        Launcher->clear();
    EndProgram();
}

void Form1::Command3_Click()
{
    // The dialog opens on the chosen file; before there is one, or once its folder is gone,
    // among the sounds that come with the program.
    const QString soundPath = fromStd(module.SoundPath);
    const QString start = !soundPath.isEmpty() && QFileInfo(soundPath).dir().exists()
        ? soundPath
        : fromStd(module.WindowsDirectory()) + QStringLiteral("/media");
    enterModal();
    const QString file = GetOpenFileName(
        this, QStringLiteral("音の設定"), start, QStringLiteral("ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav) (*.wav)"));
    leaveModal();
    // The time ran out while the dialog was open: the alarm has taken over, the choice is moot.
    if (handedOff || file.isEmpty())
        return;

    module.SoundPath = file.toStdString();
    setChkSoundValue(1);
    updateControls();
    module.PlayAlarmSound();
}

void Form1::chkSound_Click()
{
    // Once the user has clicked the greyed box it is an ordinary two-state switch again.
    if (ui->chkSound->checkState() != Qt::PartiallyChecked)
        ui->chkSound->setTristate(false);
    if (chkSoundValue() == 1)
        module.PlayAlarmSound();
}

void Form1::Image2_Click()
{
    Form2 about(Image1, this);
    enterModal();
    about.exec();
    leaveModal();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && !captionsFitted) {
        captionsFitted = true;
        watched->removeEventFilter(this);
        fitCaptions();
        return false;
    }
    if (watched == ui->Image2 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && ui->Image2->rect().contains(mouse->position().toPoint())) {
            Image2_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::paintEvent(QPaintEvent *)
{
    // The strip sits once in the top-left corner, at its own size; the frame leaves it showing.
    QPainter painter(this);
    painter.drawPixmap(0, 0, Pictures::forScreen(Picture, devicePixelRatioF()));
}

void Form1::Timer2_Timer()
{
    ui->Image2->setPixmap(Pictures::forScreen(imgKettle.at(KettleFrame), devicePixelRatioF()));
    KettleFrame = KettleFrame + 1 < imgKettle.size() ? KettleFrame + 1 : 0;
}

void Form1::Timer1_Timer()
{
    const std::int16_t remaining = module.RemainingSeconds(clock());
    const int frame = IconFrame;
    IconFrame = IconFrame + 1 < Image1.size() ? IconFrame + 1 : 0;
    const QString text = fromStd(MainModule::DisplayText(remaining));
    // Sent at once: every frame should reach the panel in its turn. The tray, where there is
    // one, shows the text as it changes and steps its steam more slowly.
    taskbar->show(frame, text);
    if (Launcher)
        Launcher->showCountdown(module.TotalSeconds, remaining);
    if (MainModule::TimeIsUp(remaining))
        HandOff();
}

void Form1::HandOff()
{
    Timer1.stop();
    // The alarm replaces this window, so nothing of it may stay open: the about window and
    // the sound dialog are closed as if cancelled.
    for (QDialog *dialog : findChildren<QDialog *>()) {
        if (dialog->isVisible())
            dialog->reject();
    }

    const bool playSound = ui->chkSound->checkState() == Qt::Checked && ui->chkSound->isEnabled();
    auto alarm = std::make_unique<Form3>(module, playSound);
    Form3 *shown = alarm.get();
    if (AdoptAlarm) {
        AdoptAlarm(std::move(alarm));
    } else {
        shown->setAttribute(Qt::WA_DeleteOnClose);
        alarm.release();
    }
    shown->showAbove();
    if (Launcher)
        Launcher->showAlarm();

    handedOff = true;
    if (tray)
        tray->hide();
    hide();
    // A dialog's exec() still on the stack returns first; the window goes after it.
    if (modalDepth == 0)
        deleteLater();
}

void Form1::enterModal()
{
    ++modalDepth;
}

void Form1::leaveModal()
{
    if (--modalDepth == 0 && handedOff)
        deleteLater();
}

void Form1::showCountdownInTray()
{
    // Qt looks for a tray on the session bus, and puts its icon there, waiting on this thread
    // for each answer: a bus that has stopped answering since the start would keep the
    // countdown from the taskbar for most of a minute. The countdown goes without the tray then.
    if (!tray) {
        if ((BusGuard && !BusGuard->answers()) || !QSystemTrayIcon::isSystemTrayAvailable())
            return;
        tray = new QSystemTrayIcon(windowIcon(), this);
        tray->setToolTip(windowTitle());
        connect(tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
                    return;
                showNormal();
                raise();
                activateWindow();
            });
    }
    tray->show();
    // The steam frames are in the desktop's icon theme too, named after the desktop file, as
    // the program's icon is.
    QStringList themedNames;
    const QString desktopFile = QGuiApplication::desktopFileName();
    for (int frame = 0; frame < Image1.size() && !desktopFile.isEmpty(); ++frame)
        themedNames.append(desktopFile + QStringLiteral("-steam%1").arg(frame));
    taskbar->showInTray(tray, themedNames);
}

QRadioButton *Form1::option(int minutes) const
{
    QRadioButton *const options[]
        = {ui->Option1, ui->Option2, ui->Option3, ui->Option4, ui->Option5};
    return options[minutes - 1];
}

int Form1::chkSoundValue() const
{
    switch (ui->chkSound->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void Form1::setChkSoundValue(int value)
{
    // 2 is the greyed third state, which counts as neither on nor off and plays nothing.
    ui->chkSound->setCheckState(value == 1 ? Qt::Checked
            : value == 2                   ? Qt::PartiallyChecked
                                           : Qt::Unchecked);
}
