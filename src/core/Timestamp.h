#pragma once

#include <QDateTime>

#include <compare>
#include <optional>

// A point in time as seconds since 2001-01-01 00:00:00 UTC, fractions included.
// Held as a double (not QDateTime, which keeps milliseconds only) so that stored
// times compare exactly and round-trip byte for byte.
struct Timestamp {
    double secondsSince2001 = 0;

    static constexpr double unixOffset = 978307200.0;

    auto operator<=>(const Timestamp &) const = default;

    static Timestamp fromUnixSeconds(double seconds) { return {seconds - unixOffset}; }
    double unixSeconds() const { return secondsSince2001 + unixOffset; }
    QDateTime toDateTime() const;
};

// Source of "now". Stores take one in their constructor; tests pass a fixed clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;

    // The wall clock.
    static const Clock &system();
};

// A clock that tells the time it is set to.
class FixedClock : public Clock {
public:
    explicit FixedClock(Timestamp t = {}) : m_now(t) {}
    Timestamp now() const override { return m_now; }
    void set(Timestamp t) { m_now = t; }
    void advance(double seconds) { m_now.secondsSince2001 += seconds; }

private:
    Timestamp m_now;
};

// The clock behind the model's "now" defaults (a new item's last access).
// Tests may point it at a FixedClock; nullptr restores the wall clock.
const Clock &defaultClock();
void setDefaultClock(const Clock *clock);
inline Timestamp currentTime() {
    return defaultClock().now();
}

// A clock that reads defaultClock() at each call, for long-lived objects that
// must follow a clock installed after they were made.
const Clock &currentClock();
