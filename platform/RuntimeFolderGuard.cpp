#include "RuntimeFolderGuard.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <unistd.h>

namespace {

const char RuntimeVariable[] = "XDG_RUNTIME_DIR";

} // namespace

RuntimeFolderGuard::RuntimeFolderGuard()
{
    if (!qEnvironmentVariableIsEmpty(RuntimeVariable))
        return;
    // Made with mode 0700 and owned by the user, as Qt wants a runtime folder to be; nothing
    // is put in it.
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/yugepot-runtime.XXXXXX";
    if (!mkdtemp(name.data()))
        return;
    folder = name;
    qputenv(RuntimeVariable, folder);
}

RuntimeFolderGuard::~RuntimeFolderGuard()
{
    opened();
}

void RuntimeFolderGuard::opened()
{
    if (folder.isEmpty())
        return;
    qunsetenv(RuntimeVariable);
    rmdir(folder.constData());
    folder.clear();
}
