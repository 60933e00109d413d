#pragma once

#include "MainModule.h"

#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class Form3;
}
namespace WindowHints {
class AboveWithoutFocus;
}

// The alarm: says how many minutes have passed, lifts noodles out of the bowl, rings. It comes
// up above the other windows without taking the keyboard from what the user is doing, and
// closing it ends the program.
class Form3 : public QWidget
{
    Q_OBJECT
public:
    // playSound: the main window's sound switch was checked and enabled. The sound starts here,
    // before the window is shown.
    Form3(MainModule &module, bool playSound, QWidget *parent = nullptr);
    ~Form3() override;

    QTimer Timer1;
    qint16 AlarmFrame = 0;
    QVector<QPixmap> Image2; // the frame store of the animation the control Image1 shows

    // Shows the window above all others without taking the keyboard from what the user is doing.
    void showAbove();

    // Ends the program with status 0 once the alarm has been acknowledged; runs once.
    std::function<void()> EndProgram;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load(bool playSound);
    void Timer1_Timer();
    void Command1_Click();
    void updateControls();

    std::unique_ptr<Ui::Form3> ui;
    MainModule &module;
    WindowHints::AboveWithoutFocus *stacking;
    bool ended = false;
    bool announced = false;
};
