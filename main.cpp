#include "CommandLine.h"
#include "DisplayGuard.h"
#include "Form1.h"
#include "Form3.h"
#include "JapaneseFont.h"
#include "LauncherEntry.h"
#include "MainModule.h"
#include "ProgramDataFolder.h"
#include "QtTranslation.h"
#include "QuitSignals.h"
#include "RuntimeFolderGuard.h"
#include "SessionBusGuard.h"
#include "SessionClient.h"
#include "SettingsFileStorage.h"
#include "SettingsLocation.h"
#include "SettingsSaver.h"
#include "SystemClock.h"
#include "TextLocale.h"
#include "WavePlayer.h"

#include <QApplication>
#include <QPointer>
#include <QStandardPaths>

#include <memory>

namespace {

// X where it can be opened, else a Wayland compositor that works (see PreferredPlatform), unless
// the user chose a platform.
bool choosePlatform(int argc, char **argv)
{
    const QByteArray platform = PreferredPlatform(argc, argv);
    if (platform.isEmpty())
        return false;
    qputenv("QT_QPA_PLATFORM", platform);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    int exitCode = 0;
    if (AnswerCommandLine(argc, argv, exitCode))
        return exitCode;
    QuitSignals quitSignals;
    // The launcher connects to the session bus on a thread of its own, beside the display.
    LauncherEntry launcher(
        QStringLiteral(YUGEPOT_APP_ID ".desktop"), LauncherEntry::SessionBusAddress());
    SessionBusGuard busGuard(launcher);

    const bool platformSet = choosePlatform(argc, argv);
    DisplayGuard guard(argc, argv);
    RuntimeFolderGuard runtimeGuard;
    QApplication app(argc, argv);
    runtimeGuard.opened();
    guard.opened();
    busGuard.opened();
    UseUtf8Characters();
    KeepOutOfSavedSessions(app);
    quitSignals.listen([] { QCoreApplication::exit(1); });
    LoadQtTranslation(app);
    // Lets a Wayland compositor match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(YUGEPOT_APP_ID));
    // Programs started from here later should see the environment as it was.
    if (platformSet)
        qunsetenv("QT_QPA_PLATFORM");
    // The main window goes away when the alarm comes; the program ends only where it says so.
    QApplication::setQuitOnLastWindowClosed(false);

    ProgramDataFolder folder;
    WavePlayer player;
    SettingsFileStorage settings(SettingsFile().toStdString());
    settings.GiveUpWaiting = QuitSignals::received;
    settings.removeLeftovers();
    MainModule module(settings, player, folder);
    // Gone before the module, once the save it was given last is on disk.
    SettingsSaver saver(module);

    std::unique_ptr<Form3> alarm;
    QPointer<Form1> form = new Form1(module, SystemClock);
    form->Launcher = &launcher;
    form->Saver = &saver;
    form->BusGuard = &busGuard;
    form->AdoptAlarm = [&alarm](std::unique_ptr<Form3> shown) { alarm = std::move(shown); };
    CheckJapaneseFont(module);
    form->show();
    // The tray shows the application's name as its item's name (Qt gives it as the item's Id and
    // Title). It is set once the first window is made, since X11 windows take the second part
    // of their WM_CLASS from it, and that stays "yugepot", which the launcher's StartupWMClass
    // names.
    QCoreApplication::setApplicationName(QStringLiteral("ユゲポット"));
    const int status = app.exec();
    // Still here when the user quit before the time was up.
    delete form;
    return status;
}
