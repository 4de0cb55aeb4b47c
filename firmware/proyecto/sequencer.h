#ifndef SEQUENCER_H
#define SEQUENCER_H

#include "common_types.h"
#include "fix_types.h"

// Step clock and pattern geometry.
#define FS 16000              // ticks per second, and playback frames per second
#define NUM_TRACKS 16         // track k belongs to keypad key k
#define NUM_SLOTS 32          // steps in a pattern
#define SPM 480               // steps per minute
#define TPS (FS / (SPM / 60)) // ticks per step: 2000

// Full-screen bitmaps placed in SDRAM before start.
#define INICIO ((uint8 *)0x0c210000)
#define MENU ((uint8 *)0x0c220000)
#define INSTRUCCIONES ((uint8 *)0x0c230000)
#define GRABANDO ((uint8 *)0x0c240000)

typedef struct {
    fix16 *saddr;  // first sample of the first frame; null for an empty track
    fix16 *eaddr;  // one past the last byte of the sample
    fix16 *caddr;  // next frame the tick reads
    uint8 on;      // loop track: armed; one-shot: sounding
    uint8 playing; // the tick adds the sample at caddr on every call
    uint8 loop;    // 1: started by the pattern; 0: one-shot, started by its key
    uint8 slot[NUM_SLOTS];
} track_t;

// The tick walks the table with fixed offsets; other code reads it by field.
static_assert(sizeof(track_t) == 48, "track_t layout");
static_assert(__builtin_offsetof(track_t, on) == 12 && __builtin_offsetof(track_t, slot) == 15,
              "track_t field order");

#ifdef __cplusplus
extern "C" {
#endif

extern track_t tracks[NUM_TRACKS];
extern const uint8 default_slot[NUM_SLOTS];
extern volatile uint8 flag; // playhead position 1..32, written by the tick

void isr_timer0(void);
// The left pushbutton's pause: the tick stopped and installed again, and whether it is stopped.
void tick_pause(void);
void tick_resume(void);
uint8 tick_paused(void);

// The main loop's changes to a track while the tick runs, each store in the order the tick
// relies on. A key: a loop track's `on` toggles; a one-shot track starts from its first frame.
void track_key(uint8 k);
// Before a recording: an off loop track over `samples` samples at `record`, default pattern.
void track_rebuild(uint8 k, int16 *record, uint32 samples);

// The performance screen: the 4x4 grid and a mark per armed loop track.
void lcd_draw_grid(void);
void lcd_refresh(void);

// The main menu and its choices.
void menuPr(void);
void vol(void);
void recTrack(void);

// The sequence editor.
void menuSec(void);
void menuEditSeq(uint8 track);
void showSec(uint8 track);

#ifdef __cplusplus
}
#endif

#endif
