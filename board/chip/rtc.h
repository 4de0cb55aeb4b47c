// S3C44B0X real-time clock (0x01D70040..0x01D7008F, byte registers).
//
// Modelled: the BCD time (BCDSEC, BCDMIN, BCDHOUR, BCDDAY the day of the month, BCDDATE the
// day of the week 1..7, BCDMON, BCDYEAR with year 00 a leap year) counting once an emulated
// second from its own crystal, with the carries of a calendar and RTCRST's round reset (the
// seconds cleared at 30, 40 or 50 with a carry into the minutes); RTCCON's RTCEN, without
// which the BCD and alarm registers are not written (and a read is reported), and CLKRST,
// which starts the second over; the alarm (RTCALM's ALMEN and field enables against the
// ALMxxx registers, compared as each second begins) pulsing INT_RTC (output "alarm"), which
// also wakes STOP; the tick, INT_TICK (output "tick") every (n + 1) / 128 s while TICNT's
// bit 7 is set, counted from the TICNT write. The time at power-on is the host's local date
// and time (Sunday as day 1), or a fixed one; the time and its second's phase are kept over
// the chip's reset (the backup battery), the control and alarm registers are not.
// Left out: CNTSEL's and CLKSEL's test modes (reported if set); values that are not BCD
// count on as the nibbles' increments give, as the chip leaves them unspecified.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

// A date and time as the RTC's registers hold them, in binary.
struct RtcTime {
    int year = 2000; // 2000..2099
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 1; // 1..7, Sunday 1
    // The host's local time now; the UTC calendar of `since_epoch` (seconds since 1970).
    static RtcTime host_local_now();
    static RtcTime from_epoch(int64_t since_epoch);
};

class Rtc : public RegisterBank {
  public:
    enum Offset : uint32_t {
        RTCCON = 0x40,
        RTCALM = 0x50,
        ALMSEC = 0x54,
        ALMMIN = 0x58,
        ALMHOUR = 0x5C,
        ALMDAY = 0x60,
        ALMMON = 0x64,
        ALMYEAR = 0x68,
        RTCRST = 0x6C,
        BCDSEC = 0x70,
        BCDMIN = 0x74,
        BCDHOUR = 0x78,
        BCDDAY = 0x7C,
        BCDDATE = 0x80,
        BCDMON = 0x84,
        BCDYEAR = 0x88,
        TICNT = 0x8C,
    };

    Rtc(Scheduler &scheduler, Clock &clock, GuestLog &log, const RtcTime &power_on);

    // The control and alarm registers back to 0; the time goes on.
    void reset() override;
    // MCLK changed: the second and the tick stay where they are in emulated time.
    void retime();

    Line alarm{"rtc.alarm"}, tick{"rtc.tick"};
    Line *output(std::string_view name) override;

  private:
    enum Place : size_t { kSecond, kMinute, kHour, kDay, kWeekday, kMonth, kYear };
    void state(StateFields &s) override;
    Register &time_register(uint32_t offset, const char *name, Place place, unsigned msb);
    Register &alarm_register(uint32_t offset, const char *name, unsigned msb);
    bool enabled() const;
    void catch_up();
    void next_second();
    void count_second();
    bool alarm_matches() const;
    void next_tick();
    void write_rtccon();
    void write_ticnt();
    double now_seconds() const { return clock_.seconds_at(scheduler_.now()); }

    Scheduler &scheduler_;
    Clock &clock_;
    Event second_event_, tick_event_;
    Register &rtccon_, &rtcalm_, &rtcrst_, &ticnt_;
    std::array<Register *, 6> alarms_{}; // second, minute, hour, day, month, year
    std::array<uint8_t, 7> time_{};
    double next_second_ = 1, next_tick_ = 0; // emulated seconds
    uint32_t unwritten_ = 0; // a register's value before a write RTCEN does not allow
};

} // namespace vorn
