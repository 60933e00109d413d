#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;
class QShortcutEvent;
class QWidget;

// The key preview of a window: handler sees every key press meant for the window or any of its
// children before the focused control does; returning true swallows the key. Enter clicks the
// default button and Esc the cancel button, as in a dialog; an access key clicks its button at
// once. Lives as long as the window.
class KeyPreview : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(int characterCode)>;
    KeyPreview(QWidget *window, Handler handler, QAbstractButton *defaultButton,
        QAbstractButton *cancelButton);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool clickAtOnce(QObject *watched, const QShortcutEvent *event);

    QWidget *window;
    Handler handler;
    QAbstractButton *defaultButton;
    QAbstractButton *cancelButton;
    // The key press being handed from a control to its parents, and where it started.
    const QEvent *inFlight = nullptr;
    const QObject *inFlightTarget = nullptr;
};
