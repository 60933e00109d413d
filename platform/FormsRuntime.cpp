#include "FormsRuntime.h"

#include "ValueRoutines.h"
#include "X11Connection.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace FormsRuntime {

namespace {

// The font the windows were laid out for.
constexpr double designFontPixels = 12.0;

// Where ScaleToFont keeps a widget's geometry as its form laid it out, so that scaling a
// second time starts from the form again instead of compounding.
constexpr char designGeometryProperty[] = "_yugepot_designGeometry";

int scaled(int value, double scale)
{
    return int(std::lround(value * scale));
}

// Scales a rectangle by its edges, so that neighbouring controls stay neighbours.
QRect scaledRect(const QRect &rect, double scale)
{
    const int left = scaled(rect.left(), scale);
    const int top = scaled(rect.top(), scale);
    const int right = scaled(rect.left() + rect.width(), scale);
    const int bottom = scaled(rect.top() + rect.height(), scale);
    return QRect(left, top, right - left, bottom - top);
}

QRect designGeometry(QWidget *widget)
{
    const QVariant stored = widget->property(designGeometryProperty);
    if (stored.isValid())
        return stored.toRect();
    const QRect rect = widget->geometry();
    widget->setProperty(designGeometryProperty, rect);
    return rect;
}

// The controls of a form: its named descendants. Widgets that build themselves out of
// internal children (scroll areas and the like) name those "qt_...", and lay them out anyway.
bool isFormControl(const QWidget *widget)
{
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void moveFrameToCentre(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    const int left = int(RoundHalfEven((area.width() - outer.width()) / 2.0));
    const int top = int(RoundHalfEven((area.height() - outer.height()) / 2.0));
    window->move(area.left() + left, area.top() + top);
}

bool frameKnown(const QWidget *window)
{
    return window->frameGeometry() != window->geometry();
}

// The frame a window manager puts around a window is only known once the window is
// mapped. Until then the window is centred by its client size; this centres it again, once,
// as soon as the frame shows up. Without a window manager (or offscreen) no frame ever comes,
// and the first centring was already right, so it gives up after a while.
class FrameCentring : public QObject
{
public:
    static constexpr char name[] = "_yugepot_frameCentring";

    explicit FrameCentring(QWidget *window)
        : QObject(window)
        , window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
        giveUp.setSingleShot(true);
        giveUp.setInterval(5000);
        connect(&giveUp, &QTimer::timeout, this, &QObject::deleteLater);
        if (window->isVisible()) {
            giveUp.start();
            watchExposure();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window->windowHandle()) {
            if (event->type() == QEvent::Expose && window->windowHandle()->isExposed())
                everExposed = true;
            return false;
        }
        if (watched != window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            giveUp.start();
            watchExposure();
            Q_FALLTHROUGH();
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            centreOnceFramed();
            break;
        case QEvent::WindowStateChange:
            // Moving a minimised window brings it back on X11; a window that was minimised or
            // maximised in the meantime keeps where it is. Some window managers (mutter 48)
            // mark a new window minimised while they make its frame, before they first show
            // it: that is no choice of the user's, and the frame is still waited for.
            if (window->windowState() == Qt::WindowNoState)
                centreOnceFramed();
            else if (everExposed)
                finish();
            break;
        case QEvent::Hide:
            // A window minimised before it was ever on the screen is hidden only for the while.
            if (window->isVisible() && !everExposed)
                break;
            finish();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool stillPlaceable(const QWidget *window)
    {
        return window && window->isVisible() && window->windowState() == Qt::WindowNoState;
    }

    void watchExposure()
    {
        if (QWindow *handle = window->windowHandle()) {
            handle->removeEventFilter(this);
            handle->installEventFilter(this);
            everExposed = everExposed || handle->isExposed();
        }
    }

    void centreOnceFramed()
    {
        if (!stillPlaceable(window) || !frameKnown(window))
            return;
        finish();
        // Move from outside the event that reported the frame.
        QPointer<QWidget> target = window;
        QTimer::singleShot(0, window, [target] {
            if (stillPlaceable(target))
                moveFrameToCentre(target);
        });
    }

    void finish()
    {
        window->removeEventFilter(this);
        if (QWindow *handle = window->windowHandle())
            handle->removeEventFilter(this);
        giveUp.stop();
        deleteLater();
    }

    QWidget *window;
    QTimer giveUp;
    bool everExposed = false;
};

} // namespace

QString LabelCaption(const QString &caption)
{
    QString text = caption;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

double FontScale()
{
    // The pixel size the font is drawn at; a size in points has already been turned into
    // pixels for the screen here.
    const int pixels = QFontInfo(QApplication::font()).pixelSize();
    return std::max(1.0, pixels / designFontPixels);
}

void ScaleToFont(QWidget *window)
{
    const double scale = FontScale();
    const QSize windowSize = designGeometry(window).size();
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isWindow() || !isFormControl(child))
            continue;
        child->setGeometry(scaledRect(designGeometry(child), scale));
    }
    window->setFixedSize(scaled(windowSize.width(), scale), scaled(windowSize.height(), scale));
}

void CentreOnScreen(QWidget *window)
{
    moveFrameToCentre(window);
    if (!frameKnown(window)
        && !window->findChild<QObject *>(
            QLatin1String(FrameCentring::name), Qt::FindDirectChildrenOnly))
        new FrameCentring(window);
}

void KeepAboveWithoutActivating(QWidget *window)
{
    const Qt::WindowFlags flags = window->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint;
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (window->windowFlags() != flags) {
        // New flags hide a shown window and make it anew; it keeps its place and is shown
        // again below.
        const bool placed = window->isVisible() || window->testAttribute(Qt::WA_Moved);
        const QPoint position = window->pos();
        window->setWindowFlags(flags);
        if (placed)
            window->move(position);
    }
    window->show();
    QApplication::alert(window);
    FlushDisplay();
}

namespace {

constexpr char accessibleRoleProperty[] = "_yugepot_accessibleRole";

QAccessibleInterface *accessibleWithRole(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(accessibleRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

void SetAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWithRole);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(accessibleRoleProperty, int(role));
    // Setting a caption already made and kept an interface of the old role; it is made anew.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
        existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace FormsRuntime
