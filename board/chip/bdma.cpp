#include "board/chip/bdma.h"

#include "board/core/memory_layout.h"
#include "board/machine/s3c44b0x.h"

#include <string>
#include <utility>

namespace vorn {

namespace {

constexpr uint32_t kAddressMask = 0x0FFFFFFF; // BDxSRC/BDxDES [27:0]
constexpr uint32_t kCountMask = 0x000FFFFF;   // BDICNT/BDCCNT [19:0]

// BDCON
constexpr uint32_t kConCmdMask = 0x3, kConCancel = 0x3;
constexpr uint32_t kConKept = 0xCC; // INT [7:6] and QDS [3:2]
constexpr unsigned kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;

// BDICNT
constexpr uint32_t kCntEnable = 1u << 20, kCntReload = 1u << 21;
constexpr uint32_t kCntReserved = (3u << 28) | (3u << 24);
constexpr unsigned kIntsPerUnit = 2, kIntsTerminal = 3;

// BDISRC/BDIDES address modes (DAL)
constexpr unsigned kDalIncrement = 1, kDalDecrement = 2;

unsigned qsc(uint32_t cnt) {
    return cnt >> 30;
}
unsigned tmd(uint32_t cnt) {
    return (cnt >> 26) & 3;
}
unsigned ints(uint32_t cnt) {
    return (cnt >> 22) & 3;
}
unsigned dal(uint32_t addr_reg) {
    return (addr_reg >> 28) & 3;
}
unsigned tdm(uint32_t des) {
    return des >> 30;
}

// TDM: 01 memory to peripheral, 10 peripheral to memory, 11 peripheral to peripheral; the
// peripherals are the chip's registers.
bool direction_matches(uint32_t src, uint32_t des, unsigned tdm) {
    const auto io = [](uint32_t address) {
        return address >= layout::kSfrBase && address < layout::kSfrEnd;
    };
    const unsigned wanted = (io(src) ? 2u : 0u) | (io(des) ? 1u : 0u);
    return wanted != 0 && tdm == wanted;
}
// Bytes per unit from BDISRC's DST; 0 for the unused code.
unsigned unit_size(uint32_t src) {
    constexpr unsigned kSize[4] = {1, 2, 4, 0};
    return kSize[src >> 30];
}

// The address field moves by the unit per its mode; the mode bits above it stay.
uint32_t step(uint32_t addr_reg, unsigned size) {
    uint32_t addr = addr_reg & kAddressMask;
    if (dal(addr_reg) == kDalIncrement)
        addr += size;
    else if (dal(addr_reg) == kDalDecrement)
        addr -= size;
    return (addr_reg & ~kAddressMask) | (addr & kAddressMask);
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
const char *const kNames[Bdma::kChannels][7] = {
    {"BDCON0", "BDISRC0", "BDIDES0", "BDICNT0", "BDCSRC0", "BDCDES0", "BDCCNT0"},
    {"BDCON1", "BDISRC1", "BDIDES1", "BDICNT1", "BDCSRC1", "BDCDES1", "BDCCNT1"},
};
} // namespace

void Bdma::define_channel(unsigned c) {
    const uint32_t base = c * kChannelStride;
    const char *const *name = kNames[c];
    Channel &ch = ch_[c];
    // STE [5:4] is read-only; CMD acts and reads 0.
    define(base + BDCON, name[0])
        .writable(kConKept | kConCmdMask)
        .read_only(3u << 4)
        .on_read([&ch] { return ch.con | (ch.ste << 4); })
        .on_write([this, c](uint32_t value) { write_con(c, value); });
    // A running channel takes the initial registers at its next start or reload.
    define(base + BDISRC, name[1]).on_read([&ch] { return ch.isrc; }).on_write([&ch](uint32_t v) {
        ch.isrc = v;
    });
    define(base + BDIDES, name[2]).on_read([&ch] { return ch.ides; }).on_write([&ch](uint32_t v) {
        ch.ides = v;
    });
    define(base + BDICNT, name[3])
        .writable(~kCntReserved)
        .on_read([&ch] { return ch.icnt; })
        .on_write([this, c](uint32_t value) { write_cnt(c, value & ~kCntReserved); });
    define(base + BDCSRC, name[4]).read_only().on_read([&ch] { return ch.csrc; });
    define(base + BDCDES, name[5]).read_only().on_read([&ch] { return ch.cdes; });
    define(base + BDCCNT, name[6]).read_only().on_read([&ch] { return ch.ccnt; });
}

void Bdma::reset() {
    RegisterBank::reset();
    for (auto &c : ch_)
        c = Channel{};
}

uint32_t Bdma::current_count(unsigned channel) const {
    return ch_[channel].ccnt & kCountMask;
}

void Bdma::log_channel(unsigned c, const char *what) {
    log().once("bdma" + std::to_string(c) + ": " + what);
}

// The current registers load from the initial ones: a start by BDICNT and every reload.
void Bdma::start(unsigned c) {
    Channel &ch = ch_[c];
    ch.csrc = ch.isrc;
    ch.cdes = ch.ides;
    ch.ccnt = ch.icnt;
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

    if (!direction_matches(ch.csrc & kAddressMask, ch.cdes & kAddressMask, tdm(ch.cdes))) {
        log_channel(c, tdm(ch.cdes) == 0
                           ? "transfer direction 00 in BDIDES is reserved; nothing moves"
                           : "transfer direction in BDIDES does not match the source "
                             "and destination; nothing moves");
        ch.ste = kSteReady;
        return;
    }
    const unsigned size = unit_size(ch.csrc);
    const uint32_t count = ch.ccnt & kCountMask;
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
    if (count % size != 0)
        log_channel(c, "count is not a multiple of the data size; the partial unit is not moved");
    if (count < size) {
        ch.ste = kSteReady;
        return;
    }
    ch.running = true;
    ch.ste = kSteRunning;
}

// EN cleared where the firmware reads it back, in BDICNT as in BDCCNT.
void Bdma::stop(unsigned c) {
    Channel &ch = ch_[c];
    ch.running = false;
    ch.icnt &= ~kCntEnable;
    ch.ccnt &= ~kCntEnable;
}

bool Bdma::request(unsigned channel, RequestSource who) {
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
    const uint32_t src = ch.csrc & kAddressMask, des = ch.cdes & kAddressMask;
    if ((src | des) & (size - 1))
        log_channel(channel, "address not aligned to the data size");
    const uint32_t value = bus_.read(src, size);
    bus_.write(des, value, size);
    ++ch.units;

    ch.csrc = step(ch.csrc, size);
    ch.cdes = step(ch.cdes, size);
    const uint32_t count = (ch.ccnt & kCountMask) - size;
    ch.ccnt = (ch.ccnt & ~kCountMask) | count;

    const unsigned mode = ints(ch.ccnt);
    bool interrupt = mode == kIntsPerUnit;
    if (count < size) {
        // Terminal count; a partial unit left over is dropped.
        ch.ccnt &= ~kCountMask;
        ch.ste = kSteTerminal;
        interrupt |= mode == kIntsTerminal;
        if (ch.ccnt & kCntReload)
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
    for (Line &line : interrupt)
        if (line.name() == "bdma." + std::string(name))
            return &line;
    return nullptr;
}

void Bdma::write_con(unsigned c, uint32_t value) {
    Channel &ch = ch_[c];
    ch.con = value & kConKept;
    if (ch.con)
        log_channel(c, "QDS and INT fields of BDCON are kept but have no effect");
    switch (value & kConCmdMask) {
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
    if (ch.icnt & kCntEnable) {
        start(c);
    } else if (ch.running) {
        // Disabled mid-transfer: stops where it stands, back to ready.
        stop(c);
        ch.ste = kSteReady;
    }
}

void Bdma::save_model(StateWriter &out) const {
    for (const Channel &c : ch_) {
        for (uint32_t v : {c.con, c.isrc, c.ides, c.icnt, c.csrc, c.cdes, c.ccnt})
            out.u32(v);
        out.u32(c.ste);
        out.boolean(c.running);
        out.u64(c.units);
    }
}

void Bdma::load_model(StateReader &in) {
    for (Channel &c : ch_) {
        for (uint32_t *v : {&c.con, &c.isrc, &c.ides, &c.icnt, &c.csrc, &c.cdes, &c.ccnt})
            *v = in.u32();
        c.ste = in.below(4, "a channel's STE");
        c.running = in.boolean();
        c.units = in.u64();
    }
}

} // namespace vorn
