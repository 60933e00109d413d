#include "LauncherEntry.h"

#include <QFile>

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char ObjectPath[] = "/io/github/yugepot/YugePot/LauncherEntry";
const char Interface[] = "com.canonical.Unity.LauncherEntry";

// How long the end of the program waits for the last update to be written to the bus.
constexpr std::chrono::milliseconds ExitWait(100);

struct Request
{
    QVariantMap properties;
    bool whole = false;
};

} // namespace

// What the program's thread and the bus thread share.
struct LauncherEntry::Link
{
    ~Link()
    {
        if (wake >= 0)
            close(wake);
    }
    void nudge() const
    {
        const std::uint64_t one = 1;
        if (write(wake, &one, sizeof one) < 0) {
            // Already nudged past counting: the thread wakes all the same.
        }
    }

    QByteArray address;
    std::string appUri;
    // Woken by nudge(), which counts the writes the thread has to look at.
    int wake = -1;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> queue;
    Bus bus = Bus::Waiting;
    // Calls asked for by answersWithin(), sent, and answered; each counts them all so far.
    std::uint64_t pingsAsked = 0;
    std::uint64_t pingsSent = 0;
    std::uint64_t pingsAnswered = 0;
    // Everything asked for so far is out on the bus's socket.
    bool written = true;
    bool stopping = false;
    bool finished = false;
};

namespace {

// The bus thread's own: its connection, and what the docks have been told.
struct Worker
{
    std::shared_ptr<LauncherEntry::Link> link;
    DBusConnection *bus = nullptr;
    QVariantMap told;
};

void appendEntry(DBusMessageIter *dictionary, const QString &key, const QVariant &value)
{
    DBusMessageIter entry, variant;
    const QByteArray name = key.toUtf8();
    const char *namePointer = name.constData();
    dbus_message_iter_open_container(dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &namePointer);
    switch (value.typeId()) {
    case QMetaType::Bool: {
        const dbus_bool_t flag = value.toBool();
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        break;
    }
    case QMetaType::LongLong: {
        const dbus_int64_t number = value.toLongLong();
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "x", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &number);
        break;
    }
    default: {
        const double number = value.toDouble();
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "d", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &number);
        break;
    }
    }
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dictionary, &entry);
}

// The launcher's application and properties, the arguments of an update and of an answer.
void appendProperties(
    DBusMessage *message, const std::string &appUri, const QVariantMap &properties)
{
    DBusMessageIter arguments, dictionary;
    dbus_message_iter_init_append(message, &arguments);
    const char *uri = appUri.c_str();
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &uri);
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &dictionary);
    for (auto it = properties.begin(); it != properties.end(); ++it)
        appendEntry(&dictionary, it.key(), it.value());
    dbus_message_iter_close_container(&arguments, &dictionary);
}

// A dock that starts during a countdown asks for what it missed.
DBusHandlerResult answer(DBusConnection *bus, DBusMessage *message, void *data)
{
    const Worker *worker = static_cast<const Worker *>(data);
    const char *interface = dbus_message_get_interface(message);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL
        || !dbus_message_has_member(message, "Query")
        || (interface && std::string(interface) != Interface))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage *reply = dbus_message_new_method_return(message);
    if (!reply)
        return DBUS_HANDLER_RESULT_NEED_MEMORY;
    appendProperties(reply, worker->link->appUri, worker->told);
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool showsSomething(const QVariantMap &properties)
{
    return properties.value(QStringLiteral("progress-visible")).toBool()
        || properties.value(QStringLiteral("count-visible")).toBool()
        || properties.value(QStringLiteral("urgent")).toBool();
}

void tell(Worker &worker, const Request &request)
{
    QVariantMap update;
    if (request.whole) {
        // Nothing to take back from docks that were never told anything.
        if (worker.told.isEmpty())
            return;
        update = request.properties;
    } else {
        for (auto it = request.properties.begin(); it != request.properties.end(); ++it) {
            if (worker.told.value(it.key()) != it.value())
                update.insert(it.key(), it.value());
        }
    }
    if (update.isEmpty())
        return;
    worker.told.insert(update);
    DBusMessage *signal = dbus_message_new_signal(ObjectPath, Interface, "Update");
    if (!signal)
        return;
    appendProperties(signal, worker.link->appUri, update);
    dbus_connection_send(worker.bus, signal, nullptr);
    dbus_message_unref(signal);
}

// The bus's answer to a ping: every ping asked for up to this one has its answer.
void pinged(DBusPendingCall *pending, void *data)
{
    const auto *ping = static_cast<const std::pair<LauncherEntry::Link *, std::uint64_t> *>(data);
    LauncherEntry::Link *link = ping->first;
    const std::lock_guard<std::mutex> lock(link->mutex);
    link->pingsAnswered = std::max(link->pingsAnswered, ping->second);
    link->changed.notify_all();
    dbus_pending_call_unref(pending);
}

void ping(const Worker &worker, std::uint64_t asked)
{
    DBusMessage *call = dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping");
    DBusPendingCall *pending = nullptr;
    // No time limit: whoever asked has stopped waiting long before any would pass.
    if (call && dbus_connection_send_with_reply(worker.bus, call, &pending, DBUS_TIMEOUT_INFINITE)
        && pending) {
        auto *data = new std::pair<LauncherEntry::Link *, std::uint64_t>(worker.link.get(), asked);
        if (!dbus_pending_call_set_notify(pending, pinged, data, [](void *data) {
                delete static_cast<std::pair<LauncherEntry::Link *, std::uint64_t> *>(data);
            })) {
            delete data;
            dbus_pending_call_unref(pending);
        }
    }
    if (call)
        dbus_message_unref(call);
}

DBusConnection *connectTo(const QByteArray &address, Worker &worker, int &fd)
{
    DBusError error;
    dbus_error_init(&error);
    // Private: the program's only connection of its own, closed when it is done with it, and
    // never one that ends the program when the bus goes.
    DBusConnection *bus = dbus_connection_open_private(address.constData(), &error);
    if (bus) {
        dbus_connection_set_exit_on_disconnect(bus, false);
        DBusObjectPathVTable table = {};
        table.message_function = answer;
        // Waits for the bus to take the connection, for as long as it takes.
        if (!dbus_bus_register(bus, &error)
            || !dbus_connection_register_object_path(bus, ObjectPath, &table, &worker)
            || !dbus_connection_get_unix_fd(bus, &fd)) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
        }
    }
    dbus_error_free(&error);
    return bus;
}

void run(const std::shared_ptr<LauncherEntry::Link> &link)
{
    Worker worker;
    worker.link = link;
    int fd = -1;
    worker.bus = connectTo(link->address, worker, fd);
    {
        const std::lock_guard<std::mutex> lock(link->mutex);
        link->bus = worker.bus ? LauncherEntry::Bus::Connected : LauncherEntry::Bus::None;
        // What was asked for while the bus kept the program waiting goes out as one update of
        // where things stand now, or not at all when that shows nothing.
        QVariantMap now;
        for (const Request &request : link->queue)
            now.insert(request.properties);
        link->queue.clear();
        if (showsSomething(now))
            link->queue.push_back({now, false});
        link->changed.notify_all();
    }
    while (worker.bus) {
        std::deque<Request> requests;
        std::uint64_t pings = 0;
        {
            const std::lock_guard<std::mutex> lock(link->mutex);
            if (link->stopping)
                break;
            requests.swap(link->queue);
            if (link->pingsSent != link->pingsAsked)
                pings = link->pingsSent = link->pingsAsked;
        }
        for (const Request &request : requests)
            tell(worker, request);
        // One ping answers for all those asked for since the last.
        if (pings)
            ping(worker, pings);
        // Writes what the socket takes and reads what came, without waiting for either.
        dbus_connection_read_write(worker.bus, 0);
        while (dbus_connection_dispatch(worker.bus) == DBUS_DISPATCH_DATA_REMAINS) { }
        if (!dbus_connection_get_is_connected(worker.bus))
            break;
        const bool sending = dbus_connection_has_messages_to_send(worker.bus);
        {
            const std::lock_guard<std::mutex> lock(link->mutex);
            link->written = !sending && link->queue.empty();
            if (link->written)
                link->changed.notify_all();
            if (!link->queue.empty() || link->stopping || link->pingsSent != link->pingsAsked)
                continue;
        }
        pollfd watched[2]
            = {{fd, short(POLLIN | (sending ? POLLOUT : 0)), 0}, {link->wake, POLLIN, 0}};
        if (poll(watched, 2, -1) > 0 && (watched[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            if (read(link->wake, &count, sizeof count) < 0) {
                // Another thread read it first; the queue says what there is to do.
            }
        }
    }
    if (worker.bus) {
        // What was written stays in the socket for the bus to read after the close.
        dbus_connection_close(worker.bus);
        dbus_connection_unref(worker.bus);
    }
    const std::lock_guard<std::mutex> lock(link->mutex);
    link->bus = LauncherEntry::Bus::None;
    link->finished = true;
    link->changed.notify_all();
}

} // namespace

LauncherEntry::LauncherEntry(const QString &desktopFileId, const QString &busAddress)
    : link(std::make_shared<Link>())
{
    link->appUri = (QStringLiteral("application://") + desktopFileId).toStdString();
    link->address = busAddress.toUtf8();
    link->bus = Bus::None;
    if (busAddress.isEmpty())
        return;
    link->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->wake < 0 || !dbus_threads_init_default())
        return;
    link->bus = Bus::Waiting;
    link->thread = std::thread(run, link);
}

LauncherEntry::~LauncherEntry()
{
    clear();
    std::unique_lock<std::mutex> lock(link->mutex);
    const auto deadline = std::chrono::steady_clock::now() + ExitWait;
    link->changed.wait_until(lock, deadline,
        [this] { return link->bus != Bus::Connected || (link->written && link->queue.empty()); });
    link->stopping = true;
    // A thread still waiting for the bus to answer is left to it: it ends on its own once the
    // bus answers, or with the program.
    if (link->bus == Bus::Connected) {
        link->nudge();
        link->changed.wait_until(lock, deadline, [this] { return link->finished; });
    }
    const bool finished = link->finished;
    lock.unlock();
    if (!link->thread.joinable())
        return;
    if (finished)
        link->thread.join();
    else
        link->thread.detach();
}

QString LauncherEntry::SessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    struct stat info = {};
    if (runtime.isEmpty() || stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return QString();
    char *escaped = dbus_address_escape_value(socket.constData());
    if (!escaped)
        return QString();
    const QString found = QStringLiteral("unix:path=") + QString::fromLocal8Bit(escaped);
    dbus_free(escaped);
    return found;
}

LauncherEntry::Bus LauncherEntry::waitForBus(int milliseconds) const
{
    std::unique_lock<std::mutex> lock(link->mutex);
    link->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
        [this] { return link->bus != Bus::Waiting; });
    return link->bus;
}

void LauncherEntry::showCountdown(int totalSeconds, int remainingSeconds)
{
    const int left = qBound(0, remainingSeconds, totalSeconds);
    const int hundredths = totalSeconds > 0 ? (totalSeconds - left) * 100 / totalSeconds : 0;
    const int count = (left + 59) / 60;
    // Five ticks a second, of which few change either figure.
    if (countdownAsked && hundredths == askedHundredths && count == askedCount)
        return;
    send({
        {QStringLiteral("progress"), hundredths / 100.0},
        {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count"), qint64(count)},
        {QStringLiteral("count-visible"), true},
        {QStringLiteral("urgent"), false},
    });
    countdownAsked = true;
    askedHundredths = hundredths;
    askedCount = count;
}

void LauncherEntry::showAlarm()
{
    countdownAsked = false;
    // No minutes are left to count: a badge would read 0 beside the full bar.
    send({
        {QStringLiteral("progress"), 1.0},
        {QStringLiteral("progress-visible"), true},
        {QStringLiteral("count-visible"), false},
        {QStringLiteral("urgent"), true},
    });
}

void LauncherEntry::clear()
{
    // Nothing to take back when nothing was shown.
    if (asked.isEmpty())
        return;
    countdownAsked = false;
    // All of it, for a dock that missed an update.
    send(
        {
            {QStringLiteral("progress-visible"), false},
            {QStringLiteral("count-visible"), false},
            {QStringLiteral("urgent"), false},
        },
        true);
}

void LauncherEntry::send(const QVariantMap &changed, bool whole)
{
    QVariantMap update;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        if (whole || asked.value(it.key()) != it.value())
            update.insert(it.key(), it.value());
    }
    if (update.isEmpty())
        return;
    asked.insert(update);
    {
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (link->bus == Bus::None)
            return;
        link->queue.push_back({update, whole});
        link->written = false;
    }
    link->nudge();
}

bool LauncherEntry::answersWithin(int milliseconds) const
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(link->mutex);
    if (link->bus != Bus::Connected)
        return false;
    const std::uint64_t asked = ++link->pingsAsked;
    link->nudge();
    link->changed.wait_until(lock, deadline,
        [this, asked] { return link->pingsAnswered >= asked || link->bus != Bus::Connected; });
    return link->pingsAnswered >= asked;
}
