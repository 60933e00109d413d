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
// A new one is made for every opening, so its animation always starts with the first frame.
class Form2 : public QDialog
{
    Q_OBJECT
public:
    // steamFrames is the main window's store of steam frames, shown in turn.
    explicit Form2(const QVector<QPixmap> &steamFrames, QWidget *parent = nullptr);
    ~Form2() override;

    // However the window closes (OK, Enter, its close button), the animation stops.
    void done(int result) override;

    QTimer Timer1;
    qint16 AboutFrame = 0;

protected:
    // The window has a default button and no cancel button, so Esc leaves it open.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void Timer1_Timer();
    void Command1_Click();
    void updateControls();

    std::unique_ptr<Ui::Form2> ui;
    // The main window's Image1, borrowed: this window has no frame store of its own.
    const QVector<QPixmap> &steamFrames;
};
