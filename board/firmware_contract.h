// What the host knows of Vorn's firmware: the symbols it reads or enters by name, each with
// its kind and the size the host reads, and the layout of the track record. It is checked
// against an image once, when the board loads it. Any image for the chip runs on the board
// (a user's own program, a test image); only the features built on this knowledge (the
// bring-up, the soak, the sequencer's views, the fatal-error watch) need it to hold, and they
// refuse an image it does not hold for with one line naming the symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/core/elf_image.h"

namespace vorn::contract {

// The track table: `tracks` holds kTracks records of kTrackRecordSize bytes, fields at these
// offsets (the last byte of a record is padding).
constexpr unsigned kTracks = 16, kSteps = 32;
constexpr uint32_t kTrackRecordSize = 48;
constexpr uint32_t kTrackSaddr = 0, kTrackEaddr = 4, kTrackCaddr = 8, kTrackOn = 12,
                   kTrackPlaying = 13, kTrackLoop = 14, kTrackSlot = 15;

// The screen font: 256 cells of 8 x 16 pixels, a byte a row.
constexpr uint32_t kFontBytes = 256 * 16;

// Addresses of what the host reaches in an image the contract holds for.
struct Addresses {
    // Data: the track table, the step clock (16 bits), the step (8 bits), the position shown
    // (8 bits), the volume set in the menu (8 bits), the 8x16 screen font.
    uint32_t tracks = 0, ticks = 0, slot_number = 0, flag = 0, volume = 0, font = 0;
    // Code: the sequencer's tick, the wait for a key's release that ends the start-up, and
    // the fatal-error routine, entered with its message in r0.
    uint32_t isr_timer0 = 0, keypad_wait_any_keyup = 0, fatalerror = 0;

    uint32_t track(unsigned k) const { return tracks + kTrackRecordSize * k; }
};

enum class SymbolKind { Function, Object };

struct Symbol {
    const char *name;
    SymbolKind kind;
    uint32_t size; // bytes the host reads; 0 for a function, whatever its length
    uint32_t Addresses::*address;
};

// Every symbol of the contract.
std::span<const Symbol> symbols();

struct ContractError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first way `image` breaks the contract, in one line naming the file and the symbol
// (missing, of the other kind, or of another size); nullopt when it holds.
std::optional<std::string> problem_with(const ElfImage &image);

// The contract of one image, checked once.
class Check {
  public:
    explicit Check(const ElfImage &image);

    bool holds() const { return !problem_; }
    // Why it does not hold ("" when it does).
    const std::string &problem() const;
    // The addresses, or nullptr when the contract does not hold.
    const Addresses *addresses() const { return problem_ ? nullptr : &addresses_; }
    // The addresses, for `feature` (as in "the soak"); throws ContractError saying that the
    // feature needs Vorn's firmware and why this image is not it.
    const Addresses &require(std::string_view feature) const;

  private:
    Addresses addresses_;
    std::optional<std::string> problem_;
};

} // namespace vorn::contract
