// The 16 kHz tick: step clock and mixer in one timer-0 interrupt handler.
#include "iis.h"
#include "s3cev40.h"
#include "sequencer.h"
#include "system.h"
#include "timers.h"

// Kept from call to call and across installations: the step clock resumes where it stood.
static uint16 ticks = TPS - 1;
static uint8 slot_number = NUM_SLOTS - 1;

#define ALWAYS_INLINE inline __attribute__((always_inline))

// On the first tick of a step, the armed loop tracks whose pattern has the step (re)start.
static ALWAYS_INLINE void start_tracks_at(uint32 step) {
    for (track_t *track = tracks; track < tracks + NUM_TRACKS; track++) {
        if (track->on && track->loop && track->slot[step]) {
            track->playing = 1;
            track->caddr = track->saddr;
        }
    }
}

// Adds one frame of a sounding track to the mix and ends the track at its last frame.
// Only the channel-0 sample is read; caddr moves a whole frame.
static ALWAYS_INLINE fix32 mix_track(track_t *track, fix32 sample) {
    if (!track->on || !track->playing)
        return sample;
    fix16 *caddr = track->caddr;
    fix16 *eaddr = track->eaddr;
    // The usual case laid out straight on: a sounding track costs no taken branch.
    if (__builtin_expect(caddr < eaddr, 1)) {
        sample += *caddr;
        caddr += 2;
        track->caddr = caddr;
    }
    if (__builtin_expect(caddr >= eaddr, 0)) {
        track->playing = 0;
        if (!track->loop)
            track->on = 0;
    }
    return sample;
}

// A quarter of the mix, clamped to 16 bits: an overload clips instead of wrapping.
static ALWAYS_INLINE int16 scale_mix(fix32 sample) {
    fix32 quarter = sample >> 2;
    if ((quarter >> 15) != (quarter >> 31))
        quarter = (quarter >> 31) ^ 0x7FFF;
    return (int16)quarter;
}

extern "C" __attribute__((interrupt("IRQ"), section(".sptext"))) void isr_timer0(void) {
    uint32 left = ticks;
    uint32 step = slot_number;
    if (__builtin_expect(left == 0, 0)) { // once a step
        left = TPS - 1;
        step = step == 0 ? NUM_SLOTS - 1 : step - 1;
        slot_number = step;
    } else {
        left--;
    }
    ticks = left;
    flag = NUM_SLOTS - step;

    if (left == TPS - 1)
        start_tracks_at(step);

    // Tracks go in pairs: both `on` bytes are read first, so the usual case, two silent
    // tracks, costs one test. Each track's outcome depends on its own record only.
    fix32 sample = 0;
#pragma GCC unroll 8
    for (uint32 k = 0; k < NUM_TRACKS; k += 2) {
        if ((tracks[k].on | tracks[k + 1].on) == 0)
            continue;
        sample = mix_track(&tracks[k], sample);
        sample = mix_track(&tracks[k + 1], sample);
    }

    const int16 out = scale_mix(sample);
    iis_putSample(out, out);
    acknowledge_isr(BIT_TIMER0);
}

namespace {
uint8 paused = 0;
}

extern "C" {

void tick_pause(void) {
    timer0_close();
    paused = 1;
}

void tick_resume(void) {
    timer0_open_tick(isr_timer0, FS);
    paused = 0;
}

uint8 tick_paused(void) {
    return paused;
}

} // extern "C"
