/*
 * Supplies the wall clock and the process-wide default clock, held in an atomic pointer where null
 * stands for the wall clock.
 */
#include "core/Timestamp.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

class SystemClock final : public Clock {
public:
    Timestamp now() const override {
        using namespace std::chrono;
        // The count is in microseconds, so the epoch shift is exact integer arithmetic before the
        // division: 978307201500000 becomes 1500000 and then 1.5 seconds.
        const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        return {static_cast<double>(us - 978307200000000LL) / 1e6};
    }
};

std::atomic<const Clock *> g_defaultClock{nullptr};

} // namespace

QDateTime Timestamp::toDateTime() const {
    // Rounds to the nearest millisecond, since a plain cast would cut 1.9996 s down to 1.999
    // instead of 2.000.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)),
                                          Qt::UTC);
}

const Clock &Clock::system() {
    static const SystemClock clock;
    return clock;
}

const Clock &defaultClock() {
    const Clock *c = g_defaultClock.load(std::memory_order_acquire);
    return c ? *c : Clock::system();
}

void setDefaultClock(const Clock *clock) {
    g_defaultClock.store(clock, std::memory_order_release);
}

namespace {
class CurrentClock final : public Clock {
public:
    Timestamp now() const override { return currentTime(); }
};
} // namespace

const Clock &currentClock() {
    static const CurrentClock clock;
    return clock;
}
