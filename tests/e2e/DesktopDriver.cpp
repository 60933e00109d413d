// Drives the real program on an X display the way a person does, and checks from the X server
// what it shows: the countdown in the minimised window's title and icon, the alarm window kept
// above the others without taking the focus, and a clean exit.
//
// desktop_driver [options] -- program [arguments]
//   --log FILE         every event seen, with its time
//   --stdout FILE      where the program's standard output goes
//   --stderr FILE      where the program's standard error goes
//   --screenshot FILE  a picture of the screen at the alarm
//   --countdown-screenshot FILE  and one while counting down
//   --window-manager yes|no   whether a window manager must be running
//   --alarm-typed-normal   the desktop's taskbar lists only windows of the normal type (and
//                      dialogs and utilities), so the alarm must keep that type to be listed
//   --system-tray yes|no      whether a system tray must be there (none when not given)
//   --fullscreen-window yes|no   the other program the user works in is a focused full-screen
//                      window (an xterm), which the alarm must be seen above
//   --slow             the program runs under an instrumenting tool: longer waits, no timing checks
//
// DESKTOP_DRIVER_RECORD_STALL_MS in the environment makes the driver leave the recorded requests
// unread that long after every 25th batch of them: a test of the driver itself, whose copies of
// the program's requests then come late now and then.
//
// Exit status 0 when every check passed, 1 otherwise.

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point started = Clock::now();

double msSinceStart()
{
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

FILE *logFile = stderr;

// The program's process group, for a driver stopped from outside (a test timeout) to take the
// program down with it.
volatile sig_atomic_t programGroup = 0;

void stopAndLeave(int)
{
    if (programGroup > 0) {
        kill(-programGroup, SIGKILL);
        waitpid(programGroup, nullptr, 0);
    }
    _exit(1);
}

void logLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *format, ...)
{
    std::fprintf(logFile, "%9.1f ", msSinceStart());
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

// A check that failed; the run goes on where it can, so one run shows every fault.
std::vector<std::string> failures;

void failed(const std::string &what)
{
    failures.push_back(what);
    logLine("FAILED: %s", what.c_str());
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

void note(const std::string &what)
{
    logLine("%s", what.c_str());
    std::printf("%s\n", what.c_str());
    std::fflush(stdout);
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

struct Options
{
    std::string logPath;
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    std::string screenshotPath;
    std::string countdownScreenshotPath;
    std::optional<bool> windowManager;
    bool systemTray = false;
    bool fullscreenWindow = false;
    bool alarmTypedNormal = false;
    bool slow = false;
    std::vector<std::string> command;
};

// Everything the test keeps about one top-level window.
struct Window
{
    // A value read back because its recorded copy was late is of unknown time: it may be a later
    // one. It is replaced when the copy comes.
    struct Title
    {
        double ms;
        std::uint32_t serverTime;
        std::string text;
        bool readBack = false;
    };
    struct Icon
    {
        double ms;
        std::uint32_t serverTime;
        std::uint64_t hash;
        std::string sizes;
        bool readBack = false;
    };

    xcb_window_t id = 0;
    std::uint32_t pid = 0;
    double createdMs = 0;
    std::uint64_t createdSequence = 0;
    bool overrideRedirect = false;
    bool mapped = false;
    bool everMapped = false;
    bool destroyed = false;
    double goneMs = -1;
    std::uint64_t goneSequence = 0;
    std::uint32_t wmState = 0xffffffff;
    double minimisedMs = -1;
    double restoredMs = -1;
    bool askedForAttention = false;
    std::vector<xcb_atom_t> netState;
    std::vector<Title> titles;
    // How many titles had come when the window was first mapped: the last of them is the title
    // it was shown with.
    std::size_t titlesWhenMapped = 0;
    std::vector<Title> iconNames;
    std::vector<Icon> icons;
};

class Driver
{
public:
    explicit Driver(Options options)
        : options(std::move(options))
    { }

    int run();

private:
    // A copy of a request that changed a property, as the X server recorded it.
    struct Sent
    {
        std::uint32_t serverTime;
        // A replacing write whose value is all there; otherwise the value has to be read back.
        bool whole;
        std::vector<std::uint8_t> value;
    };
    // A change whose value was read back because its copy had not come: where that value went.
    struct Late
    {
        xcb_window_t window;
        xcb_atom_t name;
        std::size_t index;
    };
    using PropertyKey = std::pair<xcb_window_t, xcb_atom_t>;

    int runSteps();
    // X connection and properties.
    void connect();
    xcb_atom_t atom(const char *name);
    std::string atomName(xcb_atom_t atom);
    std::vector<std::uint8_t> property(
        xcb_window_t window, xcb_atom_t name, xcb_atom_t *type = nullptr, int *format = nullptr);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name);
    bool hasWindowManager();
    std::string windowManagerName();
    bool hasSystemTray();
    xcb_window_t activeWindow();
    xcb_window_t inputFocus();
    std::vector<xcb_window_t> stacking();

    // Events.
    void pump(int timeoutMs);
    bool waitFor(const std::function<bool()> &done, double timeoutMs, const char *what);
    void handle(xcb_generic_event_t *event);
    Window *track(xcb_window_t id, bool overrideRedirect);
    void readProperty(
        Window &window, xcb_atom_t name, std::uint32_t serverTime, bool changed = false);
    // The values the program's requests wrote, as the X server's RECORD extension copies them:
    // a window may be gone by the time its property could be read back.
    void startRecording();
    void readRecording();
    // The recording connection's descriptor to wait on, -1 when there is none to read now.
    int recordDescriptor();
    void recordedChange(std::uint32_t serverTime, const std::uint8_t *request, std::size_t size);
    // The copy of the request behind the next change of the property, if it comes in time.
    std::optional<Sent> takeSent(xcb_window_t window, xcb_atom_t name);
    // Puts a copy that came after its change had been read back in place of the value read.
    void useLateCopy(const Late &late, const Sent &copy);
    Window *find(xcb_window_t id);

    // The program and the tools the test runs.
    void spawnProgram();
    bool checkProgram();
    void stopProgram();
    // Runs a tool to its end, handling the X events meanwhile: a screenshot may take seconds.
    int runTool(const std::vector<std::string> &arguments);
    pid_t spawnTool(const std::vector<std::string> &arguments);
    bool nothingLeftRunning();
    // User and system CPU time the program has used so far, in milliseconds.
    double cpuMs();

    // Steps.
    bool focusWindow(xcb_window_t window, const char *what);
    void requestActivation(xcb_window_t window);
    xcb_window_t createOtherWindow();
    xcb_window_t startFullscreenWindow();
    // The pixels of the screen around the window's centre, as the user sees them.
    std::vector<std::uint32_t> centrePatch(xcb_window_t window);
    bool minimised(const Window &window) const;
    // Whether the window's outer rectangle, frame included, sits in the middle of the screen.
    bool centred(const Window &window, std::string &where);
    // The window manager's verdict on the window's border: what the user can do with it.
    void checkBorder(const Window &window, const char *which);
    void checkShownTitle(const Window &window, const char *which);
    bool gone(const Window &window) const { return window.destroyed || window.goneMs >= 0; }
    void analyseCountdown(const Window &main, std::uint64_t firstIcon, double startMs);

    double scaled(double ms) const { return options.slow ? ms * 8 : ms; }

    Options options;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    std::map<std::string, xcb_atom_t> atoms;
    xcb_connection_t *recordConnection = nullptr;
    unsigned int recordSequence = 0;
    bool recordingStarted = false;
    int recordStallMs = 0;
    unsigned int recordBatches = 0;
    double recordStalledUntil = 0;
    std::set<xcb_atom_t> recordedAtoms;
    // The driver's own requests in the recording are those of this client.
    std::uint32_t ownIdBase = 0;
    // The windows whose property changes the driver is told of, from the point in the recording
    // where it asked to be: a change before that has no notice.
    std::set<xcb_window_t> watched;
    // Copies whose notice has not been handled yet, and changes that still wait for their copy.
    std::map<PropertyKey, std::deque<Sent>> sent;
    std::map<PropertyKey, std::deque<Late>> late;
    std::map<xcb_window_t, std::unique_ptr<Window>> windows;
    std::uint64_t eventSequence = 0;
    bool windowManager = false;
    xcb_window_t active = 0;
    bool minimiseRequested = false;

    pid_t fullscreenTool = -1;
    pid_t program = -1;
    bool programExited = false;
    int programStatus = 0;
    double programExitMs = 0;
    std::string marker;
};

void Driver::connect()
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display %s\n", std::getenv("DISPLAY"));
        std::exit(1);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    root = it.data->root;
    screenWidth = it.data->width_in_pixels;
    screenHeight = it.data->height_in_pixels;

    // Structure notify as well: a request to minimise is sent to the root window with that mask.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY
        | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

xcb_atom_t Driver::atom(const char *name)
{
    auto found = atoms.find(name);
    if (found != atoms.end())
        return found->second;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    atoms[name] = value;
    return value;
}

std::string Driver::atomName(xcb_atom_t value)
{
    for (const auto &[name, known] : atoms) {
        if (known == value)
            return name;
    }
    xcb_get_atom_name_reply_t *reply
        = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr);
    std::string name = reply
        ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
        : hex(value);
    std::free(reply);
    return name;
}

std::vector<std::uint8_t> Driver::property(
    xcb_window_t window, xcb_atom_t name, xcb_atom_t *type, int *format)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
        nullptr);
    std::vector<std::uint8_t> value;
    if (reply) {
        const auto *data = static_cast<const std::uint8_t *>(xcb_get_property_value(reply));
        value.assign(data, data + xcb_get_property_value_length(reply));
        if (type)
            *type = reply->type;
        if (format)
            *format = reply->format;
    }
    std::free(reply);
    return value;
}

std::vector<std::uint32_t> Driver::cardinals(xcb_window_t window, xcb_atom_t name)
{
    int format = 0;
    const std::vector<std::uint8_t> bytes = property(window, name, nullptr, &format);
    std::vector<std::uint32_t> values(format == 32 ? bytes.size() / 4 : 0);
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::string Driver::windowManagerName()
{
    const std::vector<std::uint32_t> check = cardinals(root, atom("_NET_SUPPORTING_WM_CHECK"));
    if (check.empty() || check[0] == 0)
        return std::string();
    const std::vector<std::uint8_t> name
        = property(check[0], atom("_NET_WM_NAME"), nullptr, nullptr);
    return std::string(name.begin(), name.end());
}

bool Driver::hasWindowManager()
{
    const std::vector<std::uint32_t> check = cardinals(root, atom("_NET_SUPPORTING_WM_CHECK"));
    return !check.empty() && check[0] != 0;
}

bool Driver::hasSystemTray()
{
    const std::string selection = "_NET_SYSTEM_TRAY_S0"; // screen 0: Xvfb has one
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom(selection.c_str())), nullptr);
    const bool owned = reply && reply->owner != 0;
    std::free(reply);
    return owned;
}

xcb_window_t Driver::activeWindow()
{
    const std::vector<std::uint32_t> value = cardinals(root, atom("_NET_ACTIVE_WINDOW"));
    return value.empty() ? 0 : value[0];
}

xcb_window_t Driver::inputFocus()
{
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

// Bottom to top. With a window manager its own list of clients, otherwise the children of the
// root window.
std::vector<xcb_window_t> Driver::stacking()
{
    if (windowManager) {
        const std::vector<std::uint32_t> list = cardinals(root, atom("_NET_CLIENT_LIST_STACKING"));
        return {list.begin(), list.end()};
    }
    xcb_query_tree_reply_t *reply
        = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    std::vector<xcb_window_t> children;
    if (reply) {
        const xcb_window_t *data = xcb_query_tree_children(reply);
        children.assign(data, data + xcb_query_tree_children_length(reply));
    }
    std::free(reply);
    return children;
}

Window *Driver::find(xcb_window_t id)
{
    auto found = windows.find(id);
    return found == windows.end() ? nullptr : found->second.get();
}

Window *Driver::track(xcb_window_t id, bool overrideRedirect)
{
    if (Window *known = find(id))
        return known;
    auto window = std::make_unique<Window>();
    window->id = id;
    window->createdMs = msSinceStart();
    window->createdSequence = ++eventSequence;
    window->overrideRedirect = overrideRedirect;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    // A window mapped before the selection took effect (a tray docks its icons at once) sent
    // its MapNotify to nobody here; ask the server instead.
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr);
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
        window->mapped = window->everMapped = true;
    std::free(attributes);
    Window *added = window.get();
    windows[id] = std::move(window);
    // What was set before the selection took effect.
    for (const char *name : {"_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
             "_NET_WM_STATE", "WM_STATE"})
        readProperty(*added, atom(name), 0);
    if (added->everMapped)
        added->titlesWhenMapped = added->titles.size();
    return added;
}

// The categories of the RECORD extension's replies.
constexpr std::uint8_t recordFromClient = 1;
constexpr std::uint8_t recordStartOfData = 4;

void Driver::startRecording()
{
    for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON"})
        recordedAtoms.insert(atom(name));
    ownIdBase = xcb_get_setup(connection)->resource_id_base;
    if (const char *stall = std::getenv("DESKTOP_DRIVER_RECORD_STALL_MS"))
        recordStallMs = std::max(0, std::atoi(stall));
    recordConnection = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t *extension = xcb_connection_has_error(recordConnection)
        ? nullptr
        : xcb_get_extension_data(recordConnection, &xcb_record_id);
    if (!extension || !extension->present) {
        note("the X server has no RECORD extension: property values are read back");
        xcb_disconnect(recordConnection);
        recordConnection = nullptr;
        return;
    }
    // Every client, so that each change notice has its copy whoever made the change, and the
    // driver's own selections of events show where in the recording its notices begin.
    const xcb_record_context_t context = xcb_generate_id(recordConnection);
    const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    xcb_record_range_t ranges[2] {};
    ranges[0].core_requests.first = ranges[0].core_requests.last = XCB_CHANGE_WINDOW_ATTRIBUTES;
    ranges[1].core_requests.first = ranges[1].core_requests.last = XCB_CHANGE_PROPERTY;
    xcb_generic_error_t *error = xcb_request_check(recordConnection,
        xcb_record_create_context_checked(
            recordConnection, context, XCB_RECORD_H_TYPE_FROM_CLIENT_TIME, 1, 2, &clients, ranges));
    if (error) {
        std::free(error);
        note("cannot record the X requests: property values are read back");
        xcb_disconnect(recordConnection);
        recordConnection = nullptr;
        return;
    }
    recordSequence = xcb_record_enable_context(recordConnection, context).sequence;
    xcb_flush(recordConnection);
    const double until = msSinceStart() + 5000;
    while (!recordingStarted && recordConnection && msSinceStart() < until) {
        pollfd descriptor {xcb_get_file_descriptor(recordConnection), POLLIN, 0};
        ::poll(&descriptor, 1, 50);
        readRecording();
    }
    if (!recordingStarted)
        throw std::runtime_error("the X server did not start recording");
}

std::uint32_t word(const std::uint8_t *at)
{
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

int Driver::recordDescriptor()
{
    return recordConnection && msSinceStart() >= recordStalledUntil
        ? xcb_get_file_descriptor(recordConnection)
        : -1;
}

void Driver::readRecording()
{
    if (!recordConnection || msSinceStart() < recordStalledUntil)
        return;
    // Reading an event reads whatever the connection holds; the replies queue up meanwhile.
    while (xcb_generic_event_t *event = xcb_poll_for_event(recordConnection))
        std::free(event);
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    while (xcb_poll_for_reply(recordConnection, recordSequence, &reply, &error)) {
        if (!reply) {
            std::free(error);
            note("the X server stopped recording: property values are read back");
            xcb_disconnect(recordConnection);
            recordConnection = nullptr;
            return;
        }
        const auto *data = static_cast<xcb_record_enable_context_reply_t *>(reply);
        const std::uint8_t *bytes = xcb_record_enable_context_data(data);
        const std::size_t length = xcb_record_enable_context_data_length(data);
        if (data->category == recordStartOfData)
            recordingStarted = true;
        // Each request comes after the server time it was made at, in the order the X server
        // carried them out. One reply holds the requests of one client.
        for (std::size_t at = 0;
             data->category == recordFromClient && !data->client_swapped && at + 8 <= length;) {
            const std::uint32_t serverTime = word(bytes + at);
            const std::uint8_t *request = bytes + at + 4;
            std::uint16_t shortLength;
            std::memcpy(&shortLength, request + 2, 2);
            // BIG-REQUESTS: a length of 0 means the real one follows.
            const std::size_t skip = shortLength == 0 ? 4 : 0;
            if (at + 8 + skip > length)
                break;
            const std::size_t size = 4 * std::size_t(skip ? word(request + 4) : shortLength);
            if (size < 4 + skip || at + 4 + size > length)
                break;
            // The fields where they are in a request of the usual length.
            const std::uint8_t *fields = request + skip;
            if (request[0] == XCB_CHANGE_PROPERTY && size >= 24 + skip) {
                recordedChange(serverTime, request, size);
            } else if (request[0] == XCB_CHANGE_WINDOW_ATTRIBUTES && size >= 12 + skip
                && data->xid_base == ownIdBase) {
                // The driver's selection of a window's events, always with the mask alone.
                const std::uint32_t valueMask = word(fields + 8);
                if (valueMask == XCB_CW_EVENT_MASK && size >= 16 + skip
                    && (word(fields + 12) & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
                    const xcb_window_t window = word(fields + 4);
                    watched.insert(window);
                    for (xcb_atom_t name : recordedAtoms)
                        sent.erase({window, name});
                }
            }
            at += 4 + size;
        }
        std::free(reply);
        if (recordStallMs && ++recordBatches % 25 == 0) {
            recordStalledUntil = msSinceStart() + recordStallMs;
            return;
        }
    }
}

void Driver::recordedChange(std::uint32_t serverTime, const std::uint8_t *request, std::size_t size)
{
    std::uint16_t shortLength;
    std::memcpy(&shortLength, request + 2, 2);
    const std::size_t skip = shortLength == 0 ? 4 : 0;
    const std::uint8_t *fields = request + skip;
    const xcb_window_t window = word(fields + 4);
    const xcb_atom_t name = word(fields + 8);
    // A change made before the driver watched the window sends it no notice.
    if (!recordedAtoms.count(name) || !watched.count(window))
        return;
    const std::size_t valueBytes = std::size_t(word(fields + 20)) * (fields[16] / 8);
    Sent copy {serverTime, false, {}};
    if (request[1] == XCB_PROP_MODE_REPLACE && 24 + skip + valueBytes <= size) {
        copy.whole = true;
        copy.value.assign(fields + 24, fields + 24 + valueBytes);
    }
    std::deque<Late> &waiting = late[{window, name}];
    if (waiting.empty()) {
        sent[{window, name}].push_back(std::move(copy));
        return;
    }
    const Late change = waiting.front();
    waiting.pop_front();
    useLateCopy(change, copy);
}

std::optional<Driver::Sent> Driver::takeSent(xcb_window_t window, xcb_atom_t name)
{
    // The copy of the request and the notice of its change travel on two connections, so
    // either may come first, and the driver may be behind on either. Both come in the order the
    // X server made the changes, one copy for each notice: the next copy is this notice's.
    const double deadline = msSinceStart() + scaled(1000);
    for (;;) {
        readRecording();
        auto queue = sent.find({window, name});
        if (queue != sent.end() && !queue->second.empty()) {
            Sent copy = std::move(queue->second.front());
            queue->second.pop_front();
            return copy;
        }
        const double left = deadline - msSinceStart();
        if (left <= 0 || !recordConnection)
            return std::nullopt;
        pollfd descriptor {recordDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, int(std::min(left, 20.0)) + 1);
    }
}

// FNV-1a over the whole property: every size of the icon, pixel for pixel.
Window::Icon iconOf(const std::vector<std::uint8_t> &bytes, double ms, std::uint32_t serverTime)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    std::string sizes;
    std::vector<std::uint32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    for (std::size_t i = 0; i + 1 < values.size();) {
        const std::uint64_t w = values[i], h = values[i + 1];
        sizes += (sizes.empty() ? "" : ",") + std::to_string(w) + "x" + std::to_string(h);
        i += 2 + w * h;
    }
    return {ms, serverTime, hash, sizes};
}

void Driver::useLateCopy(const Late &change, const Sent &copy)
{
    Window *window = find(change.window);
    if (!window || !copy.whole)
        return;
    if (change.name == atom("_NET_WM_ICON")) {
        if (change.index >= window->icons.size() || copy.value.empty())
            return;
        Window::Icon &icon = window->icons[change.index];
        const Window::Icon recorded = iconOf(copy.value, icon.ms, icon.serverTime);
        icon.hash = recorded.hash;
        icon.sizes = recorded.sizes;
        icon.readBack = false;
        logLine("%s _NET_WM_ICON server %u was %016llx %s, as its late copy shows",
            hex(window->id).c_str(), icon.serverTime, static_cast<unsigned long long>(icon.hash),
            icon.sizes.c_str());
        return;
    }
    auto &list = change.name == atom("_NET_WM_NAME") ? window->titles : window->iconNames;
    if (change.index >= list.size())
        return;
    Window::Title &title = list[change.index];
    title.text.assign(copy.value.begin(), copy.value.end());
    title.readBack = false;
    logLine("%s %s server %u was \"%s\", as its late copy shows", hex(window->id).c_str(),
        atomName(change.name).c_str(), title.serverTime, title.text.c_str());
}

void Driver::readProperty(Window &window, xcb_atom_t name, std::uint32_t serverTime, bool changed)
{
    const bool recorded = changed && recordConnection && recordedAtoms.count(name);
    std::optional<Sent> copy;
    if (recorded)
        copy = takeSent(window.id, name);
    // A value read back is the one at the time of reading, which may be later than the change.
    const bool readBack = recorded && (!copy || !copy->whole);
    const auto valueOf = [&] {
        if (copy && copy->whole)
            return std::move(copy->value);
        return property(window.id, name);
    };
    if (recorded && !copy)
        logLine("%s %s server %u not recorded yet, read back", hex(window.id).c_str(),
            atomName(name).c_str(), serverTime);
    else if (readBack)
        logLine("%s %s server %u not replaced whole, read back", hex(window.id).c_str(),
            atomName(name).c_str(), serverTime);
    // Where a copy that comes later puts its value.
    const auto awaitCopy = [&](std::size_t index) {
        if (recorded && !copy)
            late[{window.id, name}].push_back({window.id, name, index});
    };
    const double now = msSinceStart();
    const bool ours = window.pid != 0 && window.pid == std::uint32_t(program);
    if (name == atom("_NET_WM_PID")) {
        const std::vector<std::uint32_t> value = cardinals(window.id, name);
        window.pid = value.empty() ? 0 : value[0];
        if (window.pid == std::uint32_t(program))
            logLine("%s belongs to the program", hex(window.id).c_str());
    } else if (name == atom("_NET_WM_NAME") || name == atom("_NET_WM_ICON_NAME")) {
        const std::vector<std::uint8_t> bytes = valueOf();
        const std::string value(bytes.begin(), bytes.end());
        auto &list = name == atom("_NET_WM_NAME") ? window.titles : window.iconNames;
        if (list.empty() || list.back().text != value || readBack || list.back().readBack) {
            list.push_back({now, serverTime, value, readBack});
            awaitCopy(list.size() - 1);
            if (ours || window.pid == 0)
                logLine(
                    "%s %s \"%s\"", hex(window.id).c_str(), atomName(name).c_str(), value.c_str());
        }
    } else if (name == atom("_NET_WM_ICON")) {
        const std::vector<std::uint8_t> bytes = valueOf();
        if (bytes.empty() && !readBack)
            return;
        window.icons.push_back(iconOf(bytes, now, serverTime));
        window.icons.back().readBack = readBack;
        awaitCopy(window.icons.size() - 1);
        logLine("%s _NET_WM_ICON %016llx %s server %u%s", hex(window.id).c_str(),
            static_cast<unsigned long long>(window.icons.back().hash),
            window.icons.back().sizes.c_str(), serverTime, readBack ? " (read back)" : "");
    } else if (name == atom("_NET_WM_STATE")) {
        const std::vector<std::uint32_t> value = cardinals(window.id, name);
        window.netState.assign(value.begin(), value.end());
        if (std::find(value.begin(), value.end(), atom("_NET_WM_STATE_DEMANDS_ATTENTION"))
            != value.end())
            window.askedForAttention = true;
        std::string names;
        for (xcb_atom_t state : window.netState)
            names += " " + atomName(state);
        logLine("%s _NET_WM_STATE%s", hex(window.id).c_str(), names.c_str());
    } else if (name == atom("WM_STATE")) {
        const std::vector<std::uint32_t> value = cardinals(window.id, name);
        window.wmState = value.empty() ? 0xffffffff : value[0];
        logLine("%s WM_STATE %d", hex(window.id).c_str(), int(window.wmState));
    }
    if (name == atom("WM_STATE") || name == atom("_NET_WM_STATE")) {
        // A window the user has never seen cannot have been minimised: mutter 48 marks a new
        // window Iconic while its frame is being made, before it maps the window.
        if (minimised(window) && !window.everMapped)
            logLine("%s minimised before it was ever mapped: not counted", hex(window.id).c_str());
        else if (minimised(window) && window.minimisedMs < 0)
            window.minimisedMs = now;
        else if (!minimised(window) && window.mapped && window.minimisedMs >= 0
            && window.restoredMs < 0)
            window.restoredMs = now;
    }
}

void Driver::handle(xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
        if (created->parent == root)
            track(created->window, created->override_redirect);
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
        Window *window = find(mapped->window);
        if (window && !window->mapped) {
            if (!window->everMapped)
                window->titlesWhenMapped = window->titles.size();
            window->mapped = window->everMapped = true;
            if (window->pid == std::uint32_t(program))
                logLine("%s mapped", hex(window->id).c_str());
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto *unmapped = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
        Window *window = find(unmapped->window);
        if (window && window->mapped) {
            window->mapped = false;
            if (window->pid == std::uint32_t(program))
                logLine("%s unmapped", hex(window->id).c_str());
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
        Window *window = find(destroyed->window);
        if (window && !window->destroyed) {
            window->destroyed = true;
            window->mapped = false;
            if (window->goneMs < 0) {
                window->goneMs = msSinceStart();
                window->goneSequence = ++eventSequence;
            }
            if (window->pid == std::uint32_t(program))
                logLine("%s destroyed", hex(window->id).c_str());
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto *changed = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (changed->window == root) {
            if (changed->atom == atom("_NET_ACTIVE_WINDOW")) {
                active = activeWindow();
                logLine("active window %s", hex(active).c_str());
            }
        } else if (Window *window = find(changed->window)) {
            if (changed->state == XCB_PROPERTY_DELETE && changed->atom == atom("WM_STATE")
                && !window->mapped && window->everMapped && window->goneMs < 0) {
                // Withdrawn by the program: the window is gone even if not yet destroyed.
                window->goneMs = msSinceStart();
                window->goneSequence = ++eventSequence;
            }
            readProperty(
                *window, changed->atom, changed->time, changed->state == XCB_PROPERTY_NEW_VALUE);
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
        if (Window *window = find(message->window);
            window && window->pid == std::uint32_t(program)) {
            const std::uint32_t *data = message->data.data32;
            logLine("%s sends %s %u %s %s", hex(message->window).c_str(),
                atomName(message->type).c_str(), data[0],
                data[1] > 0xffff ? atomName(data[1]).c_str() : std::to_string(data[1]).c_str(),
                data[2] > 0xffff ? atomName(data[2]).c_str() : std::to_string(data[2]).c_str());
        }
        // Without a window manager nobody sets the state asked for; the request is what shows.
        if (Window *window = find(message->window); window && message->type == atom("_NET_WM_STATE")
            && message->data.data32[0] == 1
            && (message->data.data32[1] == atom("_NET_WM_STATE_DEMANDS_ATTENTION")
                || message->data.data32[2] == atom("_NET_WM_STATE_DEMANDS_ATTENTION")))
            window->askedForAttention = true;
        if (message->type == atom("WM_CHANGE_STATE") && message->data.data32[0] == 3) {
            minimiseRequested = true;
            logLine("%s asks to be minimised", hex(message->window).c_str());
        }
        break;
    }
    default:
        break;
    }
}

void Driver::pump(int timeoutMs)
{
    xcb_flush(connection);
    pollfd descriptors[2]
        = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {recordDescriptor(), POLLIN, 0}};
    ::poll(descriptors, 2, std::max(0, timeoutMs));
    readRecording();
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "lost the display\n");
        stopProgram();
        std::exit(1);
    }
    checkProgram();
}

bool Driver::waitFor(const std::function<bool()> &done, double timeoutMs, const char *what)
{
    const double deadline = msSinceStart() + timeoutMs;
    for (;;) {
        if (done())
            return true;
        const double left = deadline - msSinceStart();
        if (left <= 0) {
            failed(
                std::string("timed out after ") + std::to_string(int(timeoutMs)) + " ms: " + what);
            return false;
        }
        pump(int(std::min(left, 50.0)) + 1);
    }
}

void Driver::spawnProgram()
{
    char text[64];
    std::snprintf(text, sizeof text, "yugepot-e2e-%d-%lld", int(getpid()),
        static_cast<long long>(Clock::now().time_since_epoch().count()));
    marker = text;

    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        // Its own process group, so that whatever it starts can be found and stopped.
        setpgid(0, 0);
        const int out = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        ::close(xcb_get_file_descriptor(connection));
        setenv("YUGEPOT_E2E_MARKER", marker.c_str(), 1);
        std::vector<char *> argv;
        for (std::string &argument : options.command)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(child, child);
    program = child;
    programGroup = child;
    logLine("started %s as %d", options.command.back().c_str(), int(program));
}

bool Driver::checkProgram()
{
    if (program < 0 || programExited)
        return !programExited;
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) {
        programExited = true;
        programStatus = status;
        programExitMs = msSinceStart();
        if (WIFEXITED(status))
            logLine("the program exited with status %d", WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            logLine("the program was killed by signal %d", WTERMSIG(status));
    }
    return !programExited;
}

void Driver::stopProgram()
{
    if (fullscreenTool > 0) {
        kill(fullscreenTool, SIGTERM);
        waitpid(fullscreenTool, nullptr, 0);
        fullscreenTool = -1;
    }
    if (program < 0)
        return;
    kill(-program, SIGTERM);
    for (int i = 0; i < 40 && kill(-program, 0) == 0; ++i) {
        checkProgram();
        usleep(50000);
    }
    kill(-program, SIGKILL);
    checkProgram();
    if (!programExited)
        waitpid(program, nullptr, 0);
}

int Driver::runTool(const std::vector<std::string> &arguments)
{
    const pid_t child = spawnTool(arguments);
    if (child < 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
        pump(20);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t Driver::spawnTool(const std::vector<std::string> &arguments)
{
    std::string line;
    std::vector<char *> argv;
    std::vector<std::string> copy = arguments;
    for (std::string &argument : copy) {
        argv.push_back(argument.data());
        line += " " + argument;
    }
    argv.push_back(nullptr);
    logLine("run%s", line.c_str());
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        failed("cannot run " + arguments[0]);
        return -1;
    }
    return child;
}

double Driver::cpuMs()
{
    FILE *file = std::fopen(("/proc/" + std::to_string(program) + "/stat").c_str(), "r");
    if (!file)
        return 0;
    char text[1024] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // The fields after the command name, which is in parentheses and may hold blanks.
    const char *rest = std::strrchr(text, ')');
    if (!length || !rest)
        return 0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(
            rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system)
        != 2)
        return 0;
    return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool Driver::nothingLeftRunning()
{
    bool clean = true;
    if (kill(-program, 0) == 0 || errno != ESRCH) {
        failed("processes of the program's group are still running");
        clean = false;
    }
    // Anything it started carries the marker in its environment, even if it left the group.
    DIR *proc = opendir("/proc");
    const std::string needle = "YUGEPOT_E2E_MARKER=" + marker;
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/environ";
        FILE *file = std::fopen(path.c_str(), "rb");
        if (!file)
            continue;
        std::string environment;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            environment.append(buffer, n);
        std::fclose(file);
        if (environment.find(needle) != std::string::npos) {
            failed("process " + std::to_string(pid) + " started by the program still runs");
            clean = false;
        }
    }
    if (proc)
        closedir(proc);
    return clean;
}

bool Driver::focusWindow(xcb_window_t window, const char *what)
{
    if (!windowManager) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        return waitFor([&] { return inputFocus() == window; }, scaled(2000), what);
    }
    if (active == window)
        return true;
    requestActivation(window);
    return waitFor([&] { return active == window; }, scaled(3000), what);
}

void Driver::requestActivation(xcb_window_t window)
{
    // As a pager or task bar asks for it: the window manager then always obeys.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

xcb_window_t Driver::createOtherWindow()
{
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {0xffe0e0e0, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 40, 40, 420, 300, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
        values);
    const std::string title = "another program";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
        atom("UTF8_STRING"), 8, title.size(), title.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
        XCB_ATOM_STRING, 8, title.size(), title.data());
    const char windowClass[] = "e2e-other\0E2eOther";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
        XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    // WM_HINTS: it takes the keyboard when given the focus.
    const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
        XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    logLine("created the other window %s", hex(window).c_str());
    return window;
}

// A terminal filling the screen, in one flat colour: what a full-screen video or game is to the
// window manager.
xcb_window_t Driver::startFullscreenWindow()
{
    fullscreenTool = spawnTool({"xterm", "-fullscreen", "-fa", "monospace", "-bg", "#203040", "-fg",
        "#203040", "-cr", "#203040", "-title", "full screen", "-e", "sleep", "3600"});
    if (fullscreenTool < 0)
        return 0;
    Window *terminal = nullptr;
    waitFor(
        [&] {
            for (auto &[id, window] : windows) {
                if (window->pid == std::uint32_t(fullscreenTool) && window->mapped
                    && !window->overrideRedirect)
                    terminal = window.get();
            }
            return terminal != nullptr;
        },
        scaled(10000), "the full-screen xterm to show");
    if (!terminal)
        return 0;
    const xcb_atom_t fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    if (windowManager
        && !waitFor(
            [&] {
                return std::find(terminal->netState.begin(), terminal->netState.end(), fullscreen)
                    != terminal->netState.end();
            },
            scaled(5000), "the xterm to be full screen (_NET_WM_STATE_FULLSCREEN)"))
        return 0;
    logLine("the full-screen xterm is %s", hex(terminal->id).c_str());
    return terminal->id;
}

std::vector<std::uint32_t> Driver::centrePatch(xcb_window_t window)
{
    constexpr int width = 24, height = 8;
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    std::vector<std::uint32_t> pixels;
    if (!geometry)
        return pixels;
    xcb_translate_coordinates_reply_t *position = xcb_translate_coordinates_reply(connection,
        xcb_translate_coordinates(connection, window, root, geometry->width / 2 - width / 2,
            geometry->height / 2 - height / 2),
        nullptr);
    std::free(geometry);
    if (!position)
        return pixels;
    xcb_get_image_reply_t *image = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, position->dst_x, position->dst_y,
            width, height, ~0u),
        nullptr);
    std::free(position);
    // Depth 24 in 32 bits a pixel, as Xvfb's screen is set up.
    if (image && xcb_get_image_data_length(image) == width * height * 4) {
        pixels.resize(width * height);
        std::memcpy(pixels.data(), xcb_get_image_data(image), pixels.size() * 4);
        for (std::uint32_t &pixel : pixels)
            pixel &= 0xffffff;
    }
    std::free(image);
    return pixels;
}

bool Driver::minimised(const Window &window) const
{
    const xcb_atom_t hidden = const_cast<Driver *>(this)->atom("_NET_WM_STATE_HIDDEN");
    return window.wmState == 3
        || std::find(window.netState.begin(), window.netState.end(), hidden)
        != window.netState.end();
}

bool Driver::centred(const Window &window, std::string &where)
{
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window.id), nullptr);
    xcb_translate_coordinates_reply_t *position = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window.id, root, 0, 0), nullptr);
    if (!geometry || !position) {
        std::free(geometry);
        std::free(position);
        return false;
    }
    std::vector<std::uint32_t> frame = cardinals(window.id, atom("_NET_FRAME_EXTENTS"));
    frame.resize(4, 0); // left, right, top, bottom
    const int left = position->dst_x - int(frame[0]);
    const int top = position->dst_y - int(frame[2]);
    const int width = geometry->width + int(frame[0] + frame[1]);
    const int height = geometry->height + int(frame[2] + frame[3]);
    std::free(geometry);
    std::free(position);
    where = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+"
        + std::to_string(top);
    // Halves may round either way.
    return std::abs(2 * left - (screenWidth - width)) <= 1
        && std::abs(2 * top - (screenHeight - height)) <= 1;
}

void Driver::checkBorder(const Window &window, const char *which)
{
    std::vector<std::uint32_t> actions;
    waitFor(
        [&] {
            actions = cardinals(window.id, atom("_NET_WM_ALLOWED_ACTIONS"));
            return !actions.empty();
        },
        scaled(2000), "the window manager's _NET_WM_ALLOWED_ACTIONS");
    std::string names;
    std::string wrong;
    for (std::uint32_t action : actions) {
        const std::string name = atomName(action);
        names += " " + name;
        if (name == "_NET_WM_ACTION_RESIZE" || name == "_NET_WM_ACTION_MAXIMIZE_HORZ"
            || name == "_NET_WM_ACTION_MAXIMIZE_VERT")
            wrong += " " + name;
    }
    logLine("%s allowed actions:%s", which, names.c_str());
    if (!wrong.empty())
        failed(std::string("the ") + which + " window has a fixed border, but allows" + wrong);
    // The taskbars of the desktops built on this window manager (LXQt's on openbox) list no
    // toolbar windows, nor any type but normal, dialog and utility: the alarm keeps the type Qt
    // gives it, so that it can be reached from the taskbar and with Alt+Tab.
    if (std::string(which) == "alarm" && options.alarmTypedNormal) {
        for (std::uint32_t type : cardinals(window.id, atom("_NET_WM_WINDOW_TYPE"))) {
            if (atomName(type) != "_NET_WM_WINDOW_TYPE_NORMAL")
                failed("the alarm window is typed " + atomName(type));
        }
    }

    // The buttons on its title bar, as the Motif hints ask for them: with "all" set, the bits
    // listed are the ones left out.
    const std::vector<std::uint32_t> hints = cardinals(window.id, atom("_MOTIF_WM_HINTS"));
    const bool decorationsGiven = hints.size() >= 3 && (hints[0] & 2);
    const std::uint32_t decorations = decorationsGiven ? hints[2] : 1;
    const auto button = [&](std::uint32_t bit) {
        return (decorations & 1) ? !(decorations & bit) : bool(decorations & bit);
    };
    std::string buttons;
    if (button(1u << 5))
        buttons += " minimise";
    if (button(1u << 6))
        buttons += " maximise";
    logLine("%s _MOTIF_WM_HINTS decorations 0x%x%s", which, decorations, buttons.c_str());
    if (!buttons.empty())
        failed(std::string("the ") + which + " window has the title-bar button(s)" + buttons);
}

// The title the window was shown with and each one it had after. Qt first names a window after
// the program's file and then sets its title: a title that went before the map does not count.
void Driver::checkShownTitle(const Window &window, const char *which)
{
    const std::size_t first
        = window.titlesWhenMapped > 0 ? window.titlesWhenMapped - 1 : window.titles.size();
    // A title read back is put right when its copy comes.
    const auto readBack = [&] {
        for (std::size_t i = first; i < window.titles.size(); ++i) {
            if (window.titles[i].readBack)
                return true;
        }
        return false;
    };
    const double until = msSinceStart() + scaled(5000);
    while (readBack() && msSinceStart() < until)
        pump(20);
    std::string shown;
    bool right = window.titlesWhenMapped > 0;
    for (std::size_t i = first; i < window.titles.size(); ++i) {
        const Window::Title &title = window.titles[i];
        shown += (shown.empty() ? "\"" : ", \"") + title.text + "\""
            + (title.readBack ? " (read back)" : "");
        right = right && title.text == "ユゲポット" && !title.readBack;
    }
    if (!right)
        failed(std::string("the ") + which + " window is not shown under the title ユゲポット but "
            + (shown.empty() ? std::string("none") : shown));
}

int Driver::run()
{
    try {
        return runSteps();
    } catch (const std::exception &error) {
        failed(error.what());
        stopProgram();
        return 1;
    }
}

int Driver::runSteps()
{
    if (!options.logPath.empty()) {
        logFile = std::fopen(options.logPath.c_str(), "w");
        if (!logFile) {
            std::perror(options.logPath.c_str());
            return 1;
        }
    }
    connect();
    startRecording();
    note("display " + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
        + ", screen " + std::to_string(screenWidth) + "x" + std::to_string(screenHeight));

    if (options.windowManager.value_or(false)) {
        if (!waitFor([&] { return hasWindowManager(); }, 60000, "a window manager"))
            return 1;
    }
    windowManager = hasWindowManager();
    if (windowManager)
        note("window manager " + windowManagerName());
    if (options.windowManager && *options.windowManager != windowManager) {
        failed(
            windowManager ? "a window manager runs where none should" : "no window manager runs");
        return 1;
    }
    active = activeWindow();
    if (options.systemTray
        && !waitFor([&] { return hasSystemTray(); }, 60000, "a system tray to be there"))
        return 1;
    if (!options.systemTray && hasSystemTray()) {
        failed("a system tray is there where none should be");
        return 1;
    }

    spawnProgram();
    const auto fail = [&](const char *why) {
        if (why)
            failed(why);
        stopProgram();
        return 1;
    };

    // 1. The main window comes up under its product name.
    Window *main = nullptr;
    const auto programWindow = [&](Window *window) {
        return window->pid == std::uint32_t(program) && !window->overrideRedirect;
    };
    // xfwm4 focuses a new window with the time of the last event it saw, and the X server
    // ignores a focus change older than the last one: after a focus change of its own (as it
    // starts), a window mapped before any other event reaches it stays unfocused. On a desktop
    // events reach the window manager all the time; here a root property changes ten times a
    // second until the window shows, as a panel's clock would change one.
    std::uint32_t ticks = 0;
    double tickedMs = -1000;
    const auto tick = [&] {
        if (!windowManager || msSinceStart() - tickedMs < 100)
            return;
        tickedMs = msSinceStart();
        ++ticks;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom("_YUGEPOT_E2E_CLOCK"),
            XCB_ATOM_CARDINAL, 32, 1, &ticks);
        xcb_flush(connection);
    };
    if (!waitFor(
            [&] {
                tick();
                for (auto &[id, window] : windows) {
                    if (programWindow(window.get()) && window->mapped) {
                        main = window.get();
                        return true;
                    }
                }
                return !checkProgram();
            },
            scaled(30000), "the main window to show"))
        return fail(nullptr);
    if (!main)
        return fail("the program ended before showing its window");
    const double shownMs = msSinceStart();
    note("main window " + hex(main->id) + " shown after " + std::to_string(int(shownMs)) + " ms");
    if (!waitFor([&] { return !main->icons.empty(); }, scaled(3000), "the main window's icon"))
        return fail(nullptr);
    const std::uint64_t windowIcon = main->icons.back().hash;
    // Both windows have a fixed border without minimise and maximise buttons; the main window
    // still minimises itself at a start.
    if (windowManager)
        checkBorder(*main, "main");
    std::string where;
    if (waitFor([&] { return centred(*main, where); }, scaled(2000),
            "the main window to be centred on the screen"))
        note("main window centred at " + where + " (with its frame)");
    else
        failed("the main window is at " + where + ", not centred");

    // 2. The user presses 1 and Enter with the window in front. A window manager on a loaded
    // machine (two cores, with the Wayland rows' compositors beside it) may take many seconds;
    // the wait only guards against one that never does.
    if (windowManager)
        waitFor([&] { return active == main->id; }, 60000,
            "the window manager to activate the new window");
    if (!focusWindow(main->id, "the main window to take the focus"))
        return fail(nullptr);
    checkShownTitle(*main, "main");
    const double startMs = msSinceStart();
    const double startCpuMs = cpuMs();
    if (runTool({"xdotool", "key", "1", "Return"}) != 0)
        return fail("xdotool could not type 1 and Enter");

    const auto countdownTitles = [&] {
        std::vector<const Window::Title *> list;
        for (const Window::Title &title : main->titles) {
            if (title.ms >= startMs)
                list.push_back(&title);
        }
        return list;
    };
    if (!waitFor([&] { return !countdownTitles().empty(); }, scaled(5000),
            "the title to start counting down"))
        return fail(nullptr);
    const std::string firstTitle = countdownTitles().front()->text;
    // A sanitizer or memcheck build on a loaded machine may show its first title seconds after
    // Enter; it still counts from the minute chosen.
    const bool late = options.slow && firstTitle.size() == 4 && firstTitle.compare(0, 3, "0:5") == 0
        && firstTitle[3] >= '5';
    if (firstTitle != "1:00" && firstTitle != "0:59" && !late)
        return fail(("the countdown starts at \"" + firstTitle
            + "\", not at 1:00 or 0:59 for 1 "
              "minute")
                        .c_str());

    // With a system tray the countdown shows there as well: a small window of the program,
    // made at the start and docked into the tray (titled with the program's name, as Qt titles
    // it, and so is the alarm).
    const auto trayIcon = [&](const Window *alarm = nullptr) -> Window * {
        for (auto &[id, window] : windows) {
            if (window.get() != main && window.get() != alarm
                && window->pid == std::uint32_t(program) && window->createdMs > startMs
                && window->everMapped && window->titles.empty() == false)
                return window.get();
        }
        return nullptr;
    };
    Window *tray = nullptr;
    if (options.systemTray) {
        if (waitFor([&] { return (tray = trayIcon()) != nullptr; }, scaled(5000),
                "the countdown's icon in the system tray"))
            note("tray icon " + hex(tray->id) + " \"" + tray->titles.back().text + "\"");
    }

    // 3. The window minimises itself.
    if (windowManager) {
        // A window left on screen still counts down; the rest of the run shows what else holds.
        if (waitFor([&] { return main->minimisedMs >= 0; }, scaled(5000),
                "the main window to be minimised (_NET_WM_STATE_HIDDEN or WM_STATE Iconic)"))
            note("main window minimised " + std::to_string(int(main->minimisedMs - startMs))
                + " ms after Enter");
    } else {
        waitFor([&] { return minimiseRequested; }, scaled(5000),
            "the main window to ask to be minimised (WM_CHANGE_STATE)");
    }

    // 4. The user goes on with something else.
    const xcb_window_t other
        = options.fullscreenWindow ? startFullscreenWindow() : createOtherWindow();
    if (!other)
        return fail("the other program's window did not show");
    if (windowManager)
        waitFor([&] { return active == other; }, scaled(3000),
            "the window manager to activate the other window");
    if (!focusWindow(other, "the other window to become active"))
        return fail(nullptr);
    note("another window " + hex(other) + " is active");
    if (!options.countdownScreenshotPath.empty()
        && runTool({"import", "-window", "root", options.countdownScreenshotPath}) != 0)
        failed("could not take the screenshot of the countdown");

    // 5. The alarm: a new top-level window of the program.
    Window *alarm = nullptr;
    if (!waitFor(
            [&] {
                for (auto &[id, window] : windows) {
                    if (window.get() != main && programWindow(window.get()) && window->mapped
                        && window->createdMs > startMs) {
                        alarm = window.get();
                        return true;
                    }
                }
                return !checkProgram();
            },
            (options.slow ? 90000 : 65000) - (msSinceStart() - startMs),
            "the alarm window within a minute and 5 seconds"))
        return fail(nullptr);
    if (!alarm)
        return fail("the program ended during the countdown");
    const double alarmMs = msSinceStart();
    const double countingCpuMs = cpuMs() - startCpuMs;
    const double alarmAfter = alarmMs - startMs;
    char figure[160];
    timespec wallClock {};
    clock_gettime(CLOCK_REALTIME, &wallClock);
    std::snprintf(figure, sizeof figure,
        "alarm window %s shown %.2f s after Enter (shown at wall clock %lld.%03ld)",
        hex(alarm->id).c_str(), alarmAfter / 1000, static_cast<long long>(wallClock.tv_sec),
        wallClock.tv_nsec / 1000000);
    note(figure);
    std::snprintf(figure, sizeof figure, "CPU time used while counting down: %.0f ms in %.1f s",
        countingCpuMs, alarmAfter / 1000);
    note(figure);
    // The first tick whose remaining time is 0 comes after 59 to 60.2 s.
    if (!options.slow && (alarmAfter < 58800 || alarmAfter > 61500))
        failed("the alarm came after " + std::to_string(int(alarmAfter)) + " ms, not 59-61 s");
    if (windowManager && main->restoredMs >= 0)
        failed("the main window came back from being minimised "
            + std::to_string(int(main->restoredMs - main->minimisedMs)) + " ms after it was");
    checkShownTitle(*alarm, "alarm");

    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    waitFor(
        [&] {
            return std::find(alarm->netState.begin(), alarm->netState.end(), above)
                != alarm->netState.end();
        },
        scaled(2000), "the alarm window's _NET_WM_STATE_ABOVE");
    if (!waitFor([&] { return gone(*main); }, scaled(3000), "the main window to go"))
        return fail(nullptr);
    note("main window gone " + std::to_string(int(main->goneMs - alarm->createdMs))
        + " ms after the alarm window was made");
    if (windowManager)
        checkBorder(*alarm, "alarm");
    if (waitFor([&] { return centred(*alarm, where); }, scaled(2000),
            "the alarm window to be centred on the screen"))
        note("alarm window centred at " + where + " (with its frame)");
    else
        failed("the alarm window is at " + where + ", not centred");
    // So that the taskbar marks it.
    waitFor([&] { return alarm->askedForAttention; }, scaled(2000),
        "the alarm window to ask for attention (_NET_WM_STATE_DEMANDS_ATTENTION)");
    if (main->goneSequence < alarm->createdSequence)
        failed("the main window went before the alarm window was made");
    analyseCountdown(*main, windowIcon, startMs);
    if (tray
        && !waitFor([&] { return !tray->mapped; }, scaled(2000),
            "the tray icon to go with the main window"))
        failed("the tray icon stays after the alarm");
    if (!options.systemTray && trayIcon(alarm))
        failed("a window other than the alarm showed during the countdown");

    // The alarm must leave the keyboard where it was. Give any late activation time to show.
    const double settleUntil = msSinceStart() + scaled(1000);
    while (msSinceStart() < settleUntil) {
        pump(50);
        if (windowManager && active != other) {
            failed("the alarm took the activation: _NET_ACTIVE_WINDOW is " + hex(active));
            break;
        }
    }
    if (inputFocus() == alarm->id)
        failed("the alarm window took the keyboard focus");
    if (windowManager)
        note("_NET_ACTIVE_WINDOW is still the other window " + hex(active));

    const auto alarmAboveOther = [&] {
        const std::vector<xcb_window_t> order = stacking();
        const auto alarmAt = std::find(order.begin(), order.end(), alarm->id);
        const auto otherAt = std::find(order.begin(), order.end(), other);
        return alarmAt != order.end() && otherAt != order.end() && alarmAt > otherAt;
    };
    if (!alarmAboveOther())
        failed("the alarm window is not stacked above the other window");
    // What the user sees at the alarm's centre, to compare with the alarm once it has the focus.
    const std::vector<std::uint32_t> seenAtAlarm = centrePatch(alarm->id);
    const auto allOtherColour = [&](const std::vector<std::uint32_t> &patch) {
        return options.fullscreenWindow && !patch.empty()
            && std::all_of(
                patch.begin(), patch.end(), [](std::uint32_t p) { return p == 0x203040; });
    };
    if (allOtherColour(seenAtAlarm))
        failed("the alarm window is hidden behind the focused full-screen window");
    if (windowManager) {
        // The user clicks into the other program: it comes to the front, but the alarm stays
        // above it.
        const std::uint32_t raise = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, other, XCB_CONFIG_WINDOW_STACK_MODE, &raise);
        requestActivation(other);
        const double until = msSinceStart() + scaled(300);
        while (msSinceStart() < until)
            pump(int(until - msSinceStart()) + 1);
        if (active != other)
            failed("the other window is no longer active after it was clicked");
        if (!alarmAboveOther())
            failed("the alarm window fell below the other window when that was activated");
        else
            note("the alarm stays above the other window when that is activated again");
    }
    const std::vector<std::uint32_t> seenAfterClick = centrePatch(alarm->id);

    // 6. A picture of the alarm moment, once the animation has run a few frames.
    if (!options.screenshotPath.empty()) {
        const double shotAt = alarmMs + 800;
        while (msSinceStart() < shotAt)
            pump(int(shotAt - msSinceStart()) + 1);
        if (runTool({"import", "-window", "root", options.screenshotPath}) != 0)
            failed("could not take the screenshot");
    }

    // 7. The user presses Enter on the alarm window.
    if (!focusWindow(alarm->id, "the alarm window to take the focus"))
        return fail(nullptr);
    // The alarm, now active, is in front everywhere; let it and any compositor draw.
    const double drawnAt = msSinceStart() + scaled(500);
    while (msSinceStart() < drawnAt)
        pump(int(drawnAt - msSinceStart()) + 1);
    std::vector<std::uint32_t> alarmItself = centrePatch(alarm->id);
    // The window manager redraws the frame as the focus moves, and a loaded machine may show
    // the alarm's inside a moment later still: looked at again for a while before it counts.
    const double focusedAt = msSinceStart();
    while ((alarmItself.empty() || allOtherColour(alarmItself))
        && msSinceStart() < focusedAt + scaled(5000)) {
        pump(100);
        alarmItself = centrePatch(alarm->id);
    }
    if (msSinceStart() > focusedAt + 1)
        note("looked at the alarm's centre again for "
            + std::to_string(int(msSinceStart() - focusedAt)) + " ms");
    if (alarmItself.empty() || allOtherColour(alarmItself))
        failed("the alarm window does not show even with the focus");
    else if (seenAtAlarm != alarmItself && !allOtherColour(seenAtAlarm))
        failed("the pixels at the alarm's centre were not the alarm's when it came");
    else if (seenAfterClick != alarmItself)
        failed("the pixels at the alarm's centre were not the alarm's after the other window "
               "was clicked");
    else
        note("the alarm was seen at its centre when it came and after the other window was "
             "clicked");
    const double okMs = msSinceStart();
    if (runTool({"xdotool", "key", "Return"}) != 0)
        return fail("xdotool could not press Enter");
    if (!waitFor([&] { return programExited; }, scaled(5000),
            "the program to end after Enter on the alarm"))
        return fail(nullptr);
    std::snprintf(figure, sizeof figure, "program ended %.0f ms after Enter", programExitMs - okMs);
    note(figure);
    if (!WIFEXITED(programStatus) || WEXITSTATUS(programStatus) != 0)
        failed("the program did not exit with status 0 (wait status "
            + std::to_string(programStatus) + ")");
    nothingLeftRunning();

    stopProgram();

    if (failures.empty()) {
        note("all checks passed");
        return 0;
    }
    std::fprintf(stderr, "%zu check(s) failed\n", failures.size());
    return 1;
}

// What the X server received from the minimised window: titles and icons, in order.
void Driver::analyseCountdown(const Window &main, std::uint64_t windowIcon, double startMs)
{
    // Titles: optionally 1:00 (a start early in a second), then each second from 0:59 to 0:00.
    // Copies of the last changes may still be on their way.
    readRecording();
    // Titles written twice in a row count once, whether the copy or the read-back was late.
    std::vector<std::string> titles;
    std::vector<std::uint32_t> titleTimes;
    std::size_t titlesReadBack = 0;
    for (const Window::Title &title : main.titles) {
        if (title.ms >= startMs && (titles.empty() || titles.back() != title.text)) {
            titles.push_back(title.text);
            titleTimes.push_back(title.serverTime);
        }
        titlesReadBack += title.ms >= startMs && title.readBack;
    }
    std::vector<std::string> expected;
    if (!titles.empty() && titles.front() == "1:00")
        expected.push_back("1:00");
    for (int second = 59; second >= 0; --second) {
        char display[8];
        std::snprintf(display, sizeof display, "0:%02d", second);
        expected.push_back(display);
    }
    std::string shown;
    for (const std::string &title : titles)
        shown += (shown.empty() ? "" : " ") + title;
    note("titles (" + std::to_string(titles.size()) + "): " + shown);
    if (titlesReadBack)
        note(std::to_string(titlesReadBack) + " title(s) read back: their copies did not come");
    if (options.slow) {
        // A program slowed down this much may tick less than once a second and skip a second
        // now and then; the titles still run down to 0:00 without going back.
        std::vector<std::string> shownInOrder;
        for (const std::string &title : expected) {
            if (std::find(titles.begin(), titles.end(), title) != titles.end())
                shownInOrder.push_back(title);
        }
        if (shownInOrder != titles || titles.empty() || titles.back() != "0:00"
            || titles.size() < expected.size() / 2)
            failed("the title did not count down from 0:59 to 0:00");
    } else if (titles != expected) {
        failed("the title did not count down one second at a time from 0:59 to 0:00");
    }
    if (!options.slow && titleTimes.size() > 2) {
        for (std::size_t i = 2; i < titleTimes.size(); ++i) {
            const std::uint32_t gap = titleTimes[i] - titleTimes[i - 1];
            if (gap < 700 || gap > 1300) {
                failed("the title \"" + titles[i] + "\" came " + std::to_string(gap)
                    + " ms after the one before");
                break;
            }
        }
    }

    std::vector<std::string> iconNames;
    for (const Window::Title &name : main.iconNames) {
        if (name.ms >= startMs && (iconNames.empty() || iconNames.back() != name.text))
            iconNames.push_back(name.text);
    }
    if (iconNames != titles)
        failed("the icon name (_NET_WM_ICON_NAME) does not follow the title: "
            + std::to_string(iconNames.size()) + " names for " + std::to_string(titles.size())
            + " titles");

    // Icons: after the first tick replaced the window icon, six steam frames in turn, one a tick.
    // A change whose value was read back still holds its place, but its value is of unknown time
    // and stands for no frame.
    std::vector<const Window::Icon *> icons;
    std::size_t unknown = 0;
    for (const Window::Icon &icon : main.icons) {
        if (icon.ms >= startMs) {
            icons.push_back(&icon);
            unknown += icon.readBack;
        }
    }
    if (icons.empty()) {
        failed("the icon never changed during the countdown");
        return;
    }
    // The frame each change must show, by its place from the first tick on.
    constexpr std::size_t frameCount = 6;
    std::vector<std::optional<std::uint64_t>> cycle(frameCount);
    std::vector<std::uint64_t> distinct;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        if (icons[i]->readBack)
            continue;
        if (!cycle[i % frameCount])
            cycle[i % frameCount] = icons[i]->hash;
        if (std::find(distinct.begin(), distinct.end(), icons[i]->hash) == distinct.end())
            distinct.push_back(icons[i]->hash);
    }
    std::string frames;
    for (std::size_t i = 0; i < frameCount; ++i) {
        char text[40];
        if (cycle[i])
            std::snprintf(text, sizeof text, "%s%zu=%016llx", i ? " " : "", i,
                static_cast<unsigned long long>(*cycle[i]));
        else
            std::snprintf(text, sizeof text, "%s%zu=?", i ? " " : "", i);
        frames += text;
    }
    note("icon changes during the countdown: " + std::to_string(icons.size()) + ", "
        + std::to_string(distinct.size()) + " distinct (" + icons.front()->sizes + "): " + frames);
    if (unknown)
        note(std::to_string(unknown) + " icon change(s) read back: their copies did not come");
    if (unknown > icons.size() / 50)
        failed(
            "the driver could not see the value of " + std::to_string(unknown) + " icon changes");
    if (!icons.front()->readBack && icons.front()->hash == windowIcon)
        failed("the first tick did not replace the window icon");
    if (distinct.size() != frameCount)
        failed("the countdown shows " + std::to_string(distinct.size()) + " icons, not 6");
    std::size_t outOfOrder = 0;
    for (std::size_t i = 1; i < icons.size(); ++i) {
        if (!icons[i]->readBack && icons[i]->hash != *cycle[i % frameCount])
            ++outOfOrder;
    }
    if (outOfOrder)
        failed(std::to_string(outOfOrder) + " icon changes broke the order of the six frames");
    std::string order;
    for (std::size_t i = 0; i < std::min<std::size_t>(icons.size(), 14); ++i) {
        const auto frame = std::find(distinct.begin(), distinct.end(), icons[i]->hash);
        order += icons[i]->readBack ? "?" : std::to_string(frame - distinct.begin());
    }
    note("frame order from the first tick: " + order + "...");

    if (icons.size() < 2)
        return;
    std::vector<std::uint32_t> gaps;
    for (std::size_t i = 1; i < icons.size(); ++i)
        gaps.push_back(icons[i]->serverTime - icons[i - 1]->serverTime);
    std::vector<std::uint32_t> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const std::uint32_t median = sorted[sorted.size() / 2];
    const std::size_t bunched
        = std::count_if(gaps.begin(), gaps.end(), [](std::uint32_t gap) { return gap < 100; });
    const std::size_t late
        = std::count_if(gaps.begin(), gaps.end(), [](std::uint32_t gap) { return gap > 300; });
    const std::uint32_t span = icons.back()->serverTime - icons.front()->serverTime;
    char figure[200];
    std::snprintf(figure, sizeof figure,
        "icon gaps at the X server: median %u ms, min %u, max %u, %zu under 100 ms, "
        "%zu over 300 ms; %zu changes in %.1f s",
        median, sorted.front(), sorted.back(), bunched, late, icons.size(), span / 1000.0);
    note(figure);
    if (options.slow)
        return;
    if (median < 180 || median > 220)
        failed("the icon changes every " + std::to_string(median) + " ms, not every 200 ms");
    if (bunched > gaps.size() / 50 || late > gaps.size() / 50)
        failed("icon changes reach the X server bunched together, not one a tick");
    if (icons.size() + 3 < span / 200)
        failed("fewer icon changes than ticks reached the X server");
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argument.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--") {
            ++i;
            break;
        } else if (argument == "--log") {
            options.logPath = value();
        } else if (argument == "--stdout") {
            options.stdoutPath = value();
        } else if (argument == "--stderr") {
            options.stderrPath = value();
        } else if (argument == "--screenshot") {
            options.screenshotPath = value();
        } else if (argument == "--countdown-screenshot") {
            options.countdownScreenshotPath = value();
        } else if (argument == "--window-manager") {
            options.windowManager = value() == "yes";
        } else if (argument == "--alarm-typed-normal") {
            options.alarmTypedNormal = true;
        } else if (argument == "--system-tray") {
            options.systemTray = value() == "yes";
        } else if (argument == "--fullscreen-window") {
            options.fullscreenWindow = value() == "yes";
        } else if (argument == "--slow") {
            options.slow = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argument.c_str());
            return 2;
        }
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty()) {
        std::fprintf(stderr, "usage: %s [options] -- program [arguments]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, stopAndLeave);
    signal(SIGINT, stopAndLeave);
    signal(SIGHUP, stopAndLeave);
    Driver driver(std::move(options));
    return driver.run();
}
