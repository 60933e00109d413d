#include "KeyPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <QWidget>

KeyPreview::KeyPreview(
    QWidget *window, Handler handler, QAbstractButton *defaultButton, QAbstractButton *cancelButton)
    : QObject(window)
    , window(window)
    , handler(std::move(handler))
    , defaultButton(defaultButton)
    , cancelButton(cancelButton)
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {

// The character code a key press gives, as a window's key-press handler sees it; 0 for keys
// that give none (arrows, function keys, modifiers).
int characterCode(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab moves the focus; it never reaches a key-press handler.
        return 0;
    default:
        break;
    }
    const QString text = key->text();
    if (text.isEmpty())
        return 0;
    return text.at(0).unicode();
}

bool isInside(const QWidget *widget, const QWidget *window)
{
    return widget && (widget == window || widget->window() == window);
}

bool isAncestorOrSelf(const QObject *ancestor, const QObject *object)
{
    for (; object; object = object->parent()) {
        if (object == ancestor)
            return true;
    }
    return false;
}

} // namespace

bool KeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Shortcut)
        return clickAtOnce(watched, static_cast<QShortcutEvent *>(event));
    if (event->type() == QEvent::KeyRelease) {
        inFlight = nullptr;
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    QWidget *target = static_cast<QWidget *>(watched);
    if (!isInside(target, window))
        return false;

    // An ignored key press travels on to each parent of the control it was meant for, and
    // passes this filter again each time; it is looked at only the first time. Key presses
    // from the display are made one after another in the same place, so a press whose release
    // never came (the window minimised under the key) leaves its address to the next one: a
    // press that reaches the focused control, where every key from the display starts, is
    // always new.
    const QWidget *startsAt = window->focusWidget() ? window->focusWidget() : window;
    if (event == inFlight && target != startsAt && isAncestorOrSelf(target, inFlightTarget))
        return false;
    inFlight = event;
    inFlightTarget = target;

    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int code = characterCode(key);
    if (code == 0)
        return false;
    if (handler && handler(code))
        return true;

    if (code != 13 && code != 27)
        return false;
    // Enter and Esc belong to the window only while nothing is in front of it.
    if (!window->isActiveWindow() || QApplication::activePopupWidget())
        return false;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        return false;

    QAbstractButton *button = nullptr;
    if (code == 13) {
        // As in a dialog, a focused push button takes Enter for itself.
        auto *focused = qobject_cast<QPushButton *>(window->focusWidget());
        button = focused ? static_cast<QAbstractButton *>(focused) : defaultButton;
    } else {
        button = cancelButton;
    }
    if (!button || !button->isVisible())
        return false;
    if (button->isEnabled())
        button->click();
    return true;
}

bool KeyPreview::clickAtOnce(QObject *watched, const QShortcutEvent *event)
{
    // Qt shows an access key's button pressed for 100 ms and only then clicks it, so a key
    // typed right after it (Enter starting the countdown) would act before the click and see
    // the old state. The click comes at once here, as the key's press does, and keys that
    // follow find it done. A key that several controls share only moves the focus, as Qt has it.
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || !isInside(button, window) || event->isAmbiguous())
        return false;
    if (!button->isEnabled())
        return true;
    if (button->isCheckable() && (button->focusPolicy() & Qt::ClickFocus))
        button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    return true;
}
