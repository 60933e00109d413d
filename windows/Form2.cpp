/*
 * Runs a modeless-or-modal dialog that cycles borrowed pictures on a timer beside a fixed caption.
 * The constructor connects the signals before Form_Load starts the timer, and each tick draws one
 * frame and advances AboutFrame. Closing goes through done(), which stops the ticking.
 */
#include "Form2.h"

#include "FormsRuntime.h"
#include "Pictures.h"

#include "ui_Form2.h"

#include <QKeyEvent>

namespace {

const QString aboutText = QStringLiteral("ユゲポット 1.01\r© 2026 ユゲポットの開発者");

} // namespace

// The vector is kept by reference, so it must outlive the dialog.
Form2::Form2(const QVector<QPixmap> &steamFrames, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Form2>())
    , steamFrames(steamFrames)
{
    ui->setupUi(this);
    // A fixed dialog frame: no maximise or minimise button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(
        Pictures::icon(Pictures::picture(QStringLiteral("icon")), Pictures::WindowIconSize));
    connect(&Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);
    connect(ui->Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    // Scaling precedes Form_Load, which centres the window by its size.
    FormsRuntime::ScaleToFont(this);
    Form_Load();
}

// Defined here because unique_ptr needs the complete Ui::Form2, which the header only declares.
Form2::~Form2() = default;

void Form2::Form_Load()
{
    updateControls();
    FormsRuntime::CentreOnScreen(this);
    Timer1.start(FormsRuntime::TickInterval);
}

void Form2::updateControls()
{
    const QString text = FormsRuntime::LabelCaption(aboutText);
    ui->Label1->setText(text);
    ui->Label1->setAccessibleName(text);
}

void Form2::Timer1_Timer()
{
    if (AboutFrame < steamFrames.size())
        ui->Image1->setPixmap(Pictures::forScreen(steamFrames.at(AboutFrame), devicePixelRatioF()));
    // Three frames give 0, 1, 2, 0; an empty store keeps the index at 0.
    AboutFrame = AboutFrame + 1 < steamFrames.size() ? AboutFrame + 1 : 0;
}

void Form2::Command1_Click()
{
    Timer1.stop();
    accept();
}

void Form2::keyPressEvent(QKeyEvent *event)
{
    // QDialog takes Esc for its cancel; taken here, it goes no further.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form2::done(int result)
{
    // Stopping an already stopped timer does nothing, so arriving from Command1_Click is harmless.
    Timer1.stop();
    QDialog::done(result);
}
