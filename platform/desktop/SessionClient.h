#pragma once

class QGuiApplication;

// A session manager that saves the session (at a logout, or when the user saves it) would start
// the program again at the next login, as it was told by default: a timer for one cup, idle or
// with a countdown that no longer counts. It is told never to, at every save, on every session
// manager that speaks XSMP. Call once the application is made.
void KeepOutOfSavedSessions(QGuiApplication &app);
