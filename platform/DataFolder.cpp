/*
 * Keeps one folder path, fixed at construction.
 */
#include "DataFolder.h"

#include <QCoreApplication>
#include <QDir>

// Needs the application object to exist; cleanPath folds /opt/bin/../share/yugepot into
// /opt/share/yugepot.
DataFolder::DataFolder()
    : folder(QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/yugepot"))
                 .toStdString())
{ }

DataFolder::DataFolder(std::string path)
    : folder(std::move(path))
{ }

std::string DataFolder::path() const
{
    return folder;
}
