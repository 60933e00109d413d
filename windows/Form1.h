#pragma once

#include "MainModule.h"
#include "Services.h"

#include <QWidget>

class Form1 : public QWidget
{
    Q_OBJECT
public:
    Form1(MainModule &module, Clock clock, QWidget *parent = nullptr);
    ~Form1() override;

private:
    MainModule &module;
    Clock clock;
};
