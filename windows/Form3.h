#pragma once

#include "MainModule.h"

#include <QPixmap>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

namespace Ui {
class Form3;
}

// The alarm: says how many minutes have passed, lifts noodles out of the bowl, rings.
class Form3 : public QWidget
{
    Q_OBJECT
public:
    // playSound: the main window's sound switch was checked and enabled.
    Form3(MainModule &module, bool playSound, QWidget *parent = nullptr);
    ~Form3() override;

    QTimer Timer1;
    qint16 AlarmFrame = 0;
    QVector<QPixmap> Image2;

private:
    void Timer1_Timer();
    void Command1_Click();

    std::unique_ptr<Ui::Form3> ui;
    MainModule &module;
};
