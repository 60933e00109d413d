#include "Form2.h"

#include "ui_Form2.h"

Form2::Form2(const QVector<QPixmap> &steamFrames, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::Form2>())
    , Image1(steamFrames)
{
    ui->setupUi(this);
}

Form2::~Form2() = default;

void Form2::Timer1_Timer() { }

void Form2::Command1_Click() { }
