#include "SystemClock.h"

#include <QtTest>

#include <time.h>

class tst_SystemClock : public QObject
{
    Q_OBJECT

private slots:
    void readsTheBootClock();
    void countsTheTimeSinceBoot();
};

namespace {

std::int64_t bootNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// The countdown's seconds and the timing of its last second come from this one reading, so it
// must be the boot clock itself, to the nanosecond, and never go back.
void tst_SystemClock::readsTheBootClock()
{
    std::int64_t previous = SystemClock();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t before = bootNanoseconds();
        const std::int64_t reading = SystemClock();
        const std::int64_t after = bootNanoseconds();
        QVERIFY(before <= reading);
        QVERIFY(reading <= after);
        QVERIFY(previous <= reading);
        previous = reading;
    }
}

// A clock that counts through suspend: the boot clock, never behind the monotonic one.
void tst_SystemClock::countsTheTimeSinceBoot()
{
    timespec monotonic {};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const std::int64_t boot = SystemClock();
    QVERIFY(boot / 1000000000 >= monotonic.tv_sec);
}

QTEST_APPLESS_MAIN(tst_SystemClock)
#include "tst_SystemClock.moc"
