/* The S3C44B0X's real-time clock, read in BCD. */
#ifndef POWER_ON_RTC_H
#define POWER_ON_RTC_H

#include <stdint.h>

/* As the registers hold them: two BCD digits each, the year 00..99 of 2000..2099. */
struct rtc_time {
    uint8_t year, month, day, hour, minute, second, weekday;
};

void rtc_read(struct rtc_time *time);

#endif
