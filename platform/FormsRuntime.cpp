#include "FormsRuntime.h"

#include "ValueRoutines.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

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
        if (window->isVisible())
            giveUp.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            giveUp.start();
            Q_FALLTHROUGH();
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (window->isVisible() && frameKnown(window)) {
                finish();
                // Move from outside the event that reported the frame.
                QPointer<QWidget> target = window;
                QTimer::singleShot(0, window, [target] {
                    if (stillPlaceable(target))
                        moveFrameToCentre(target);
                });
            }
            break;
        case QEvent::WindowStateChange:
            // Moving a minimised window brings it back on X11; a window that was minimised or
            // maximised in the meantime keeps where it is.
            if (window->windowState() != Qt::WindowNoState)
                finish();
            break;
        case QEvent::Hide:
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

    void finish()
    {
        window->removeEventFilter(this);
        giveUp.stop();
        deleteLater();
    }

    QWidget *window;
    QTimer giveUp;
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

void FlushDisplay()
{
#if QT_CONFIG(xcb)
    if (auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t *connection = x11->connection())
            xcb_flush(connection);
    }
#endif
}

xcb_connection_t *X11Connection()
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
#endif
    return nullptr;
}

namespace {

// An icon painted again and again at one size, as a tray paints its icon at each change: the
// pixmap for that size is made the first time and drawn as it is after that, where an icon of
// many sizes would pick, scale and look up its pixmap each time.
class PaintedSizeIcon : public QIconEngine
{
public:
    explicit PaintedSizeIcon(QIcon source)
        : source(std::move(source))
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio
            = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        if (cached.isNull() || rect.size() != cachedSize || ratio != cachedRatio
            || mode != cachedMode || state != cachedState) {
            cached = source.pixmap(rect.size(), ratio, mode, state);
            cachedSize = rect.size();
            cachedRatio = ratio;
            cachedMode = mode;
            cachedState = state;
        }
        painter->drawPixmap(rect, cached);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size != askedSize || mode != askedMode || state != askedState || actual.isEmpty()) {
            actual = source.actualSize(size, mode, state);
            askedSize = size;
            askedMode = mode;
            askedState = state;
        }
        return actual;
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return source.pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return source.availableSizes(mode, state);
    }

    QIconEngine *clone() const override { return new PaintedSizeIcon(*this); }
    QString key() const override { return QStringLiteral("PaintedSizeIcon"); }

private:
    QIcon source;
    QPixmap cached;
    QSize cachedSize;
    qreal cachedRatio = 0;
    QIcon::Mode cachedMode = QIcon::Normal;
    QIcon::State cachedState = QIcon::Off;
    QSize askedSize;
    QIcon::Mode askedMode = QIcon::Normal;
    QIcon::State askedState = QIcon::Off;
    QSize actual;
};

} // namespace

TaskbarEntry::TaskbarEntry(QWidget *window, QVector<QIcon> frames, QVector<int> iconSizes)
    : window(window)
    , frames(std::move(frames))
    , iconSizes(std::move(iconSizes))
{ }

QVector<std::uint32_t> TaskbarEntry::iconProperty(const QIcon &icon, const QVector<int> &sizes)
{
    QVector<std::uint32_t> data;
    for (int size : sizes) {
        const QSize wanted(size, size);
        QImage image = icon.pixmap(wanted, 1.0).toImage();
        if (image.isNull())
            continue;
        if (image.size() != wanted)
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.convertTo(QImage::Format_ARGB32);
        data.append(std::uint32_t(size));
        data.append(std::uint32_t(size));
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < size; ++x)
                data.append(std::uint32_t(line[x]));
        }
    }
    return data;
}

void TaskbarEntry::show(int index, const QString &text)
{
    if (!window)
        return;
    const bool hasFrame = index >= 0 && index < frames.size();
    if (tray)
        showInTray(hasFrame ? index : -1, text);
    if (showOnX11(hasFrame ? index : -1, text))
        return;
    if (hasFrame)
        window->setWindowIcon(frames.at(index));
    window->setWindowTitle(text);
    window->setWindowIconText(text);
    FlushDisplay();
}

void TaskbarEntry::showInTray(QSystemTrayIcon *trayIcon)
{
    tray = trayIcon;
    trayIndex = -1;
    trayText.clear();
    if (trayFrames.isEmpty()) {
        for (const QIcon &icon : std::as_const(frames))
            trayFrames.append(QIcon(new PaintedSizeIcon(icon)));
    }
}

void TaskbarEntry::showInTray(int index, const QString &text)
{
    // Each change of the icon repaints it and sends it to the display, which costs more than
    // the taskbar's update. The text changes once a second, on one tick in five.
    if (index >= 0 && index != trayIndex) {
        tray->setIcon(trayFrames.at(index));
        trayIndex = index;
    }
    if (text != trayText) {
        tray->setToolTip(text);
        trayText = text;
    }
}

bool TaskbarEntry::showOnX11(int index, const QString &text)
{
    xcb_connection_t *connection = X11Connection();
    QWindow *handle = window->windowHandle();
    if (!connection || !handle || !handle->handle())
        return false;
    const auto id = xcb_window_t(handle->winId());

    if (netWmIcon == XCB_ATOM_NONE) {
        const char atomName[] = "_NET_WM_ICON";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof atomName - 1, atomName), nullptr);
        if (atom)
            netWmIcon = atom->atom;
        free(atom);
        if (netWmIcon == XCB_ATOM_NONE)
            return false;
    }
    if (iconData.isEmpty()) {
        for (const QIcon &icon : std::as_const(frames))
            iconData.append(iconProperty(icon, iconSizes));
    }

    // Qt hears the change back as a property notice, which it passes over.
    if (index >= 0 && !iconData.at(index).isEmpty()) {
        const QVector<std::uint32_t> &data = iconData.at(index);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmIcon, XCB_ATOM_CARDINAL, 32,
            std::uint32_t(data.size()), data.constData());
    }
    // Qt writes the name properties only when the text has changed, once a second.
    window->setWindowTitle(text);
    window->setWindowIconText(text);
    xcb_flush(connection);
    return true;
}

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

} // namespace FormsRuntime
