// A session manager of the least kind, speaking XSMP over a local socket, for the program to
// register with. It asks its clients to save and to end when told so on standard input, and
// writes what they do on standard output, a line each:
//
//   listening NETWORK-IDS          the value for SESSION_MANAGER
//   registered ID previous=ID|-
//   property NAME TYPE VALUE...    CARD8 as a number, others as text, \xHH for other bytes
//   deleted NAME
//   interact-request / interact-done cancel=0|1 / save-request / phase2-request
//   done success=0|1               SaveYourselfDone
//   closed REASON...               CloseConnection
//   gone                           the connection went without a CloseConnection
//
// Commands, a line each: "save local|global|both 0|1" (a checkpoint, or with 1 a shutdown,
// where the client may interact, as at a logout) and "die". It ends when its input ends and
// its clients have gone, or at SIGTERM or SIGINT, and takes its socket with it.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

// One accepted connection and what is known of its session. Its address is handed to libSM as
// callback data. Entries stay in the list after the connection ends, so a null ice or sms, not
// absence, marks what is over, and code that walks the list checks for it.
struct Client
{
    IceConn ice = nullptr;
    SmsConn sms = nullptr;
    // The kind of the last save sent to this client, kept because saveDone is not told it.
    bool shutdown = false;
    // Set inside a libSM callback and acted on in main, after IceProcessMessages has returned.
    bool closed = false;
};

std::vector<Client *> clients;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks; without the flush a reader waiting for a line could
    // wait forever.
    std::fflush(stdout);
}

// Space and backslash are escaped too, so a value stays one word and the spaces between values
// remain separators: "a b" becomes a\x20b. Text outside ASCII comes out byte by byte.
std::string escaped(const void *data, int length)
{
    std::string text;
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; i < length; ++i) {
        if (bytes[i] > ' ' && bytes[i] < 0x7f && bytes[i] != '\\') {
            text += char(bytes[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
            text += hex;
        }
    }
    return text;
}

// Only a client on this machine's local socket is let in, and then without authentication.
Bool localOnly(char *hostName)
{
    return hostName && std::strncmp(hostName, "local/", 6) == 0;
}

// A previous ID is only reported; the client is given a newly generated one either way. Both
// strings are freed here, after their last use.
Status registerClient(SmsConn sms, SmPointer data, char *previousId)
{
    char *id = SmsGenerateClientID(sms);
    if (!id)
        return 0;
    say(std::string("registered ") + id + " previous=" + (previousId ? previousId : "-"));
    SmsRegisterClientReply(sms, id);
    std::free(id);
    std::free(previousId);
    // Until this is set, "save" and "die" pass the client over.
    static_cast<Client *>(data)->sms = sms;
    return 1;
}

void interactRequest(SmsConn sms, SmPointer, int)
{
    say("interact-request");
    // Granted at once and without a queue, so several clients may interact at the same time.
    SmsInteract(sms);
}

void interactDone(SmsConn, SmPointer, Bool cancel)
{
    say(std::string("interact-done cancel=") + (cancel ? "1" : "0"));
}

void saveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool)
{
    say("save-request");
}

void phase2Request(SmsConn sms, SmPointer)
{
    say("phase2-request");
    SmsSaveYourselfPhase2(sms);
}

// Each client is answered by itself, as soon as it reports, without waiting for the others.
void saveDone(SmsConn sms, SmPointer data, Bool success)
{
    say(std::string("done success=") + (success ? "1" : "0"));
    // A checkpoint is over once every client is done; a shutdown waits for "die".
    if (!static_cast<Client *>(data)->shutdown)
        SmsSaveComplete(sms);
}

void closeConnection(SmsConn sms, SmPointer data, int count, char **reasons)
{
    std::string line = "closed";
    for (int i = 0; i < count; ++i)
        line += std::string(" ") + reasons[i];
    say(line);
    // The reasons belong to this handler and are freed only after the line has been written.
    SmFreeReasons(count, reasons);
    auto *client = static_cast<Client *>(data);
    // Frees the session part alone. The ICE connection is still in use by the IceProcessMessages
    // call that led here, so main closes it later.
    SmsCleanUp(sms);
    client->sms = nullptr;
    // Closed once libICE is done with the message.
    client->closed = true;
}

void closeIce(Client *client)
{
    // With negotiation on, libICE may ask the other side's consent and leave the connection open;
    // off, it closes at once.
    IceSetShutdownNegotiation(client->ice, False);
    IceCloseConnection(client->ice);
    // Takes the client out of polling and out of the count that keeps main running.
    client->ice = nullptr;
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i) {
        const SmProp *property = properties[i];
        std::string line = std::string("property ") + property->name + " " + property->type;
        for (int v = 0; v < property->num_vals; ++v) {
            const SmPropValue &value = property->vals[v];
            // A single byte of value 2 is written as 2, and an empty value as -1.
            if (std::strcmp(property->type, SmCARD8) == 0)
                line += " "
                    + std::to_string(
                        value.length > 0 ? *static_cast<unsigned char *>(value.value) : -1);
            else
                line += " " + escaped(value.value, value.length);
        }
        say(line);
        // Frees the name, type and values along with the property, so it must follow the output.
        // The array that held the pointers is freed separately.
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i) {
        say(std::string("deleted ") + names[i]);
        std::free(names[i]);
    }
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer)
{
    // Properties are reported as they arrive and not stored, so the answer is an empty list.
    SmsReturnProperties(sms, 0, nullptr);
}

// The client whose messages are being processed. newClient gets no pointer of ours from libSM, so
// main sets this before each IceProcessMessages call.
Client *connecting = nullptr;

// Runs inside IceProcessMessages when the other side starts XSMP, which may come after the ICE
// connection itself was accepted. libSM takes only the callbacks named in the mask, so a new
// callback needs its bit there as well.
Status newClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    Client *client = connecting;
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client = {registerClient, client};
    callbacks->interact_request = {interactRequest, client};
    callbacks->interact_done = {interactDone, client};
    callbacks->save_yourself_request = {saveRequest, client};
    callbacks->save_yourself_phase2_request = {phase2Request, client};
    callbacks->save_yourself_done = {saveDone, client};
    callbacks->close_connection = {closeConnection, client};
    callbacks->set_properties = {setProperties, client};
    callbacks->delete_properties = {deleteProperties, client};
    callbacks->get_properties = {getProperties, client};
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask
        | SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask
        | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

// libICE would end the whole program on a connection that breaks.
void ignoreIoError(IceConn) { }

void command(const std::string &line)
{
    char type[16] = {};
    int shutdown = 0;
    // Both fields must be read: "save local" alone gives 1 and ends as an unknown command. Any
    // word other than local or global means both.
    if (std::sscanf(line.c_str(), "save %15s %d", type, &shutdown) == 2) {
        const int saveType = std::strcmp(type, "local") == 0 ? SmSaveLocal
            : std::strcmp(type, "global") == 0               ? SmSaveGlobal
                                                             : SmSaveBoth;
        for (Client *client : clients) {
            if (!client->sms)
                continue;
            // Set before the request goes out, so that saveDone judges the answer by this save and
            // not an earlier one.
            client->shutdown = shutdown != 0;
            SmsSaveYourself(client->sms, saveType, shutdown != 0,
                shutdown ? SmInteractStyleAny : SmInteractStyleNone, False);
        }
    } else if (line == "die") {
        for (Client *client : clients) {
            // sms stays set here; it is cleared when the client closes or its connection goes.
            if (client->sms)
                SmsDie(client->sms);
        }
    } else {
        std::fprintf(stderr, "unknown command: %s\n", line.c_str());
    }
}

} // namespace

int main()
{
    char error[256] = {};
    if (!SmsInitialize("yugepot-tests", "1", newClient, nullptr, localOnly, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    IceSetIOErrorHandler(ignoreIoError);
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // The local socket alone is handed out; a connection over any other is refused.
    std::vector<IceListenObj> local;
    for (int i = 0; i < count; ++i) {
        // SmsInitialize was given the same check for XSMP; this one covers the ICE connection
        // setup that comes first.
        IceSetHostBasedAuthProc(listeners[i], localOnly);
        char *name = IceGetListenConnectionString(listeners[i]);
        if (name && std::strncmp(name, "local/", 6) == 0)
            local.push_back(listeners[i]);
        std::free(name);
    }
    if (local.empty()) {
        std::fprintf(stderr, "no local socket to listen on\n");
        return 1;
    }
    char *ids = IceComposeNetworkIdList(int(local.size()), local.data());
    say(std::string("listening ") + ids);
    std::free(ids);

    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would end the process before the cleanup at the end of main.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int stopped = signalfd(-1, &stops, SFD_CLOEXEC);

    std::string input;
    bool inputOpen = true;
    // Once the input has ended the listeners are still polled, so a new client can join for as
    // long as another one is connected.
    while (inputOpen
        || std::any_of(clients.begin(), clients.end(), [](Client *c) { return c->ice; })) {
        // Slots are in a fixed order: the signals, standard input while open, the listeners, the
        // live clients. With input open and one listener, firstListener is 2 and firstClient is 3;
        // once input ends, both drop by one.
        std::vector<pollfd> watched = {{stopped, POLLIN, 0}};
        if (inputOpen)
            watched.push_back({STDIN_FILENO, POLLIN, 0});
        const std::size_t firstListener = watched.size();
        for (IceListenObj listener : local)
            watched.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
        const std::size_t firstClient = watched.size();
        // Runs parallel to the client slots, as closed clients in the list have no slot.
        std::vector<Client *> polled;
        for (Client *client : clients) {
            if (!client->ice)
                continue;
            watched.push_back({IceConnectionNumber(client->ice), POLLIN, 0});
            polled.push_back(client);
        }
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents)
            break;
        // A hangup also sets revents; the read then returns 0 and marks the input as ended.
        if (inputOpen && watched[1].revents) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                inputOpen = false;
            else
                input.append(buffer, std::size_t(got));
            // One read may bring several commands or part of one. What follows the last newline
            // waits in input for the next read.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (!watched[firstListener + i].revents)
                continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(local[i], &status);
            if (!ice)
                continue;
            auto *client = new Client;
            client->ice = ice;
            clients.push_back(client);
            IceConnectStatus state;
            // Accepting only starts the ICE handshake. It is carried through here, and the other
            // clients wait meanwhile.
            while ((state = IceConnectionStatus(ice)) == IceConnectPending) {
                connecting = client;
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            }
            // Covers a refused client as well as a handshake cut off by an I/O error.
            if (IceConnectionStatus(ice) != IceConnectAccepted)
                closeIce(client);
        }
        // Clients accepted in this round are not in polled and get their turn after the next poll.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Client *client = polled[i];
            if (!watched[firstClient + i].revents || !client->ice)
                continue;
            connecting = client;
            const IceProcessMessagesStatus status
                = IceProcessMessages(client->ice, nullptr, nullptr);
            // Tested before the status, so a client that sent CloseConnection is not reported as
            // gone too.
            if (client->closed) {
                closeIce(client);
            } else if (status != IceProcessMessagesSuccess) {
                say("gone");
                if (client->sms)
                    SmsCleanUp(client->sms);
                client->sms = nullptr;
                closeIce(client);
            }
        }
    }
    // Clients are left here when a signal ended the loop. The session part is freed before the ICE
    // connection it runs on.
    for (Client *client : clients) {
        if (client->sms)
            SmsCleanUp(client->sms);
        if (client->ice)
            closeIce(client);
    }
    // Removes the socket too.
    IceFreeListenObjs(count, listeners);
    return 0;
}
