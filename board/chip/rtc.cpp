/*
 * Keeps a BCD calendar that advances lazily: next_second_ holds the emulated time at which the
 * next second begins, and catch_up() counts the seconds due whenever a register access, an event
 * or a reset needs the time. Each second counted goes through count_second() for the carries and
 * then alarm_matches(), which may pulse the alarm line. Settings that affect counting must change
 * only after catch_up(), so that past seconds are judged by the old ones. The tick runs separately
 * from next_tick_, and retime() turns both due times into scheduler events.
 */
#include "board/chip/rtc.h"

#include <algorithm>
#include <string>

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {

// Holds for 0..99 only: 59 gives 5 << 4 | 9 = 0x59.
uint8_t rtc_to_bcd(int v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}
int rtc_from_bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0xF);
}
// The next value of a BCD count: the ones digit carries into the tens after 9.
uint8_t rtc_bcd_next(uint8_t v) {
    // 0x09 gives 0x10, and 0x59 gives 0x60, the value count_second() takes as the end of a minute
    // or hour.
    return (v & 0xF) >= 9 ? uint8_t((v & 0xF0) + 0x10) : uint8_t(v + 1);
}

RtcTime rtc_from_tm(const std::tm &t) {
    RtcTime r;
    r.year = t.tm_year + 1900;
    r.month = t.tm_mon + 1;
    r.day = t.tm_mday;
    r.hour = t.tm_hour;
    r.minute = t.tm_min;
    r.second = std::min(t.tm_sec, 59); // a leap second read as the one before
    r.weekday = t.tm_wday + 1;
    return r;
}

// Takes BCD and returns a binary count. A month outside 1..12, which a register write can leave,
// gets 31 rather than indexing past the table. The two-digit year is enough for the leap rule in
// 2000..2099: year 0x24 gives February 29 days.
int rtc_days_in_month(uint8_t month_bcd, uint8_t year_bcd) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = rtc_from_bcd(month_bcd);
    if (month < 1 || month > 12)
        return 31;
    return month == 2 && rtc_from_bcd(year_bcd) % 4 == 0 ? 29 : kDays[month - 1];
}

constexpr uint32_t kRtcRtcen = 1u << 0, kRtcClkrst = 1u << 3;
constexpr uint32_t kRtcAlmen = 1u << 6;
constexpr uint32_t kRtcSrsten = 1u << 3, kRtcSeccr = 7;
constexpr uint32_t kRtcTickEnable = 1u << 7, kRtcTickCount = 0x7F;

} // namespace

RtcTime RtcTime::host_local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return rtc_from_tm(t);
}

// Uses UTC, not the host's zone, so the same argument gives the same date on every host.
RtcTime RtcTime::from_epoch(int64_t since_epoch) {
    const std::time_t at = std::time_t(since_epoch);
    std::tm t{};
    gmtime_r(&at, &t);
    return rtc_from_tm(t);
}

// RTCALM and RTCRST catch up before a write lands, so seconds already begun are compared and
// rounded under the old settings. The handlers after a write then move the events to suit the new
// value.
Rtc::Rtc(Scheduler &scheduler, Clock &clock, GuestLog &log, const RtcTime &power_on)
    : RegisterBank(std::string(chip::kRtc.name), log), scheduler_(scheduler), clock_(clock),
      second_event_(scheduler, "RTC second", [this](uint64_t) { next_second(); }),
      tick_event_(scheduler, "RTC tick", [this](uint64_t) { next_tick(); }),
      rtccon_(define(RTCCON, "RTCCON")
                  .widths(kByte)
                  .field("RTCEN", 0)
                  .unmodelled("CLKSEL", 1, {0}, "the clock's test input")
                  .unmodelled("CNTSEL", 2, {0}, "the counters' test mode")
                  .field("CLKRST", 3)
                  .on_write([this](uint32_t) { write_rtccon(); })),
      rtcalm_(define(RTCALM, "RTCALM")
                  .widths(kByte)
                  .field("SECEN", 0)
                  .field("MINEN", 1)
                  .field("HOUREN", 2)
                  .field("DAYEN", 3)
                  .field("MONEN", 4)
                  .field("YEAREN", 5)
                  .field("ALMEN", 6)
                  .before_write([this] { catch_up(); })
                  .on_write([this](uint32_t) { retime(); })),
      rtcrst_(define(RTCRST, "RTCRST")
                  .widths(kByte)
                  .field("SECCR", {2, 0})
                  .field("SRSTEN", 3)
                  .before_write([this] { catch_up(); })),
      ticnt_(define(TICNT, "TICNT")
                 .widths(kByte)
                 .field("COUNT", {6, 0})
                 .field("ENABLE", 7)
                 .on_write([this](uint32_t) { write_ticnt(); })) {
    // The order must follow RTCALM's enable bits 0..5 and kCompared in alarm_matches(), which pair
    // up by index.
    alarms_ = {&alarm_register(ALMSEC, "ALMSEC", 6),   &alarm_register(ALMMIN, "ALMMIN", 6),
               &alarm_register(ALMHOUR, "ALMHOUR", 5), &alarm_register(ALMDAY, "ALMDAY", 5),
               &alarm_register(ALMMON, "ALMMON", 4),   &alarm_register(ALMYEAR, "ALMYEAR", 7)};
    time_register(BCDSEC, "BCDSEC", kSecond, 6);
    time_register(BCDMIN, "BCDMIN", kMinute, 6);
    time_register(BCDHOUR, "BCDHOUR", kHour, 5);
    time_register(BCDDAY, "BCDDAY", kDay, 5);
    time_register(BCDDATE, "BCDDATE", kWeekday, 2);
    time_register(BCDMON, "BCDMON", kMonth, 4);
    time_register(BCDYEAR, "BCDYEAR", kYear, 7);
    // In the order of Place, with the weekday before the month. The weekday needs no conversion,
    // as 1..7 is the same in BCD.
    time_ = {rtc_to_bcd(power_on.second),    rtc_to_bcd(power_on.minute),
             rtc_to_bcd(power_on.hour),      rtc_to_bcd(power_on.day),
             uint8_t(power_on.weekday),      rtc_to_bcd(power_on.month),
             rtc_to_bcd(power_on.year % 100)};
    next_second_ = now_seconds() + 1;
    retime();
}

// A BCD register reads the count, and a write with RTCEN set sets it.
Register &Rtc::time_register(uint32_t offset, const char *name, Place place, unsigned msb) {
    Register &r = define(offset, name).widths(kByte).field(name, {msb, 0});
    // Bits msb..0: an msb of 6 gives 0x7F, 5 gives 0x3F.
    const uint8_t mask = uint8_t((2u << msb) - 1);
    // A peek brings the count up to date as the second's event would, without the report or
    // the hold.
    r.on_read(
         [this, place, name] {
             if (!enabled())
                 report(std::string(name) + " read with RTCEN clear");
             catch_up();
             // A loop polling the time is not passed over beyond its next second.
             scheduler_.hold_idle_until(clock_.cycle_at(next_second_));
             return uint32_t(time_[place]);
         },
         [this, place] {
             catch_up();
             return uint32_t(time_[place]);
         })
        .before_write([this] { catch_up(); })
        .on_write([this, place, mask, &r](uint32_t) {
            // The catch-up before the write has already counted the old seconds, so the new value
            // is not advanced by time that passed before it.
            if (enabled())
                time_[place] = uint8_t(r.value() & mask);
            else
                report(std::string(r.name()) + " written with RTCEN clear: ignored");
        });
    return r;
}

// An alarm register keeps a write only with RTCEN set.
Register &Rtc::alarm_register(uint32_t offset, const char *name, unsigned msb) {
    Register &r = define(offset, name).widths(kByte).field(name, {msb, 0});
    r.before_write([this, &r] {
         catch_up();
         // The handler after the write sees only the new value, so the old one is saved here for
         // it to put back. One slot serves all six registers, since each write saves its own value
         // first.
         unwritten_ = r.value();
     }).on_write([this, &r](uint32_t) {
        if (enabled())
            return;
        r.set(unwritten_);
        report(std::string(r.name()) + " written with RTCEN clear: ignored");
    });
    return r;
}

void Rtc::reset() {
    // Must come before the registers are cleared: seconds begun before the reset still count with
    // the old alarm and round reset settings. time_ and next_second_ are then left alone.
    catch_up();
    RegisterBank::reset();
    next_tick_ = 0;
    unwritten_ = 0;
    retime(); // neither the alarm nor the tick on
}

bool Rtc::enabled() const {
    return rtccon_.value() & kRtcRtcen;
}

// The seconds are counted when the time is looked at; an event marks each one only while
// the alarm compares them.
void Rtc::retime() {
    // Without ALMEN no event is needed, since any later access counts the missed seconds in one
    // go.
    if (rtcalm_.value() & kRtcAlmen)
        scheduler_.schedule_at(second_event_, clock_.cycle_at(next_second_));
    else
        scheduler_.cancel(second_event_);
    if (ticnt_.value() & kRtcTickEnable)
        scheduler_.schedule_at(tick_event_, clock_.cycle_at(next_tick_));
    else
        scheduler_.cancel(tick_event_);
}

// Every second begun by now, each compared with the alarm.
void Rtc::catch_up() {
    const double now = now_seconds();
    // Goes second by second so that no alarm match is skipped: with next_second_ at 5 and now at
    // 7.3 it counts 5, 6 and 7 and leaves 8. next_second_ moves on before the pulse, so a nested
    // call would not count the same second twice.
    while (next_second_ <= now) {
        next_second_ += 1;
        count_second();
        if (alarm_matches())
            alarm.pulse();
    }
}

void Rtc::next_second() {
    catch_up();
    retime();
}

// One second on, with the calendar's carries; the round reset clears the seconds at its
// boundary (BCD 30, 40 or 50) with a carry into the minutes.
void Rtc::count_second() {
    uint8_t &second = time_[kSecond];
    second = rtc_bcd_next(second);
    const uint32_t round = rtcrst_.value();
    const uint32_t boundary = round & kRtcSeccr;
    // With SRSTEN set and SECCR 3, the step from 0x29 to 0x30 equals 3 << 4 and carries into the
    // minutes. Other SECCR codes never match, leaving the plain carry at 0x60.
    const bool round_reset =
        (round & kRtcSrsten) && boundary >= 3 && boundary <= 5 && second == (boundary << 4);
    if (!round_reset && second < 0x60)
        return;
    second = 0;
    uint8_t &minute = time_[kMinute];
    if ((minute = rtc_bcd_next(minute)) < 0x60)
        return;
    minute = 0;
    uint8_t &hour = time_[kHour];
    if ((hour = rtc_bcd_next(hour)) < 0x24)
        return;
    hour = 0;
    // The weekday steps at each midnight by itself, 7 going to 1; it is never derived from the
    // date.
    time_[kWeekday] = time_[kWeekday] >= 7 ? 1 : uint8_t(time_[kWeekday] + 1);
    uint8_t &day = time_[kDay];
    // Compared in binary, as the month's length is. In February of year 0x24, day 0x28 is below 29
    // and becomes 0x29; the next midnight falls through to day 1 of month 3.
    if (rtc_from_bcd(day) < rtc_days_in_month(time_[kMonth], time_[kYear])) {
        day = rtc_bcd_next(day);
        return;
    }
    day = 1;
    uint8_t &month = time_[kMonth];
    if (rtc_from_bcd(month) < 12) {
        month = rtc_bcd_next(month);
        return;
    }
    month = 1;
    time_[kYear] = time_[kYear] >= 0x99 ? 0 : rtc_bcd_next(time_[kYear]);
}

// A field whose enable bit is clear matches anything, so ALMEN alone matches every second, and
// SECEN with it matches once per pass of that second. The weekday takes no part.
bool Rtc::alarm_matches() const {
    const uint32_t enables = rtcalm_.value();
    if (!(enables & kRtcAlmen))
        return false;
    static constexpr Place kCompared[6] = {kSecond, kMinute, kHour, kDay, kMonth, kYear};
    for (size_t i = 0; i < 6; ++i)
        if ((enables & (1u << i)) && alarms_[i]->value() != time_[kCompared[i]])
            return false;
    return true;
}

void Rtc::next_tick() {
    // Steps from the previous due time, not from now, so an event served late does not shift later
    // ticks.
    next_tick_ += double((ticnt_.value() & kRtcTickCount) + 1) / 128;
    scheduler_.schedule_at(tick_event_, clock_.cycle_at(next_tick_));
    tick.pulse();
}

void Rtc::write_rtccon() {
    // The divider starts over: a whole second from now.
    if (rtccon_.value() & kRtcClkrst) {
        // Seconds already begun are counted first; moving next_second_ without this would lose
        // them.
        catch_up();
        next_second_ = now_seconds() + 1;
        retime();
    }
}

void Rtc::write_ticnt() {
    // The period starts at the write: 0x9F has count 31, so the first tick is due 32 / 128 = 0.25
    // s later. With bit 7 clear, retime() cancels the event and this due time goes unused.
    next_tick_ = now_seconds() + double((ticnt_.value() & kRtcTickCount) + 1) / 128;
    retime();
}

Line *Rtc::output(std::string_view name) {
    return find_output({&alarm, &tick}, name);
}

// The time and its phase are marked as kept because reset() leaves them standing, while it zeroes
// the next tick and the saved register value.
void Rtc::state(StateFields &s) {
    s.array("time", time_, kKeptOverReset);
    s.field("next second", next_second_, kKeptOverReset);
    s.field("next tick", next_tick_);
    s.field("unwritten", unwritten_);
    s.event("second", second_event_);
    s.event("tick", tick_event_);
}

} // namespace vorn
