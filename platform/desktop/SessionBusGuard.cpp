#include "SessionBusGuard.h"

#include "LauncherEntry.h"

#include <QDBusConnection>
#include <QtGlobal>

namespace {

const char AddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";

} // namespace

SessionBusGuard::SessionBusGuard(const LauncherEntry &launcher)
    : launcher(launcher)
{
    // A bus that took the connection: Qt finds the same without waiting. Where the session
    // has no bus at all, libdbus would start one for Qt (dbus-launch, which grabs the X server
    // and leaves the bus running after the program); a bus whose address is set but that
    // refused the connection, Qt finds refusing too.
    switch (launcher.waitForBus(AnswerMilliseconds)) {
    case LauncherEntry::Bus::Connected:
        return;
    case LauncherEntry::Bus::None:
        if (!qEnvironmentVariableIsEmpty(AddressVariable))
            return;
        break;
    case LauncherEntry::Bus::Waiting:
        hiddenFromQt = true;
        break;
    }
    hidden = true;
    wasSet = qEnvironmentVariableIsSet(AddressVariable);
    address = qgetenv(AddressVariable);
    // An address of no known kind, which libdbus refuses at once and without a word; without
    // one it would look for the same socket in XDG_RUNTIME_DIR.
    qputenv(AddressVariable, "disabled:");
}

void SessionBusGuard::opened()
{
    if (!hidden)
        return;
    hidden = false;
    // Qt keeps the answer of its first try for the rest of the run, and libdbus the address it
    // read then.
    QDBusConnection::sessionBus();
    if (!wasSet)
        qunsetenv(AddressVariable);
    else
        qputenv(AddressVariable, address);
}

bool SessionBusGuard::answers() const
{
    if (hiddenFromQt)
        return true;
    switch (launcher.waitForBus(0)) {
    case LauncherEntry::Bus::Connected:
        return launcher.answersWithin(AnswerMilliseconds);
    case LauncherEntry::Bus::None:
        // No bus, or one that has gone: Qt's calls fail at once.
        return true;
    case LauncherEntry::Bus::Waiting:
        break;
    }
    return false;
}
