#include "CommandLine.h"
#include "DataFolder.h"
#include "Form1.h"
#include "MainModule.h"
#include "SystemClock.h"
#include "WavePlayer.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    int exitCode = 0;
    if (AnswerCommandLine(argc, argv, exitCode))
        return exitCode;

    QApplication app(argc, argv);

    DataFolder folder;
    WavePlayer player;
    const QString settingsFile
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/YugePot.ini");
    MainModule module(settingsFile.toStdString(), player, folder);

    Form1 form(module, SystemClock);
    form.show();
    return app.exec();
}
