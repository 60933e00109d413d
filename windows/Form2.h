#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <QVector>

#include <memory>

namespace Ui {
class Form2;
}

// The about window: name, version and copyright beside the steaming bowl of the main window.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    // steamFrames is the main window's store of steam frames, shown in turn.
    explicit Form2(const QVector<QPixmap> &steamFrames, QWidget *parent = nullptr);
    ~Form2() override;

    QTimer Timer1;
    qint16 AboutFrame = 0;

private:
    void Timer1_Timer();
    void Command1_Click();

    std::unique_ptr<Ui::Form2> ui;
    const QVector<QPixmap> &Image1;
};
