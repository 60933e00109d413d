#include "SystemClock.h"

#include <QtTest>

#include <time.h>

class tst_SystemClock : public QObject
{
    Q_OBJECT

private slots:
    void secondsAndNanosecondsReadOneClock();
    void countsTheTimeSinceBoot();
};

// The last second of a countdown is timed with the nanosecond reading; it must name the same
// second as the whole-second reading the countdown is measured in.
void tst_SystemClock::secondsAndNanosecondsReadOneClock()
{
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t before = SystemClock();
        const std::int64_t fine = SystemClockNanoseconds();
        const std::int64_t after = SystemClock();
        QVERIFY(before <= fine / 1000000000);
        QVERIFY(fine / 1000000000 <= after);
    }
}

// A clock that counts through suspend: the boot clock, never behind the monotonic one.
void tst_SystemClock::countsTheTimeSinceBoot()
{
    timespec monotonic {};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const std::int64_t boot = SystemClockNanoseconds();
    QVERIFY(boot / 1000000000 >= monotonic.tv_sec);
}

QTEST_APPLESS_MAIN(tst_SystemClock)
#include "tst_SystemClock.moc"
