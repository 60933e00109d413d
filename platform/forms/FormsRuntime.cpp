#include "FormsRuntime.h"

#include "ValueRoutines.h"
#include "WindowHints.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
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

void moveFrameToCentre(QWidget *window, QScreen *screen)
{
    if (!screen)
        screen = window->screen();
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

    FrameCentring(QWidget *window, QScreen *screen)
        : QObject(window)
        , window(window)
        , screen(screen)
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

    void retarget(QScreen *other) { screen = other; }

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
        // Move from outside the event that reported the frame. Where the screen given has gone
        // since, the window's own screen takes its place.
        QPointer<QWidget> target = window;
        QTimer::singleShot(0, window, [target, screen = screen] {
            if (stillPlaceable(target))
                moveFrameToCentre(target, screen);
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
    QPointer<QScreen> screen;
    QTimer giveUp;
    bool everExposed = false;
};

// A screen's rectangle in the display server's pixels. Qt keeps a screen's top left corner as the
// server has it and divides only its size by the screen's scale.
QRect nativeGeometry(const QScreen *screen)
{
    const QRect area = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    return QRect(area.topLeft(), QSize(scaled(area.width(), ratio), scaled(area.height(), ratio)));
}

bool singleScreen()
{
    return QGuiApplication::screens().size() < 2;
}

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

QScreen *PointerScreen()
{
    if (singleScreen())
        return QGuiApplication::primaryScreen();
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QScreen *ActiveScreen()
{
    if (singleScreen())
        return QGuiApplication::primaryScreen();
    if (QScreen *screen = ScreenHolding(WindowHints::ActiveWindowGeometry()))
        return screen;
    return PointerScreen();
}

QScreen *ScreenHolding(const QRect &nativeRect)
{
    if (nativeRect.isEmpty())
        return nullptr;
    QScreen *holding = nullptr;
    qint64 most = 0;
    int coveredWhole = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = nativeGeometry(screen);
        if (nativeRect.contains(area))
            ++coveredWhole;
        const QRect common = nativeRect.intersected(area);
        const qint64 held = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (held > most) {
            holding = screen;
            most = held;
        }
    }
    return coveredWhole > 1 ? nullptr : holding;
}

void CentreOnScreen(QWidget *window)
{
    CentreOnScreen(window, nullptr);
}

void CentreOnScreen(QWidget *window, QScreen *screen)
{
    moveFrameToCentre(window, screen);
    if (frameKnown(window))
        return;
    // A centring still waiting for the frame takes the newest screen.
    if (QObject *pending = window->findChild<QObject *>(
            QLatin1String(FrameCentring::name), Qt::FindDirectChildrenOnly))
        static_cast<FrameCentring *>(pending)->retarget(screen);
    else
        new FrameCentring(window, screen);
}

namespace {

constexpr char accessibleRoleProperty[] = "_yugepot_accessibleRole";
constexpr char notificationProperty[] = "_yugepot_notification";

// A notification's label text, as an accessible text of its own inside the notification; it has
// no object, and goes with the notification that made it.
class NotificationText : public QAccessibleInterface
{
public:
    explicit NotificationText(QLabel *label)
        : label(label)
    { }

    bool isValid() const override { return !label.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return label ? label->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return label ? QAccessible::queryAccessibleInterface(label.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return label && t == QAccessible::Name ? label->text() : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        return label ? QRect(label->mapToGlobal(QPoint(0, 0)), label->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !label || !label->isVisible();
        state.offscreen = state.invisible;
        return state;
    }

private:
    QPointer<QLabel> label;
};

class AccessibleNotification : public QAccessibleWidget
{
public:
    explicit AccessibleNotification(QLabel *label)
        : QAccessibleWidget(label, QAccessible::Notification)
    { }
    ~AccessibleNotification() override
    {
        if (textId)
            QAccessible::deleteAccessibleInterface(textId);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index != 0)
            return nullptr;
        if (!textId)
            textId = QAccessible::registerAccessibleInterface(
                new NotificationText(static_cast<QLabel *>(widget())));
        return QAccessible::accessibleInterface(textId);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && textId
                && QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)) == textId
            ? 0
            : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return rect().contains(x, y) ? child(0) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QString() : QAccessibleWidget::text(t);
    }

private:
    mutable QAccessible::Id textId = 0;
};

QAccessibleInterface *accessibleWithRole(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *label = qobject_cast<QLabel *>(object);
        label && label->property(notificationProperty).toBool())
        return new AccessibleNotification(label);
    const QVariant role = object->property(accessibleRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWithRole);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void SetAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    installAccessibleFactory();
    widget->setProperty(accessibleRoleProperty, int(role));
    // Setting a caption already made and kept an interface of the old role; it is made anew.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
        existing && existing->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void SetAccessibleNotification(QLabel *label)
{
    installAccessibleFactory();
    label->setProperty(notificationProperty, true);
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(label);
        existing && !dynamic_cast<AccessibleNotification *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

namespace {

// The window's palette with its inactive colours taken from the active ones, made again from
// the application's palette whenever the style or that palette changes.
class ActiveColours : public QObject
{
public:
    explicit ActiveColours(QWidget *window)
        : QObject(window)
        , window(window)
    {
        apply();
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && !applying
            && (event->type() == QEvent::StyleChange
                || event->type() == QEvent::ApplicationPaletteChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        applying = true;
        // Inherited again first, so that the copy is of what the style gives now.
        window->setPalette(QPalette());
        QPalette palette = window->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colourRole = QPalette::ColorRole(role);
            palette.setBrush(
                QPalette::Inactive, colourRole, palette.brush(QPalette::Active, colourRole));
        }
        window->setPalette(palette);
        applying = false;
    }

    QWidget *window;
    bool applying = false;
};

} // namespace

void DrawAsActive(QWidget *window)
{
    new ActiveColours(window);
}

} // namespace FormsRuntime
