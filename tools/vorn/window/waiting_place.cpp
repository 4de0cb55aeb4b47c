/*
 * Works out what the firmware is waiting for while the CPU stands still: return addresses become a
 * chain of function names, the chain becomes a WaitingPlace, and the place becomes two lines of
 * hint. The walk depends on the image's symbols and on code that can be read back from guest
 * memory. Nothing is kept from one call to the next, so the caller has to remember the last place
 * if it wants one during an exception.
 */
#include "tools/vorn/window/waiting_place.h"

#include <algorithm>

namespace vorn::window {

namespace {

constexpr unsigned kStackWords = 512; // deeper than any of the firmware's call chains

// A word of memory, never of a device (a look must not pop a FIFO).
std::optional<uint32_t> read_word(FrontFace &board, uint32_t address) {
    uint8_t b[4];
    if (!board.read_guest(address, b, sizeof b))
        return std::nullopt;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Where a B or BL at `at` goes, if the word there is one.
std::optional<uint32_t> branch_target(FrontFace &board, uint32_t at, bool link) {
    const std::optional<uint32_t> insn = read_word(board, at);
    const uint32_t kind = link ? 0x0B000000 : 0x0A000000;
    // With 0xF in the condition field the word is not a B or BL, even if the bits below match.
    if (!insn || (*insn >> 28) == 0xF || (*insn & 0x0F000000) != kind)
        return std::nullopt;
    // The shift left drops the condition and opcode and brings the offset's sign to bit 31; the
    // shift right by 6 leaves the offset times 4. For 0xEBFFFFFE that is -8, which cancels the 8
    // added below: a branch to itself.
    const int32_t offset = int32_t(*insn << 8) >> 6; // 24 bits, in words, signed
    return at + 8 + uint32_t(offset);
}

// Whether `f` ends in a tail call to `callee`: a plain branch to its start from its body.
bool tail_calls(FrontFace &board, const ElfSymbol &f, const ElfSymbol &callee) {
    // A word that is no plain branch gives nullopt, which compares unequal to the callee's
    // address.
    for (uint32_t at = f.value; at + 4 <= f.value + f.size; at += 4)
        if (branch_target(board, at, false) == callee.value)
            return true;
    return false;
}

// The frames a return address adds after `callee`: its caller, if the instruction before it is
// a BL to `callee`; or a BL to a function that tail-calls `callee`, and then its caller.
std::vector<const ElfSymbol *> frames_through(FrontFace &board, uint32_t return_address,
                                              const ElfSymbol &callee) {
    // ARM instructions lie on multiples of 4, so other values cannot be return addresses; below 4
    // the subtraction would wrap.
    if (return_address % 4 != 0 || return_address < 4)
        return {};
    const ElfSymbol *caller = board.image().function_at(return_address - 4);
    const std::optional<uint32_t> target = branch_target(board, return_address - 4, true);
    if (!caller || !target)
        return {};
    if (*target == callee.value)
        return {caller};
    // A function that tail-calls leaves no return address of its own. If main has a BL to f and f
    // ends in a plain branch to the callee, this one address yields f and then main.
    const ElfSymbol *called = board.image().function_at(*target);
    if (called && called->value == *target && tail_calls(board, *called, callee))
        return {called, caller};
    return {};
}

bool in_handler(FrontFace &board) {
    const uint32_t mode = board.cpu_place().cpsr & Cpu::kModeMask;
    return mode != Cpu::kModeUsr && mode != Cpu::kModeSys && mode != Cpu::kModeSvc;
}

} // namespace

std::vector<std::string> call_chain(FrontFace &board) {
    std::vector<std::string> chain;
    if (in_handler(board))
        return chain;
    const FrontFace::CpuPlace cpu = board.cpu_place();
    const ElfSymbol *current = board.image().function_at(cpu.pc);
    if (!current)
        return chain;
    chain.push_back(current->name);
    // The link register goes first, as a leaf function may not have put its return address on the
    // stack. If it is stale, the check of the BL before it normally turns it down.
    std::vector<uint32_t> candidates = {cpu.lr};
    const uint32_t sp = cpu.sp;
    for (unsigned i = 0; i < kStackWords; ++i) {
        const uint32_t at = sp + 4 * i;
        // An address below sp means the sum has wrapped past the top of memory; the scan ends
        // there, as it does at the first unreadable word.
        const std::optional<uint32_t> word = at < sp ? std::nullopt : read_word(board, at);
        if (!word)
            break;
        candidates.push_back(*word);
    }
    // An accepted word moves current outwards, and the words after it are tested against the new
    // function. The frames for one word are found before current changes.
    for (uint32_t candidate : candidates)
        for (const ElfSymbol *frame : frames_through(board, candidate, *current)) {
            chain.push_back(frame->name);
            current = frame;
        }
    return chain;
}

std::optional<WaitingPlace> waiting_place(FrontFace &board) {
    if (in_handler(board))
        return std::nullopt;
    const std::vector<std::string> chain = call_chain(board);
    // Searches the frames called from `frame`, not the frame itself: for 2 it looks at chain[0]
    // and chain[1].
    const auto inner_has = [&](size_t frame, const char *name) {
        return std::find(chain.begin(), chain.begin() + long(frame), name) !=
               chain.begin() + long(frame);
    };
    // The innermost known function wins: the chain menuEditSeq, menuPr, main gives Editor, not
    // Menu.
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::string &f = chain[i];
        // A prompt waits for the keys to be let go, then for a press.
        const bool takes_key = inner_has(i, "keypad_getchar") ||
                               inner_has(i, "presses_wait_release") ||
                               inner_has(i, "presses_wait_key");
        if (f == "menuEditSeq")
            return WaitingPlace::Editor;
        if (f == "menuSec")
            return takes_key ? WaitingPlace::EditTrack : WaitingPlace::Unknown;
        if (f == "recTrack")
            return inner_has(i, "iis_rec") ? WaitingPlace::Recording
                   : takes_key             ? WaitingPlace::RecordTrack
                                           : WaitingPlace::Unknown;
        if (f == "vol")
            return takes_key ? WaitingPlace::Volume : WaitingPlace::Unknown;
        if (f == "menuPr")
            return takes_key                          ? WaitingPlace::Menu
                   : inner_has(i, "presses_delay_ms") ? WaitingPlace::MenuReturn
                                                      : WaitingPlace::Unknown;
        // Here the direct callee decides. The same wait further in, beneath another function that
        // main called, still counts as Performance.
        if (f == "main")
            return i > 0 && chain[i - 1] == "keypad_wait_any_keyup" ? WaitingPlace::OpeningScreen
                                                                    : WaitingPlace::Performance;
    }
    return WaitingPlace::Unknown;
}

std::array<std::string, 2> hint_for(WaitingPlace place) {
    switch (place) {
    case WaitingPlace::OpeningScreen:
        return {"opening screen: any key goes on", ""};
    case WaitingPlace::Performance:
        return {"keys 0-F switch or start their tracks", "RIGHT: menu   LEFT: pause or resume"};
    case WaitingPlace::Menu:
        return {"menu: 0 edit, 1 record, 2 volume", "any other key goes back"};
    case WaitingPlace::MenuReturn:
        return {"back to the performance screen", "in a second"};
    case WaitingPlace::EditTrack:
        return {"edit: the key of the track to edit", ""};
    case WaitingPlace::Editor:
        return {"editor: key k toggles step 2k", "(steps 0, 2 .. 30); RIGHT leaves"};
    case WaitingPlace::Volume:
        return {"volume: keys 0-F set 0, 4 .. 60", ""};
    case WaitingPlace::RecordTrack:
        return {"record: the key of the track to", "record 5 s of the codec's input into"};
    case WaitingPlace::Recording:
        return {"recording 5 s of the codec's input;", "keys and buttons do nothing till then"};
    case WaitingPlace::Unknown:
        break;
    }
    return {"", ""};
}

} // namespace vorn::window
