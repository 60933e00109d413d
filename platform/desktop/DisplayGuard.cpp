#include "DisplayGuard.h"

#include "RuntimeFolderGuard.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

QMutex guardLock;
bool watching = false;
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> held;
std::string noDisplayLine;

const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

void passOn(QtMessageHandler handler, const HeldMessage &message)
{
    const QMessageLogContext context(
        orNull(message.file), message.line, orNull(message.function), orNull(message.category));
    handler(message.type, context, message.text);
}

void watchConstruction(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(&guardLock);
    if (!watching) {
        const QtMessageHandler handler = previousHandler;
        locker.unlock();
        if (handler)
            handler(type, context, text);
        return;
    }
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const std::string line = noDisplayLine + "\n";
        // Nothing else is safe to run now; the held messages only repeat the reason.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        std::fflush(stdout);
        RemoveRuntimeStandIn();
        ::_exit(1);
    }
    held.append({type, QByteArray(context.file), QByteArray(context.function),
        QByteArray(context.category), context.line, text});
    if (type == QtFatalMsg) {
        // Some other fault: Qt gets to tell it as usual before it aborts.
        watching = false;
        const QList<HeldMessage> messages = std::exchange(held, {});
        locker.unlock();
        for (const HeldMessage &message : messages)
            passOn(previousHandler, message);
    }
}

// The platforms Qt tries, in its order: the -platform argument, else QT_QPA_PLATFORM, else a
// Wayland compositor where the session names one, then the X server. source says which of the
// first two chose them.
QList<QByteArray> platformsToTry(int argc, char **argv, std::string &source)
{
    QByteArray chosen;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            chosen = argv[i + 1];
            source = "-platform ";
        }
    }
    if (chosen.isEmpty()) {
        chosen = qgetenv("QT_QPA_PLATFORM");
        source = "QT_QPA_PLATFORM=";
    }
    if (chosen.isEmpty()) {
        QList<QByteArray> order;
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
            || qgetenv("XDG_SESSION_TYPE") == "wayland")
            order.append("wayland");
        order.append("xcb");
        return order;
    }
    QList<QByteArray> order;
    for (const QByteArray &name : chosen.split(';')) {
        if (!name.isEmpty())
            order.append(name.split(':').first());
    }
    return order;
}

std::string displayOf(const char *variable)
{
    const QByteArray value = qgetenv(variable);
    if (value.isEmpty())
        return std::string(variable) + " が未設定";
    return std::string(variable) + "=" + value.toStdString();
}

bool waylandReachable()
{
    QByteArray path = qgetenv("WAYLAND_DISPLAY");
    if (path.isEmpty())
        path = "wayland-0";
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return true;
    const bool reached
        = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return reached;
}

// The X display Qt would open: -display NAME, else $DISPLAY (null).
const char *xDisplayArgument(int argc, char **argv)
{
    const char *name = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            name = argv[i + 1];
    }
    return name;
}

// Standard error led to /dev/null for as long as it lives. Only for the start, before Qt runs a
// thread of its own.
class QuietStandardError
{
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStandardError()
    {
        if (saved < 0)
            return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int saved = -1;
};

// Only the connection's setup: the one round trip any X client makes first, and no request. A
// server that refuses the program gives a reason, which libxcb writes to standard error itself
// ("Authorization required, ..."); here the program says in its own words what it found, or
// runs on Wayland, so the reason is not shown.
bool xServerReachable(const char *display = nullptr)
{
    const QuietStandardError quiet;
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    const bool reached = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reached;
}

// Where Qt would try a Wayland compositor that is not there, the Wayland library prints its own
// complaint, which no message handler sees; then the X server is asked here first. The X
// server alone is left to Qt, so an ordinary start costs no extra connection.
bool noPlatformCanOpen(const QList<QByteArray> &platforms)
{
    bool triesWayland = false;
    for (const QByteArray &platform : platforms) {
        if (platform.startsWith("wayland"))
            triesWayland = true;
        else if (platform != "xcb")
            return false;
    }
    if (!triesWayland || waylandReachable())
        return false;
    return !platforms.contains("xcb") || !xServerReachable();
}

bool platformChosen(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray PreferredPlatform(int argc, char **argv)
{
    if (platformChosen(argc, argv))
        return QByteArray();
    const char *display = xDisplayArgument(argc, argv);
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || (!display && qEnvironmentVariableIsEmpty("DISPLAY")))
        return QByteArray();
    if (xServerReachable(display))
        return "xcb";
    // X stays second: where Qt's Wayland platform is not installed, Qt's try of X fails too and
    // the program says so, naming both displays.
    if (waylandReachable())
        return "wayland;xcb";
    return QByteArray();
}

std::string NoDisplayMessage(int argc, char **argv)
{
    std::string source;
    QList<std::string> items;
    for (const QByteArray &platform : platformsToTry(argc, argv, source)) {
        std::string item;
        if (platform == "xcb")
            item = displayOf("DISPLAY");
        else if (platform.startsWith("wayland"))
            item = displayOf("WAYLAND_DISPLAY");
        else
            item = source + platform.toStdString();
        if (!items.contains(item))
            items.append(item);
    }
    std::string where;
    for (const std::string &item : std::as_const(items))
        where += where.empty() ? item : "、" + item;
    return "ユゲポット: 画面に接続できません (" + where + ")";
}

DisplayGuard::DisplayGuard(int argc, char **argv)
{
    std::string source;
    if (noPlatformCanOpen(platformsToTry(argc, argv, source))) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage(argc, argv).c_str());
        std::exit(1);
    }
    QMutexLocker locker(&guardLock);
    noDisplayLine = NoDisplayMessage(argc, argv);
    watching = true;
    previousHandler = qInstallMessageHandler(watchConstruction);
}

DisplayGuard::~DisplayGuard()
{
    opened();
}

void DisplayGuard::opened()
{
    QMutexLocker locker(&guardLock);
    if (!previousHandler)
        return;
    watching = false;
    const QList<HeldMessage> messages = std::exchange(held, {});
    const QtMessageHandler handler = previousHandler;
    qInstallMessageHandler(handler);
    previousHandler = nullptr;
    locker.unlock();
    for (const HeldMessage &message : messages)
        passOn(handler, message);
}
