#include "SettingsLocation.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

QString absoluteFolder(const QByteArray &value)
{
    if (!value.startsWith('/'))
        return QString();
    QString folder = QFile::decodeName(value);
    while (folder.endsWith('/'))
        folder.chop(1); // "/" itself becomes "", to which "/YugePot.ini" is added
    return folder;
}

QString homeFolder()
{
    const QString home = absoluteFolder(qgetenv("HOME"));
    if (!home.isEmpty() || qgetenv("HOME") == "/")
        return home;
    // HOME unset or not absolute: the home folder the system has for the user.
    const passwd *user = getpwuid(getuid());
    return user && user->pw_dir ? absoluteFolder(user->pw_dir) : QString();
}

} // namespace

QString SettingsFile()
{
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QString folder = configHome.startsWith('/') ? absoluteFolder(configHome)
                                                      : homeFolder() + QStringLiteral("/.config");
    return folder + QStringLiteral("/YugePot.ini");
}
