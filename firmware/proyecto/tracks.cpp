// The track table with its preset pattern, and the step position shown on screen.
#include "sequencer.h"

// A preset sample in SDRAM: start and one-past-the-end of its frames.
#define SAMPLE(addr, bytes) (fix16 *)(addr), (fix16 *)((addr) + (bytes))

extern "C" {

// Stored in the image, which the loader puts in internal SRAM; nothing sets it up at run time.
// Steps are listed 0..31, eight to a group.
__attribute__((section(".spdata"))) constinit track_t tracks[NUM_TRACKS] = {
    /*  0 */ {SAMPLE(0x0c400000, 59280), NULL, OFF, OFF, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  1 */ {SAMPLE(0x0c420000, 61308), NULL, OFF, OFF, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                             1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 1, 0, 0, 1, 0, 0, 0, 0}},
    /*  2 */ {SAMPLE(0x0c440000, 62672), NULL, OFF, OFF, 1, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  3 */ {NULL, NULL, NULL, OFF, OFF, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  4 */ {SAMPLE(0x0c460000, 68216), NULL, OFF, OFF, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  5 */ {SAMPLE(0x0c480000, 68032), NULL, OFF, OFF, 1, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  6 */ {SAMPLE(0x0c4a0000, 65896), NULL, OFF, OFF, 1, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                             0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  7 */ {NULL, NULL, NULL, OFF, OFF, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  8 */ {SAMPLE(0x0c4c0000, 70448), NULL, OFF, OFF, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /*  9 */ {SAMPLE(0x0c4e0000, 4920), NULL, OFF, OFF, 1, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                                                            0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                                            1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
    /* 10 */ {SAMPLE(0x0c500000, 34892), NULL, OFF, OFF, 1, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                                                             0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                                             1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
    /* 11 */ {NULL, NULL, NULL, OFF, OFF, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    /* 12 */ {SAMPLE(0x0c520000, 18248), NULL, OFF, OFF, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                                             0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                                             0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    /* 13 */ {SAMPLE(0x0c540000, 10144), NULL, OFF, OFF, 1, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                                             0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                                             0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    /* 14 */ {SAMPLE(0x0c560000, 17460), NULL, OFF, OFF, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                                             0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                                             0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    /* 15 */ {SAMPLE(0x0c580000, 342276), NULL, OFF, OFF, 0, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                              0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                                              0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
};

constinit const uint8 default_slot[NUM_SLOTS] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                                 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

constinit volatile uint8 flag = 0;

// The tick may run between any two of these stores: every field is stored whole, through a
// volatile record so that none is merged, moved or kept in a register.
void track_key(uint8 k) {
    volatile track_t &t = tracks[k];
    if (t.loop) {
        t.on = t.on ? 0 : 1; // a byte the tick never writes for a loop track
    } else {
        // caddr first, so the tick never plays from a stale or null one; playing last, so a
        // start is not lost if the track ends (clearing both) between the stores.
        t.caddr = t.saddr;
        t.on = 1;
        t.playing = 1;
    }
}

// Off first, so the tick skips the track before any pointer, the loop bit or the pattern
// changes under it.
void track_rebuild(uint8 k, int16 *record, uint32 samples) {
    volatile track_t &t = tracks[k];
    t.on = 0;
    t.playing = 0;
    t.saddr = record;
    t.eaddr = record + samples;
    t.caddr = NULL;
    t.loop = 1;
    for (int i = 0; i < NUM_SLOTS; ++i)
        t.slot[i] = default_slot[i];
}
}
