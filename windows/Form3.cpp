#include "Form3.h"

#include "ui_Form3.h"

Form3::Form3(MainModule &module, bool, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form3>())
    , module(module)
{
    ui->setupUi(this);
}

Form3::~Form3() = default;

void Form3::Timer1_Timer() { }

void Form3::Command1_Click() { }
