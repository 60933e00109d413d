/*
 * Checks the codeset in use and, where it is not UTF-8, makes at most two attempts to replace
 * LC_CTYPE alone.
 */
#include "TextLocale.h"

#include <QByteArray>

#include <clocale>
#include <langinfo.h>

namespace {

bool isUtf8()
{
    const QByteArray codeset = nl_langinfo(CODESET);
    return codeset.compare("UTF-8", Qt::CaseInsensitive) == 0
        || codeset.compare("utf8", Qt::CaseInsensitive) == 0;
}

} // namespace

void UseUtf8Characters()
{
    if (isUtf8())
        return;
    QByteArray name = std::setlocale(LC_CTYPE, nullptr);
    // "ja_JP.eucJP@variant" becomes "ja_JP.UTF-8".
    const qsizetype end = name.indexOf('.') >= 0 ? name.indexOf('.') : name.indexOf('@');
    if (end >= 0)
        name.truncate(end);
    // setlocale() returns null and changes nothing when the system lacks that locale, so the last
    // resort below follows.
    if (name != "C" && name != "POSIX" && std::setlocale(LC_CTYPE, (name + ".UTF-8").constData()))
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}
