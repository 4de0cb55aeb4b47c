/*
 * Collects interrupt requests from numbered sources, masks and ranks them, and drives the CPU's
 * IRQ and FIQ lines. raise() and set_level() record requests in INTPND, and changes to the
 * pending, mask or mode state end in update_lines(), which works both lines out afresh. The
 * priority registers are unfolded into order_, a list of sources from most to least urgent, so
 * that finding a winner is one walk along it. Taking an interrupt only marks it in service; the
 * request stays pending until software clears it through I_ISPC or F_ISPC.
 */
#include "board/chip/interrupt_controller.h"

#include <algorithm>

namespace vorn {

namespace {

constexpr uint32_t kAllSources = (1u << InterruptController::kSources) - 1;

// The four groups of the priority logic, as bit numbers: four sources with programmable
// ranks (in I_PSLV field order), then two fixed at the bottom of the group.
constexpr uint8_t kGroups[4][6] = {
    {25, 24, 23, 22, 21, 20}, // A: EINT0..3, EINT4/5/6/7, TICK
    {19, 18, 17, 16, 15, 14}, // B: ZDMA0, ZDMA1, BDMA0, BDMA1, WDT, UERR01
    {13, 12, 11, 10, 9, 8},   // C: TIMER0..3, TIMER4, TIMER5
    {7, 6, 5, 4, 3, 2},       // D: URXD0, URXD1, IIC, SIO, UTXD0, UTXD1
};

// The ranks of a byte's four 2-bit fields, first field in the top bits (0x1B: 0, 1, 2, 3).
std::array<int, 4> ranks(uint32_t byte) {
    // The index is the source's field and the value its rank: 0xE4 gives 3, 2, 1, 0, the reverse
    // of the default.
    std::array<int, 4> r{};
    for (int i = 0; i < 4; ++i)
        r[i] = (byte >> (6 - 2 * i)) & 3;
    return r;
}

// update_priorities() searches for each rank from 0 to 3. With 0, 0, 1, 2 the search for 3 would
// run off the end and pick a place outside the four, so such a set must be caught first.
bool distinct(const std::array<int, 4> &r) {
    auto s = r;
    std::sort(s.begin(), s.end());
    return s == std::array<int, 4>{0, 1, 2, 3};
}

} // namespace

InterruptController::InterruptController(GuestLog &log)
    : RegisterBank("intc", log),
      intcon_(define(INTCON, "INTCON").reset_value(0x7).field("F", 0).field("I", 1).field("V", 2)),
      intpnd_(define(INTPND, "INTPND").read_only()),
      intmod_(define(INTMOD, "INTMOD").field("MODES", {25, 0})),
      intmsk_(define(INTMSK, "INTMSK")
                  .reset_value(0x07FFFFFF)
                  .field("MASKS", {25, 0})
                  .field("GLOBAL", 26)),
      i_pslv_(define(I_PSLV, "I_PSLV")
                  .reset_value(0x1B1B1B1B)
                  .field("mGD", {7, 0})
                  .field("mGC", {15, 8})
                  .field("mGB", {23, 16})
                  .field("mGA", {31, 24})),
      // [12:8]: all 1 at reset, kept.
      i_pmst_(
          define(I_PMST, "I_PMST").reset_value(0x1F1B).field("RANKS", {7, 0}).field("M", {12, 8})),
      i_ispr_(define(I_ISPR, "I_ISPR").read_only()), f_ispr_(define(F_ISPR, "F_ISPR").read_only()),
      fiq_disable_(intcon_.field("F")), irq_disable_(intcon_.field("I")),
      not_vectored_(intcon_.field("V")), global_mask_(intmsk_.field("GLOBAL")),
      master_ranks_(i_pmst_.field("RANKS")), slave_ranks_{
                                                 i_pslv_.field("mGA"), i_pslv_.field("mGB"),
                                                 i_pslv_.field("mGC"), i_pslv_.field("mGD")} {
    for (Register *r : {&intcon_, &intmod_, &intmsk_})
        r->on_write([this](uint32_t) { update_lines(); });
    for (Register *r : {&i_pslv_, &i_pmst_})
        r->on_write([this](uint32_t) {
            update_priorities();
            update_lines();
        });
    // The current priorities read what was programmed.
    define(I_CSLV, "I_CSLV").read_only().reset_value(0x1B1B1B1B).on_read([this] {
        return i_pslv_.value();
    });
    define(I_CMST, "I_CMST").read_only().reset_value(0x1B).on_read([this] {
        return master_ranks_.get(i_pmst_);
    });
    // A 1 clears the source's INTPND and I_ISPR (F_ISPR) bits; the start-up code writes all
    // ones, so the bits above the sources are taken and do nothing.
    define(I_ISPC, "I_ISPC")
        .write_only()
        .field("CLEAR", {25, 0}, Access::WriteOneToClear)
        .field("unused", {31, 26})
        .on_write([this](uint32_t v) { clear_pending(i_ispr_, v); });
    define(F_ISPC, "F_ISPC")
        .write_only()
        .field("CLEAR", {25, 0}, Access::WriteOneToClear)
        .field("unused", {31, 26})
        .on_write([this](uint32_t v) { clear_pending(f_ispr_, v); });
    reset();
}

void InterruptController::reset() {
    RegisterBank::reset();
    // The devices' levels outlive the reset, so a source whose line is still held is pending again
    // straight away.
    intpnd_.set(levels_);
    update_priorities();
    update_lines();
}

void InterruptController::clear_pending(Register &in_service, uint32_t bits) {
    // A source whose level is still active cannot be cleared: with level bit 1 held, writing 0x3
    // leaves 0x2 pending. Its in-service bit goes all the same.
    intpnd_.set((intpnd_.value() & ~bits) | levels_);
    in_service.bits() &= ~bits;
    update_lines();
}

void InterruptController::update_priorities() {
    std::array<int, 4> master = ranks(master_ranks_.get(i_pmst_));
    if (!distinct(master)) {
        report("I_PMST ranks are not all different; default order used");
        master = {0, 1, 2, 3};
    }
    size_t n = 0;
    for (int rank = 0; rank < 4; ++rank) {
        // Turns the table round, from the rank of each group to the group at each rank. Master
        // ranks 0xB1 read 2, 3, 0, 1, so the groups come in the order C, D, A, B.
        const int group = int(std::find(master.begin(), master.end(), rank) - master.begin());
        std::array<int, 4> slave = ranks(slave_ranks_[group].get(i_pslv_));
        if (!distinct(slave)) {
            report("I_PSLV ranks of a group are not all different; default order used");
            slave = {0, 1, 2, 3};
        }
        // The same search inside the group: an mGA of 0x4B reads 1, 0, 2, 3, so group A gives 24,
        // 25, 23, 22, and then its fixed pair 21, 20.
        for (int r = 0; r < 4; ++r)
            order_[n++] = kGroups[group][std::find(slave.begin(), slave.end(), r) - slave.begin()];
        order_[n++] = kGroups[group][4];
        order_[n++] = kGroups[group][5];
    }
    order_[n++] = 1; // RTC
    order_[n++] = 0; // ADC
    if (i_pslv_.value() != 0x1B1B1B1B || master_ranks_.get(i_pmst_) != 0x1B)
        report("non-default interrupt priorities in use");
}

// The argument picks the sources by mode: INTMOD itself gives the FIQ ones and its complement the
// IRQ ones, so a source counts for just one of the two lines. The GLOBAL mask bit silences both.
uint32_t InterruptController::requests(uint32_t fiq_select) const {
    const uint32_t mask = intmsk_.value();
    if (global_mask_.of(mask))
        return 0;
    return intpnd_.value() & ~mask & fiq_select & kAllSources;
}

bool InterruptController::irq_asserted() const {
    return !irq_disable_.is_set(intcon_) && requests(~intmod_.value()) != 0;
}

bool InterruptController::fiq_asserted() const {
    return !fiq_disable_.is_set(intcon_) && requests(intmod_.value()) != 0;
}

// The first match in order_ wins, and -1 means that no candidate is left.
int InterruptController::winner(uint32_t candidates) const {
    for (uint8_t source : order_)
        if (candidates & (1u << source))
            return source;
    return -1;
}

int InterruptController::irq_winner() const {
    return winner(requests(~intmod_.value()));
}

int InterruptController::acknowledge_irq() {
    const int source = irq_winner();
    // I_ISPR holds one source at most, and 0 if nothing was requesting. INTPND is left as it was,
    // so the IRQ line stays up until the request is cleared or masked.
    i_ispr_.set(source < 0 ? 0 : 1u << source);
    return source;
}

int InterruptController::acknowledge_fiq() {
    const int source = winner(requests(intmod_.value()));
    f_ispr_.set(source < 0 ? 0 : 1u << source);
    return source;
}

void InterruptController::raise(unsigned source) {
    if (source >= kSources)
        return;
    // Only INTPND is set and not levels_, so a single clear is enough to end this request.
    intpnd_.bits() |= 1u << source;
    update_lines();
}

void InterruptController::set_level(unsigned source, bool active) {
    if (source >= kSources)
        return;
    if (active) {
        levels_ |= 1u << source;
        intpnd_.bits() |= 1u << source;
    } else {
        // Dropping the level leaves INTPND as it is: the request stays latched until software
        // clears it, which now succeeds.
        levels_ &= ~(1u << source);
    }
    update_lines();
}

void InterruptController::update_lines() {
    // Called with both lines even when neither has changed, so the receiver has to accept repeats.
    if (on_lines)
        on_lines(irq_asserted(), fiq_asserted());
}

void InterruptController::save_model(StateWriter &out) const {
    out.u32(levels_);
    out.bytes(order_.data(), order_.size());
}

// The lines to the CPU follow from the registers; the CPU's own copy is in its part.
void InterruptController::load_model(StateReader &in) {
    levels_ = in.u32();
    in.bytes(order_.data(), order_.size());
    // winner() shifts by these numbers, so a damaged state is refused here before one of them can
    // be used as a shift count.
    for (uint8_t source : order_)
        if (source >= kSources)
            throw StateError("interrupt controller: source " + std::to_string(source) +
                             " in the priority order");
}

} // namespace vorn
