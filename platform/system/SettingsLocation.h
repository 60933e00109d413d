#pragma once

#include <QString>

// The settings file, YugePot.ini, in the user's configuration folder: $XDG_CONFIG_HOME when it
// is an absolute path, ~/.config otherwise. A relative value is not valid there and would make
// the settings depend on the folder the program was started from, so it is ignored.
QString SettingsFile();
