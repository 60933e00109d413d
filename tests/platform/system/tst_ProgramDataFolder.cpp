#include "ProgramDataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

class tst_ProgramDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void buildTreeOffersTheChimes();
};

// The tests run from the build tree, which is laid out like an installation: the folder found
// beside bin/ is the build's share/yugepot, and the sound dialog finds the chimes in it.
void tst_ProgramDataFolder::buildTreeOffersTheChimes()
{
    const QString folder = QString::fromStdString(ProgramDataFolder().path());
    QCOMPARE(folder, QDir::cleanPath(QStringLiteral(YUGEPOT_MEDIA_DIR "/..")));
    QVERIFY(!folder.endsWith('/'));
    const QStringList chimes = QDir(folder + "/media").entryList({"*.wav"}, QDir::Files);
    QCOMPARE(chimes, QStringList({"bell.wav", "chime.wav"}));
}

QTEST_APPLESS_MAIN(tst_ProgramDataFolder)
#include "tst_ProgramDataFolder.moc"
