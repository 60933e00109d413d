/*
 * These tests pin how the texts for time, sound and sound file become a Settings value through
 * FromValues, and how TimeValue and SoundValue turn it back into text. Qt Test runs each test
 * method once for every row its _data method adds, so a rule is one row and the method body is the
 * same comparison for all rows. The load test checks the raw minutes apart from the default of 3
 * and takes a non-empty sound file as the enabled state. The save test feeds its own output back
 * into FromValues, so the two directions must agree.
 */
#include "Settings.h"

#include <QTest>

// The three settings as the file's texts give them and as a save writes them; no file here.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void settingsLoad_data();
    void settingsLoad();
    void savedValues_data();
    void savedValues();
};

namespace {

// toStdString gives UTF-8 and turns a null QString into an empty string, so a missing key and an
// empty one reach FromValues as the same input.
std::string str(const QString &text)
{
    return text.toStdString();
}

} // namespace

void tst_Settings::settingsLoad_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundFile");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");

    // A null text is a key missing from the file, which reads as an empty value.
    const QString missing;
    const QString file = QStringLiteral("/snd/a.wav");
    // The columns hold plain ints, so the enum values are cast here and again where the results
    // are compared.
    const int off = int(Settings::SoundSwitch::Off), on = int(Settings::SoundSwitch::On),
              grey = int(Settings::SoundSwitch::Greyed);
    QTest::newRow("first run") << missing << missing << missing << 3 << off << false;
    QTest::newRow("Time 4") << "4"
                            << "1" << file << 4 << on << true;
    QTest::newRow("Time 4.0") << "4.0"
                              << "1" << file << 4 << on << true;
    QTest::newRow("Time 1") << "1"
                            << "1" << file << 1 << on << true;
    QTest::newRow("Time 5") << "5"
                            << "1" << file << 5 << on << true;
    // Only the number at the front counts: "2分" is read as 2 and the rest is ignored.
    QTest::newRow("Time 2 followed by text") << "2分"
                                             << "1" << file << 2 << on << true;
    // Times outside 1 to 5 are not clamped to the nearest end: 6 selects the default 3, not 5, and
    // Minutes itself stays 0.
    QTest::newRow("Time 6") << "6"
                            << "1" << file << 3 << on << true;
    QTest::newRow("Time 0") << "0"
                            << "1" << file << 3 << on << true;
    // A time must be whole. Rounding would make 4.5 select 4, but the row expects the default 3,
    // while "4.0" above is accepted as 4.
    QTest::newRow("Time 4.5") << "4.5"
                              << "1" << file << 3 << on << true;
    QTest::newRow("Time a word") << "four"
                                 << "1" << file << 3 << on << true;
    QTest::newRow("Time empty") << ""
                                << "1" << file << 3 << on << true;
    QTest::newRow("Sound 0") << "3"
                             << "0" << file << 3 << off << true;
    QTest::newRow("Sound 2 greys the switch") << "3"
                                              << "2" << file << 3 << grey << true;
    // Unlike the time, the sound value is rounded, with halves going to the even neighbour: 1.5
    // and 2.5 both give 2 (greyed), and 0.5 gives 0 (off).
    QTest::newRow("Sound 1.5 rounds to 2") << "3"
                                           << "1.5" << file << 3 << grey << true;
    QTest::newRow("Sound 2.5 rounds to 2") << "3"
                                           << "2.5" << file << 3 << grey << true;
    QTest::newRow("Sound 0.5 rounds to 0") << "3"
                                           << "0.5" << file << 3 << off << true;
    QTest::newRow("Sound 0.6 rounds to 1") << "3"
                                           << "0.6" << file << 3 << on << true;
    QTest::newRow("Sound 3") << "3"
                             << "3" << file << 3 << off << true;
    QTest::newRow("Sound -1") << "3"
                              << "-1" << file << 3 << off << true;
    // 1e999 is beyond the range of a double; it must end as off like any other unknown value, not
    // wrap round to a valid state.
    QTest::newRow("Sound far out of range") << "3"
                                            << "1e999" << file << 3 << off << true;
    // The word is not a number, so even "on" leaves the switch off.
    QTest::newRow("Sound a word") << "3"
                                  << "on" << file << 3 << off << true;
    QTest::newRow("Sound empty") << "3"
                                 << "" << file << 3 << off << true;
    QTest::newRow("Sound missing") << "3" << missing << file << 3 << off << true;
    // The switch state survives without a file: it stays on while enabled is false, because the
    // two are decided separately.
    QTest::newRow("switch on, file empty") << "3"
                                           << "1"
                                           << "" << 3 << on << false;
    QTest::newRow("switch on, file missing") << "3"
                                             << "1" << missing << 3 << on << false;
    QTest::newRow("switch greyed, file empty") << "3"
                                               << "2"
                                               << "" << 3 << grey << false;
}

void tst_Settings::settingsLoad()
{
    QFETCH(QString, time);
    QFETCH(QString, sound);
    QFETCH(QString, soundFile);
    QFETCH(int, selected);
    QFETCH(int, state);
    QFETCH(bool, enabled);

    const Settings settings = Settings::FromValues(str(time), str(sound), str(soundFile));
    // For "6" this gives the default 3 while Minutes is 0; for "3" both are 3. That is why the
    // next check looks at the text as well.
    QCOMPARE(int(settings.MinutesOrDefault()), selected);
    // Only a time the file names is one; the window's default is not taken for it.
    QCOMPARE(int(settings.Minutes), selected == 3 && time != "3" ? 0 : selected);
    QCOMPARE(int(settings.Sound), state);
    QCOMPARE(QString::fromStdString(settings.SoundFile), soundFile.isNull() ? "" : soundFile);
    // Without a file there is nothing for the switch to play.
    QCOMPARE(!settings.SoundFile.empty(), enabled);
}

void tst_Settings::savedValues_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("sound");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("soundValue");

    QTest::newRow("1 minute, off") << 1 << 0 << "1"
                                   << "0";
    QTest::newRow("5 minutes, on") << 5 << 1 << "5"
                                   << "1";
    QTest::newRow("greyed") << 3 << 2 << "3"
                            << "2";
    // 0 stands for no time chosen. It is saved as "0", which is outside 1 to 5 and so loads as 0
    // again, not as the default 3.
    QTest::newRow("no time yet") << 0 << 0 << "0"
                                 << "0";
}

void tst_Settings::savedValues()
{
    QFETCH(int, minutes);
    QFETCH(int, sound);
    QFETCH(QString, time);
    QFETCH(QString, soundValue);

    Settings settings;
    settings.Minutes = std::int16_t(minutes);
    settings.Sound = Settings::SoundSwitch(sound);
    QCOMPARE(QString::fromStdString(settings.TimeValue()), time);
    QCOMPARE(QString::fromStdString(settings.SoundValue()), soundValue);
    // What is saved reads back as itself.
    const Settings read
        = Settings::FromValues(settings.TimeValue(), settings.SoundValue(), "/a.wav");
    // Minutes is compared here, not MinutesOrDefault, which would give 3 for the row with no time.
    QCOMPARE(int(read.Minutes), minutes);
    QCOMPARE(int(read.Sound), sound);
}

QTEST_APPLESS_MAIN(tst_Settings)
#include "tst_Settings.moc"
