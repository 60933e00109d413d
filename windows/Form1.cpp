#include "Form1.h"

Form1::Form1(MainModule &module, Clock clock, QWidget *parent)
    : QWidget(parent)
    , module(module)
    , clock(std::move(clock))
{
    setWindowTitle(QStringLiteral("ユゲポット"));
}

Form1::~Form1() = default;
