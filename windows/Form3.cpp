#include "Form3.h"

#include "FormsRuntime.h"
#include "KeyPreview.h"
#include "Pictures.h"
#include "WindowHints.h"

#include "ui_Form3.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

Form3::Form3(MainModule &module, bool playSound, QWidget *parent)
    : QWidget(parent)
    , EndProgram([] { QCoreApplication::exit(0); })
    , ui(std::make_unique<Ui::Form3>())
    , module(module)
{
    ui->setupUi(this);
    // A fixed dialog frame without maximise and minimise buttons, kept above the other windows
    // and shown without being activated, so that typing elsewhere goes on undisturbed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    stacking = new WindowHints::AboveWithoutFocus(this);
    // It never becomes the active window, and must not look disabled for it.
    FormsRuntime::DrawAsActive(this);
    setWindowIcon(
        Pictures::icon(Pictures::picture(QStringLiteral("icon")), Pictures::WindowIconSize));
    // A screen reader reads the message out when the alarm comes up, though it has no focus,
    // and shows it on braille; the alert reads it once more when the user goes to it.
    FormsRuntime::SetAccessibleRole(this, QAccessible::AlertMessage);
    FormsRuntime::SetAccessibleNotification(ui->Label1);

    Image2 = Pictures::frames(QStringLiteral("alarm"));

    connect(&Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
    connect(ui->Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    new KeyPreview(this, nullptr, ui->Command1, nullptr);
    FormsRuntime::ScaleToFont(this);
    Form_Load(playSound);
}

Form3::~Form3() = default;

void Form3::Form_Load(bool playSound)
{
    // On the monitor the user works on when the time is up: the one of the active window.
    FormsRuntime::CentreOnScreen(this, FormsRuntime::ActiveScreen());
    updateControls();
    Timer1.start(FormsRuntime::TickInterval);
    if (playSound)
        module.PlayAlarmSound();
}

void Form3::updateControls()
{
    const QString message
        = QString::number(module.ChosenMinutes) + QStringLiteral("分たちました。");
    ui->Label1->setText(message);
}

void Form3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (announced)
        return;
    announced = true;
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void Form3::showAbove()
{
    stacking->show();
}

void Form3::Timer1_Timer()
{
    // The user may have gone full screen, or left it, since the last look.
    stacking->update();
    ui->Image1->setPixmap(Pictures::forScreen(Image2.at(AlarmFrame), devicePixelRatioF()));
    AlarmFrame = AlarmFrame + 1 < Image2.size() ? AlarmFrame + 1 : 0;
}

void Form3::Command1_Click()
{
    Timer1.stop();
    close();
}

void Form3::closeEvent(QCloseEvent *event)
{
    // Closing the window from its frame acknowledges the alarm as OK does.
    Timer1.stop();
    event->accept();
    if (ended)
        return;
    ended = true;
    if (EndProgram)
        EndProgram();
}
