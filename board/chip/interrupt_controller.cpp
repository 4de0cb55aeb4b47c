#include "board/chip/interrupt_controller.h"

#include <algorithm>
#include <cstdio>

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
    std::array<int, 4> r{};
    for (int i = 0; i < 4; ++i)
        r[i] = (byte >> (6 - 2 * i)) & 3;
    return r;
}

bool distinct(const std::array<int, 4> &r) {
    auto s = r;
    std::sort(s.begin(), s.end());
    return s == std::array<int, 4>{0, 1, 2, 3};
}

} // namespace

void InterruptController::reset() {
    intcon_ = 0x7;
    intpnd_ = levels_;
    intmod_ = 0;
    intmsk_ = 0x07FFFFFF;
    i_pslv_ = 0x1B1B1B1B;
    i_pmst_ = 0x1F1B;
    i_ispr_ = 0;
    f_ispr_ = 0;
    update_priorities();
    update_lines();
}

void InterruptController::update_priorities() {
    std::array<int, 4> master = ranks(i_pmst_ & 0xFF);
    if (!distinct(master)) {
        log_.once("intc: I_PMST ranks are not all different; default order used");
        master = {0, 1, 2, 3};
    }
    size_t n = 0;
    for (int rank = 0; rank < 4; ++rank) {
        const int group = int(std::find(master.begin(), master.end(), rank) - master.begin());
        std::array<int, 4> slave = ranks((i_pslv_ >> (24 - 8 * group)) & 0xFF);
        if (!distinct(slave)) {
            log_.once("intc: I_PSLV ranks of a group are not all different; default order used");
            slave = {0, 1, 2, 3};
        }
        for (int r = 0; r < 4; ++r)
            order_[n++] = kGroups[group][std::find(slave.begin(), slave.end(), r) - slave.begin()];
        order_[n++] = kGroups[group][4];
        order_[n++] = kGroups[group][5];
    }
    order_[n++] = 1; // RTC
    order_[n++] = 0; // ADC
    if ((i_pslv_ != 0x1B1B1B1B || (i_pmst_ & 0xFF) != 0x1B))
        log_.once("intc: non-default interrupt priorities in use");
}

uint32_t InterruptController::requests(uint32_t fiq_select) const {
    if (intmsk_ & kGlobalMask)
        return 0;
    return intpnd_ & ~intmsk_ & fiq_select & kAllSources;
}

bool InterruptController::irq_asserted() const {
    return !(intcon_ & 2) && requests(~intmod_) != 0;
}

bool InterruptController::fiq_asserted() const {
    return !(intcon_ & 1) && requests(intmod_) != 0;
}

int InterruptController::winner(uint32_t candidates) const {
    for (uint8_t source : order_)
        if (candidates & (1u << source))
            return source;
    return -1;
}

int InterruptController::irq_winner() const {
    return winner(requests(~intmod_));
}

int InterruptController::acknowledge_irq() {
    const int source = irq_winner();
    i_ispr_ = source < 0 ? 0 : 1u << source;
    return source;
}

int InterruptController::acknowledge_fiq() {
    const int source = winner(requests(intmod_));
    f_ispr_ = source < 0 ? 0 : 1u << source;
    return source;
}

void InterruptController::raise(unsigned source) {
    if (source >= kSources)
        return;
    intpnd_ |= 1u << source;
    update_lines();
}

void InterruptController::set_level(unsigned source, bool active) {
    if (source >= kSources)
        return;
    if (active) {
        levels_ |= 1u << source;
        intpnd_ |= 1u << source;
    } else {
        levels_ &= ~(1u << source);
    }
    update_lines();
}

void InterruptController::update_lines() {
    if (on_lines)
        on_lines(irq_asserted(), fiq_asserted());
}

uint32_t InterruptController::read(uint32_t offset, unsigned) {
    switch (offset) {
    case INTCON:
        return intcon_;
    case INTPND:
        return intpnd_;
    case INTMOD:
        return intmod_;
    case INTMSK:
        return intmsk_;
    case I_PSLV:
        return i_pslv_;
    case I_PMST:
        return i_pmst_;
    case I_CSLV:
        return i_pslv_;
    case I_CMST:
        return i_pmst_ & 0xFF;
    case I_ISPR:
        return i_ispr_;
    case F_ISPR:
        return f_ispr_;
    case I_ISPC:
    case F_ISPC:
        log_.once("intc: read of write-only I_ISPC/F_ISPC");
        return 0;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "intc: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void InterruptController::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
    case INTCON:
        intcon_ = value & 7;
        break;
    case INTMOD:
        intmod_ = value & kAllSources;
        break;
    case INTMSK:
        intmsk_ = value & (kAllSources | kGlobalMask);
        break;
    case I_PSLV:
        i_pslv_ = value;
        update_priorities();
        break;
    case I_PMST:
        i_pmst_ = value & 0x1FFF;
        update_priorities();
        break;
    case I_ISPC:
        intpnd_ = (intpnd_ & ~value) | levels_;
        i_ispr_ &= ~value;
        break;
    case F_ISPC:
        intpnd_ = (intpnd_ & ~value) | levels_;
        f_ispr_ &= ~value;
        break;
    case INTPND:
    case I_CSLV:
    case I_CMST:
    case I_ISPR:
    case F_ISPR:
        log_.once("intc: write to a read-only register ignored");
        return;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "intc: write to unmodelled offset 0x%02x", offset);
        log_.once(text);
        return;
    }
    }
    update_lines();
}

} // namespace vorn
