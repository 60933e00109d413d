#include "FormsRuntime.h"

namespace FormsRuntime {

KeyPreview::KeyPreview(QWidget *window, Handler handler, QAbstractButton *defaultButton,
                       QAbstractButton *cancelButton)
    : window(window)
    , handler(std::move(handler))
    , defaultButton(defaultButton)
    , cancelButton(cancelButton)
{
}

KeyPreview::~KeyPreview() = default;

bool KeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}

} // namespace FormsRuntime
