/*
 * Moves one unit of data per peripheral request on two independent channels. Writing BDICNT with
 * EN copies the initial registers into the current ones and checks them; request() then reads,
 * writes and steps the current set until the count runs out, when the channel reloads or stops.
 * The register callbacks and request() share one Channel record per channel, whose running flag
 * decides whether a request is served. BDICNT is therefore written last, after the addresses it is
 * to pick up.
 */
#include "board/chip/bdma.h"

#include "board/core/memory_layout.h"
#include "board/machine/s3c44b0x.h"

#include <string>
#include <utility>

namespace vorn {

namespace {

// The fields, shared by the declarations and the channels' copies of the registers.
// BDCON
constexpr Field kCmd{Bits{1, 0}}, kQds{Bits{3, 2}}, kSte{Bits{5, 4}}, kInt{Bits{7, 6}};
constexpr uint32_t kConCancel = 0x3;
constexpr unsigned kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;
// BDISRC: DST [31:30]; BDIDES: TDM [31:30]; both DAL [29:28] and the address [27:0].
constexpr Field kDst{Bits{31, 30}}, kTdm{Bits{31, 30}}, kDal{Bits{29, 28}}, kAddress{Bits{27, 0}};
// BDICNT (and BDCCNT)
constexpr Field kQsc{Bits{31, 30}}, kTmd{Bits{27, 26}}, kInts{Bits{23, 22}}, kReload{Bits{21}},
    kEnable{Bits{20}}, kCount{Bits{19, 0}};
// INTS code 0 raises nothing, and code 1 is only logged at a start.
constexpr unsigned kIntsPerUnit = 2, kIntsTerminal = 3;

// BDISRC/BDIDES address modes (DAL)
constexpr unsigned kDalIncrement = 1, kDalDecrement = 2;

unsigned qsc(uint32_t cnt) {
    return kQsc.of(cnt);
}
unsigned tmd(uint32_t cnt) {
    return kTmd.of(cnt);
}
unsigned ints(uint32_t cnt) {
    return kInts.of(cnt);
}
unsigned dal(uint32_t addr_reg) {
    return kDal.of(addr_reg);
}
unsigned tdm(uint32_t des) {
    return kTdm.of(des);
}

// TDM: 01 memory to peripheral, 10 peripheral to memory, 11 peripheral to peripheral; the
// peripherals are the chip's registers.
bool direction_matches(uint32_t src, uint32_t des, unsigned tdm) {
    // Only the address range decides what counts as a peripheral; the end address is excluded.
    const auto io = [](uint32_t address) {
        return address >= layout::kSfrBase && address < layout::kSfrEnd;
    };
    // The source gives bit 1 and the destination bit 0, so memory to a chip register makes 01 and
    // the reverse 10. Memory to memory makes 00, which is refused even when TDM is 00 as well.
    const unsigned wanted = (io(src) ? 2u : 0u) | (io(des) ? 1u : 0u);
    return wanted != 0 && tdm == wanted;
}
// Bytes per unit from BDISRC's DST; 0 for the unused code.
unsigned unit_size(uint32_t src) {
    constexpr unsigned kSize[4] = {1, 2, 4, 0};
    return kSize[kDst.of(src)];
}

// The address field moves by the unit per its mode; the mode bits above it stay.
uint32_t step(uint32_t addr_reg, unsigned size) {
    // With 0x9C000100 (word, increment, address 0x0C000100) and size 4 the result is 0x9C000104.
    // Modes 0 and 3 leave the address where it is.
    uint32_t addr = kAddress.of(addr_reg);
    if (dal(addr_reg) == kDalIncrement)
        addr += size;
    else if (dal(addr_reg) == kDalDecrement)
        addr -= size;
    return (addr_reg & ~kAddress.mask()) | kAddress.place(addr);
}

} // namespace

Bdma::Bdma(DmaBus bus, Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kBdma.name), log), bus_(std::move(bus)),
      scheduler_(scheduler) {
    for (unsigned c = 0; c < kChannels; ++c)
        define_channel(c);
    reset();
}

namespace {
// Columns stand in the order define_channel indexes them, which is also that of the register
// offsets.
const char *const kNames[Bdma::kChannels][7] = {
    {"BDCON0", "BDISRC0", "BDIDES0", "BDICNT0", "BDCSRC0", "BDCDES0", "BDCCNT0"},
    {"BDCON1", "BDISRC1", "BDIDES1", "BDICNT1", "BDCSRC1", "BDCDES1", "BDCCNT1"},
};
} // namespace

void Bdma::define_channel(unsigned c) {
    const uint32_t base = c * kChannelStride;
    const char *const *name = kNames[c];
    Channel &ch = ch_[c];
    // CMD is not stored, so BDCON reads back the kept QDS and INT bits with the live STE merged
    // in.
    define(base + BDCON, name[0])
        .field("CMD", kCmd.bits(), Access::WriteOnly)
        .unmodelled("QDS", kQds.bits())
        .field("STE", kSte.bits(), Access::ReadOnly)
        .unmodelled("INT", kInt.bits())
        .on_read([&ch] { return ch.con | kSte.place(ch.ste); })
        .on_write([this, c](uint32_t value) { write_con(c, value); });
    // A running channel takes the initial registers at its next start or reload.
    define_address(base + BDISRC, name[1], "DST", "ISADDR", ch.isrc);
    define_address(base + BDIDES, name[2], "TDM", "IDADDR", ch.ides);
    Register &icnt = define(base + BDICNT, name[3])
                         .field("QSC", kQsc.bits())
                         .field("TMD", kTmd.bits())
                         .field("INTS", kInts.bits())
                         .field("AR", kReload.bits())
                         .field("EN", kEnable.bits())
                         .field("ICNT", kCount.bits());
    // Reserved bits are dropped before the value is stored, so neither BDICNT nor the BDCCNT
    // loaded from it carries them.
    icnt.on_read([&ch] { return ch.icnt; }).on_write([this, c, &icnt](uint32_t value) {
        write_cnt(c, value & ~icnt.reserved_bits());
    });
    define(base + BDCSRC, name[4]).read_only().on_read([&ch] { return ch.csrc; });
    define(base + BDCDES, name[5]).read_only().on_read([&ch] { return ch.cdes; });
    define(base + BDCCNT, name[6]).read_only().on_read([&ch] { return ch.ccnt; });
}

// BDISRC and BDIDES: the data size or the direction on top, the address mode, the address.
void Bdma::define_address(uint32_t offset, const char *name, const char *top, const char *address,
                          uint32_t &stored) {
    // DST and TDM occupy the same two bits, so one declaration serves both registers.
    define(offset, name)
        .field(top, kDst.bits())
        .field("DAL", kDal.bits())
        .field(address, kAddress.bits())
        .on_read([&stored] { return stored; })
        .on_write([&stored](uint32_t v) { stored = v; });
}

void Bdma::reset() {
    RegisterBank::reset();
    // Assigned in place, because the register callbacks hold references to these records and to
    // their words. The unit counts return to 0 too.
    for (auto &c : ch_)
        c = Channel{};
}

uint32_t Bdma::current_count(unsigned channel) const {
    return kCount.of(ch_[channel].ccnt);
}

void Bdma::log_channel(unsigned c, const char *what) {
    // The channel number is in the text, so the two channels' messages stay distinct.
    log().once("bdma" + std::to_string(c) + ": " + what);
}

// The current registers load from the initial ones: a start by BDICNT and every reload.
void Bdma::start(unsigned c) {
    Channel &ch = ch_[c];
    ch.csrc = ch.isrc;
    ch.cdes = ch.ides;
    ch.ccnt = ch.icnt;
    // Cleared before the checks, so a refused start or reload leaves the channel idle, even if it
    // was running. The checks up to the direction test only report; the later ones can refuse.
    ch.running = false;

    if (dal(ch.csrc) == 0)
        log_channel(c, "source address mode 00 is not defined; the source stays fixed");
    if (dal(ch.cdes) == 0)
        log_channel(c, "destination address mode 00 is not defined; the destination stays fixed");
    if (qsc(ch.ccnt) == 0)
        log_channel(c, "started with no request source in BDICNT; nothing asks it to move");
    if (tmd(ch.ccnt) != 1)
        log_channel(c, "transfer mode other than handshake; served as handshake");
    if (ints(ch.ccnt) == 1)
        log_channel(c, "interrupt mode 01 is reserved; no interrupt is raised");

    if (!direction_matches(kAddress.of(ch.csrc), kAddress.of(ch.cdes), tdm(ch.cdes))) {
        log_channel(c, tdm(ch.cdes) == 0
                           ? "transfer direction 00 in BDIDES is reserved; nothing moves"
                           : "transfer direction in BDIDES does not match the source "
                             "and destination; nothing moves");
        ch.ste = kSteReady;
        return;
    }
    const unsigned size = unit_size(ch.csrc);
    const uint32_t count = kCount.of(ch.ccnt);
    if (size == 0) {
        log_channel(c, "data size 11 in BDISRC is not defined; nothing moves");
        ch.ste = kSteReady;
        return;
    }
    if (count == 0) {
        log_channel(c, "started with a count of 0; nothing moves");
        ch.ste = kSteReady;
        return;
    }
    // A count of 10 with word units still starts: two words move and the last 2 bytes are dropped.
    if (count % size != 0)
        log_channel(c, "count is not a multiple of the data size; the partial unit is not moved");
    if (count < size) {
        ch.ste = kSteReady;
        return;
    }
    // From here a running channel has a valid unit size and at least one whole unit left, which
    // request() relies on.
    ch.running = true;
    ch.ste = kSteRunning;
}

// EN cleared where the firmware reads it back, in BDICNT as in BDCCNT.
void Bdma::stop(unsigned c) {
    // STE is left to the caller: terminal after the last unit, ready after a cancel or a disable.
    Channel &ch = ch_[c];
    ch.running = false;
    ch.icnt &= ~kEnable.mask();
    ch.ccnt &= ~kEnable.mask();
}

bool Bdma::request(unsigned channel, RequestSource who) {
    // None has the same code as an empty QSC field and would otherwise match a channel started
    // without a request source.
    if (channel >= kChannels || who == RequestSource::None)
        return false;
    Channel &ch = ch_[channel];
    if (!ch.running || qsc(ch.ccnt) != unsigned(who))
        return false;
    if (!clock_enabled()) {
        log_channel(channel, "request while the BDMA clock is off (CLKCON bit 7); not served");
        return false;
    }

    const unsigned size = unit_size(ch.csrc);
    const uint32_t src = kAddress.of(ch.csrc), des = kAddress.of(ch.cdes);
    // The size is a power of two, so size - 1 masks the low bits that must be zero. A misaligned
    // unit is reported but still moved.
    if ((src | des) & (size - 1))
        log_channel(channel, "address not aligned to the data size");
    const uint32_t value = bus_.read(src, size);
    bus_.write(des, value, size);
    ++ch.units;

    ch.csrc = step(ch.csrc, size);
    ch.cdes = step(ch.cdes, size);
    // Cannot wrap below zero, since a running channel has at least one unit left.
    const uint32_t count = kCount.of(ch.ccnt) - size;
    ch.ccnt = (ch.ccnt & ~kCount.mask()) | count;

    // Taken before a reload replaces BDCCNT, so the finished pass's own mode decides, even if
    // BDICNT has been rewritten meanwhile.
    const unsigned mode = ints(ch.ccnt);
    bool interrupt = mode == kIntsPerUnit;
    if (count < size) {
        // Terminal count; a partial unit left over is dropped.
        ch.ccnt &= ~kCount.mask();
        ch.ste = kSteTerminal;
        interrupt |= mode == kIntsTerminal;
        // A reload overwrites the terminal STE with running, or with ready if the start is
        // refused; without one, terminal stays readable.
        if (kReload.of(ch.ccnt))
            start(channel);
        else
            stop(channel);
    }
    // Raised once the channel has settled, so a handler sees its next state.
    if (interrupt)
        this->interrupt[channel].pulse();
    return true;
}

Line *Bdma::output(std::string_view name) {
    return find_output(interrupt, name);
}

void Bdma::write_con(unsigned c, uint32_t value) {
    Channel &ch = ch_[c];
    ch.con = value & (kQds.mask() | kInt.mask());
    switch (kCmd.of(value)) {
    case kConCancel:
        stop(c);
        ch.ste = kSteReady;
        break;
    case 0:
        break;
    default:
        log_channel(c, "BDCON command 01/10 is reserved on BDMA");
        break;
    }
}

void Bdma::write_cnt(unsigned c, uint32_t value) {
    Channel &ch = ch_[c];
    ch.icnt = value;
    // Writing EN to a running channel restarts it from the initial registers, abandoning the rest
    // of the pass.
    if (kEnable.of(ch.icnt)) {
        start(c);
    } else if (ch.running) {
        // Disabled mid-transfer: stops where it stands, back to ready.
        stop(c);
        ch.ste = kSteReady;
    }
}

void Bdma::state(StateFields &s) {
    // The words are handled directly, not through the register callbacks, so loading a BDICNT with
    // EN set does not start a transfer.
    for (unsigned n = 0; n < kChannels; ++n) {
        const StateFields::Scope in = s.scope("channel", n);
        Channel &c = ch_[n];
        const std::pair<const char *, uint32_t *> words[] = {
            {"con", &c.con},   {"isrc", &c.isrc}, {"ides", &c.ides}, {"icnt", &c.icnt},
            {"csrc", &c.csrc}, {"cdes", &c.cdes}, {"ccnt", &c.ccnt}};
        for (const auto &[name, word] : words)
            s.field(name, *word);
        // STE has to fit its two-bit field in BDCON.
        s.field("ste", c.ste, Below{4});
        s.field("running", c.running);
        s.field("units", c.units);
    }
}

} // namespace vorn
