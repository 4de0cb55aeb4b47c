// The RTC alone, on its own scheduler at the 8 MHz input clock: the BCD time counting with
// the calendar's carries (leap years with year 00 as 2000), RTCEN guarding the writes, the
// round reset, the alarm's INT_RTC once at the matching second, and INT_TICK every
// (n + 1) / 128 s.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "board/chip/rtc.h"
#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "support/interrupt_outputs.h"

namespace vorn {
namespace {

// Checks the RTC in simulated cycles. Apart from the epoch conversion, each test builds an
// RtcBench from a power-on time, programs the RTC through its registers, moves the scheduler on
// with run_to, then compares the registers read by time() or the interrupts collected in heard. A
// bench starts at cycle 0, so second n after power-on falls at n x 8,000,000. The tests that call
// time() first set RTCEN, which it relies on.
constexpr uint64_t kRtcSecond = 8'000'000; // cycles at the 8 MHz input clock
constexpr unsigned kRtcAlarmSource = 1, kRtcTickSource = 20;
// BCD registers' offsets, second to year, and the alarm's.
constexpr uint32_t kRtcCon = 0x40, kRtcAlm = 0x50, kRtcRst = 0x6C, kRtcTicnt = 0x8C;
// In the order of time()'s array: index 1 is the minute, 6 the year, and the weekday sits between
// day and month.
constexpr uint32_t kRtcBcd[7] = {0x70, 0x74, 0x78, 0x7C, 0x80, 0x84, 0x88};
constexpr uint32_t kRtcAlmSec = 0x54, kRtcAlmMin = 0x58;

struct RtcBench {
    // The listener captures this, so a bench must stay where it was built. Member order matters
    // too: sched, clock and log are constructed before the rtc that is given them, and heard
    // before the body registers the listener.
    explicit RtcBench(const RtcTime &power_on) : rtc(sched, clock, log, power_on) {
        testing::listen_to_pulses(rtc, chip::kRtc, [this](unsigned source) {
            heard.push_back({source, sched.now()});
        });
    }
    // Advances to each event before running it, so the listener's sched.now() is the cycle the
    // event was due, not the target. An event due exactly at `cycle` is run as well.
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    // Second, minute, hour, day, weekday, month, year, as the registers read (RTCEN set).
    std::array<uint32_t, 7> time() {
        std::array<uint32_t, 7> t{};
        for (size_t i = 0; i < 7; ++i)
            t[i] = rtc.read(kRtcBcd[i], 1);
        return t;
    }
    struct Heard {
        unsigned source;
        uint64_t cycle;
        bool operator==(const Heard &) const = default;
    };

    Scheduler sched;
    Clock clock;
    GuestLog log;
    Rtc rtc;
    std::vector<Heard> heard;
};

// Takes plain binary numbers, the year in full, largest unit first, unlike the BCD arrays, which
// start at the second. The weekday runs from 1 for Sunday to 7 for Saturday and isn't derived from
// the date here.
RtcTime rtc_time(int year, int month, int day, int hour, int minute, int second, int weekday) {
    RtcTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.weekday = weekday;
    return t;
}

TEST(RtcTest, TheTimeCountsInBcdWithTheCalendarsCarries) {
    struct Case {
        const char *what;
        RtcTime start;
        uint64_t seconds;
        std::array<uint32_t, 7> bcd; // second, minute, hour, day, weekday, month, year
    };
    const Case cases[] = {
        {"seconds carry into minutes",
         rtc_time(2024, 6, 15, 12, 34, 56, 7),
         5,
         {0x01, 0x35, 0x12, 0x15, 7, 0x06, 0x24}},
        {"a leap year's February 29th",
         rtc_time(2024, 2, 28, 23, 59, 59, 4),
         1,
         {0x00, 0x00, 0x00, 0x29, 5, 0x02, 0x24}},
        {"no 29th in 2023",
         rtc_time(2023, 2, 28, 23, 59, 59, 3),
         1,
         {0x00, 0x00, 0x00, 0x01, 4, 0x03, 0x23}},
        {"year 00 is 2000, a leap year",
         rtc_time(2000, 2, 28, 23, 59, 59, 2),
         1,
         {0x00, 0x00, 0x00, 0x29, 3, 0x02, 0x00}},
        {"a 30-day month",
         rtc_time(2024, 4, 30, 23, 59, 59, 3),
         1,
         {0x00, 0x00, 0x00, 0x01, 4, 0x05, 0x24}},
        {"Saturday to Sunday",
         rtc_time(2024, 3, 2, 23, 59, 59, 7),
         1,
         {0x00, 0x00, 0x00, 0x03, 1, 0x03, 0x24}},
        {"the century wraps",
         rtc_time(2099, 12, 31, 23, 59, 59, 5),
         1,
         {0x00, 0x00, 0x00, 0x01, 6, 0x01, 0x00}},
        {"an hour on",
         rtc_time(2024, 6, 15, 9, 0, 0, 7),
         3600,
         {0x00, 0x00, 0x10, 0x15, 7, 0x06, 0x24}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RtcBench b(c.start);
        b.rtc.write(kRtcCon, 1, 1); // RTCEN
        // One cycle short, the last second must not have counted yet: the first case still shows
        // 12:35:00 at cycle 39,999,999 and 12:35:01 at 40,000,000.
        b.run_to(c.seconds * kRtcSecond - 1);
        EXPECT_NE(b.time(), c.bcd) << "a second early";
        b.run_to(c.seconds * kRtcSecond);
        EXPECT_EQ(b.time(), c.bcd);
    }
}

TEST(RtcTest, APowerOnTimeFromTheEpochIsItsUtcCalendar) {
    // 11016 whole days after 1970-01-01, a Thursday (5): 5 + 11016 mod 7 = 10, which wraps to 3.
    const RtcTime t = RtcTime::from_epoch(951782400); // 2000-02-29 00:00:00, a Tuesday
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.weekday, 3);
}

TEST(RtcTest, TheBcdRegistersAreWrittenOnlyWithRtcenSetAndTheTimeGoesOverAReset) {
    RtcBench b(rtc_time(2024, 6, 15, 12, 34, 56, 7));
    b.rtc.write(kRtcBcd[1], 0x07, 1); // RTCEN clear: ignored
    b.rtc.write(kRtcCon, 1, 1);
    EXPECT_EQ(b.rtc.read(kRtcBcd[1], 1), 0x34u);
    b.rtc.write(kRtcBcd[1], 0x45, 1);
    b.rtc.write(kRtcBcd[6], 0x31, 1);
    // The weekday stays 7 although the year is now 31: it isn't recomputed from the date.
    EXPECT_EQ(b.time(), (std::array<uint32_t, 7>{0x56, 0x45, 0x12, 0x15, 7, 0x06, 0x31}));
    b.rtc.reset(); // the chip's: RTCCON back to 0, the time kept and counting
    EXPECT_EQ(b.rtc.read(kRtcCon, 1), 0u);
    b.rtc.write(kRtcCon, 1, 1);
    // 56 + 4 seconds carry into minute 46, one past the 45 written before the reset.
    b.run_to(4 * kRtcSecond);
    EXPECT_EQ(b.time(), (std::array<uint32_t, 7>{0x00, 0x46, 0x12, 0x15, 7, 0x06, 0x31}));
}

TEST(RtcTest, TheRoundResetClearsTheSecondsAtItsBoundary) {
    RtcBench b(rtc_time(2024, 6, 15, 12, 0, 28, 7));
    b.rtc.write(kRtcCon, 1, 1);
    b.rtc.write(kRtcRst, 0x8 | 3, 1); // SRSTEN, 30 s
    b.run_to(1 * kRtcSecond);
    EXPECT_EQ(b.time()[0], 0x29u);
    // Second 30 would come here; the round reset makes it 00 and carries into the minute, 12:00:29
    // to 12:01:00.
    b.run_to(2 * kRtcSecond);
    EXPECT_EQ(b.time()[0], 0x00u);
    EXPECT_EQ(b.time()[1], 0x01u);
}

TEST(RtcTest, TheAlarmRaisesIntRtcOnceAtTheMatchingSecond) {
    RtcBench b(rtc_time(2024, 6, 15, 10, 0, 58, 7));
    b.rtc.write(kRtcCon, 1, 1);
    b.rtc.write(kRtcAlmSec, 0x00, 1);
    b.rtc.write(kRtcAlmMin, 0x01, 1);
    b.rtc.write(kRtcAlm, 0x40 | 0x2 | 0x1, 1); // ALMEN, MINEN, SECEN: at 10:01:00
    b.run_to(70 * kRtcSecond);                 // past 10:02:00, whose seconds match alone
    EXPECT_EQ(b.heard, (std::vector<RtcBench::Heard>{{kRtcAlarmSource, 2 * kRtcSecond}}));

    // The same start passes second 00 after 2 s, where SECEN alone matches, so the missing ALMEN
    // is what keeps it silent.
    RtcBench off(rtc_time(2024, 6, 15, 10, 0, 58, 7));
    off.rtc.write(kRtcCon, 1, 1);
    off.rtc.write(kRtcAlmSec, 0x00, 1);
    off.rtc.write(kRtcAlm, 0x1, 1); // SECEN without ALMEN
    off.run_to(5 * kRtcSecond);
    EXPECT_TRUE(off.heard.empty());
}

TEST(RtcTest, TheTickComesEveryNPlusOneOver128SecondsFromTheTicntWrite) {
    RtcBench b(rtc_time(2024, 6, 15, 10, 0, 0, 7));
    // Starting off a second's boundary shows that the period counts from the write: ticks at
    // 1,001,000, 2,001,000 and so on.
    b.run_to(1000);
    b.rtc.write(kRtcTicnt, 0x80 | 15, 1); // every 16/128 s
    b.run_to(1000 + 4 * kRtcSecond / 8);
    std::vector<RtcBench::Heard> expected;
    for (uint64_t n = 1; n <= 4; ++n)
        expected.push_back({kRtcTickSource, 1000 + n * kRtcSecond / 8});
    EXPECT_EQ(b.heard, expected);
    b.rtc.write(kRtcTicnt, 15, 1); // off
    // Long enough for 19 more ticks had bit 0x80 stayed set.
    b.run_to(3 * kRtcSecond);
    EXPECT_EQ(b.heard, expected);
}

} // namespace
} // namespace vorn
