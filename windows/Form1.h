#pragma once

#include "MainModule.h"
#include "Services.h"
#include "TaskbarEntry.h"

#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class Form3;
class LauncherEntry;
class SessionBusGuard;
class SettingsSaver;
class QRadioButton;
class QSystemTrayIcon;

namespace Ui {
class Form1;
}

// The main window: pick the minutes and the sound, start, then count down in the minimised
// window's title and icon and hand over to the alarm at zero.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    Form1(MainModule &module, Clock clock, QWidget *parent = nullptr);
    ~Form1() override;

    QTimer Timer1; // countdown tick
    QTimer Timer2; // kettle animation while idle
    qint16 KettleFrame = 0;
    qint16 IconFrame = 0;
    // The frame stores: the kettle, shown by the control Image2 while idle, and the steam, the
    // countdown's icon and the about window's picture.
    QVector<QPixmap> imgKettle;
    QVector<QPixmap> Image1;

    // Asks for an existing file the way QFileDialog::getOpenFileName does, starting in a folder
    // or on a file, selected in its folder; an empty text means the user cancelled.
    std::function<QString(
        QWidget *parent, const QString &caption, const QString &start, const QString &filter)>
        GetOpenFileName;
    // Ends the program: the quit button and closing the window lead here.
    std::function<void()> EndProgram;
    // Takes over the alarm window when the time is up, since this window goes away then.
    // Left empty, the alarm window deletes itself when it is closed.
    std::function<void(std::unique_ptr<Form3>)> AdoptAlarm;
    // Shows the countdown on the program's launcher as well, where one is given.
    LauncherEntry *Launcher = nullptr;
    // Saves the settings at a start without holding up the window, where one is given; without
    // one they are saved before the start returns.
    SettingsSaver *Saver = nullptr;
    // Says whether Qt's session bus answers before the tray is looked for there, where one is
    // given; without one the tray is looked for as it comes.
    const SessionBusGuard *BusGuard = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    bool Form_KeyPress(int characterCode);
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void chkSound_Click();
    void Image2_Click();
    void Timer1_Timer();
    void Timer2_Timer();

    void HandOff();
    void fitCaptions();
    void updateControls();
    void showCountdownInTray();
    QRadioButton *option(int minutes) const;
    int chkSoundValue() const;
    void setChkSoundValue(int value);
    void enterModal();
    void leaveModal();

    std::unique_ptr<Ui::Form1> ui;
    MainModule &module;
    Clock clock;
    QPixmap Picture; // background strip
    QSystemTrayIcon *tray = nullptr;
    // The countdown's title and steam frames in the taskbar, made at each start.
    std::unique_ptr<TaskbarEntry> taskbar;
    int modalDepth = 0;
    bool handedOff = false;
    bool captionsFitted = false;
};
