#include "RuntimeFolderGuard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char RuntimeVariable[] = "XDG_RUNTIME_DIR";

// The folder given to Qt, empty when there is none.
char standIn[4096];

} // namespace

RuntimeFolderGuard::RuntimeFolderGuard()
{
    if (!qEnvironmentVariableIsEmpty(RuntimeVariable))
        return;
    // Made with mode 0700 and owned by the user, as Qt wants a runtime folder to be; nothing
    // is put in it.
    QByteArray name = QFile::encodeName(QDir::tempPath()) + "/yugepot-runtime.XXXXXX";
    if (name.size() >= qsizetype(sizeof standIn) || !mkdtemp(name.data()))
        return;
    std::memcpy(standIn, name.constData(), std::size_t(name.size()) + 1);
    qputenv(RuntimeVariable, name);
}

RuntimeFolderGuard::~RuntimeFolderGuard()
{
    opened();
}

void RuntimeFolderGuard::opened()
{
    if (!standIn[0])
        return;
    qunsetenv(RuntimeVariable);
    RemoveRuntimeStandIn();
}

void RemoveRuntimeStandIn()
{
    if (!standIn[0])
        return;
    rmdir(standIn);
    standIn[0] = 0;
}
