/*
 * Loads Qt's own Japanese texts and installs them in the application.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslation(QCoreApplication &app)
{
    // Owned by the application, since an installed translator must outlive this call.
    auto *translator = new QTranslator(&app);
    if (!translator->load(
            QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Never installed, so it need not wait for the application's end.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
