#include "SessionClient.h"

#include <QGuiApplication>
#include <QSessionManager>

void KeepOutOfSavedSessions(QGuiApplication &app)
{
    // A save of the user's data alone asks for the first, a save of the program's state alone
    // for the second, and a save of both for both; the hint goes out after either, with every
    // save.
    const auto never
        = [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, never);
    QObject::connect(&app, &QGuiApplication::saveStateRequest, never);
}
