/* RTCCON's RTCEN opens the BCD registers to the CPU, for reads as well as writes on this
   chip; it is cleared again afterwards (the clock counts either way). */
#include "rtc.h"

#include "regs.h"

#define RTCEN 0x01u

static void rtc_read_fields(struct rtc_time *time) {
    time->year = BCDYEAR;
    time->month = BCDMON;
    time->day = BCDDAY;
    time->weekday = BCDDATE;
    time->hour = BCDHOUR;
    time->minute = BCDMIN;
    time->second = BCDSEC;
}

void rtc_read(struct rtc_time *time) {
    RTCCON = RTCCON | RTCEN;
    rtc_read_fields(time);
    /* Seconds at 0: the minute may have carried after it was read, so read everything again. */
    if (time->second == 0)
        rtc_read_fields(time);
    RTCCON = RTCCON & ~RTCEN;
}
