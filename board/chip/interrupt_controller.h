// S3C44B0X interrupt controller (0x01E00000).
//
// Modelled: the 26 request bits latched in INTPND (also while masked), INTMOD's IRQ/FIQ
// choice, INTMSK with its global bit 26, INTCON's IRQ and FIQ line enables and vectored mode,
// the priority of I_PMST/I_PSLV (four groups of four programmable and two fixed sources, then
// RTC and ADC), I_ISPR/F_ISPR set when the core takes the request, I_ISPC/F_ISPC clearing it.
// Left out: nothing the firmware can observe beyond the register values; non-default
// priorities are honoured but logged, as their field order on this chip is unconfirmed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "board/core/guest_log.h"
#include "board/core/interrupt_requests.h"
#include "board/core/registers.h"

namespace vorn {

class InterruptController final : public RegisterBank, public InterruptRequests {
  public:
    static constexpr uint32_t kBase = 0x01E00000;
    static constexpr unsigned kSources = 26;
    static constexpr uint32_t kGlobalMask = 1u << 26;
    enum Offset : uint32_t {
        INTCON = 0x00,
        INTPND = 0x04,
        INTMOD = 0x08,
        INTMSK = 0x0C,
        I_PSLV = 0x10,
        I_PMST = 0x14,
        I_CSLV = 0x18,
        I_CMST = 0x1C,
        I_ISPR = 0x20,
        I_ISPC = 0x24,
        F_ISPR = 0x38,
        F_ISPC = 0x3C,
    };

    explicit InterruptController(GuestLog &log);

    void reset() override;

    // A source's request (a pulse): latched in INTPND until cleared.
    void raise(unsigned source);
    // A level request: while active the INTPND bit is latched, and an I_ISPC/F_ISPC clear
    // does not hold against it. Going inactive leaves the latched bit for the handler.
    void set_level(unsigned source, bool active);

    bool irq_asserted() const override;
    bool fiq_asserted() const override;
    bool vectored() const override { return !not_vectored_.is_set(intcon_); }
    // The highest-priority pending IRQ source (or -1); taking it sets I_ISPR.
    int irq_winner() const;
    int acknowledge_irq() override;
    int acknowledge_fiq() override;

    uint32_t pending() const { return intpnd_.value(); }
    uint32_t mask() const { return intmsk_.value(); }

    // Called whenever the IRQ or FIQ output may have changed.
    std::function<void(bool irq, bool fiq)> on_lines;

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    uint32_t requests(uint32_t fiq_select) const;
    int winner(uint32_t candidates) const;
    void update_priorities();
    void update_lines();
    void clear_pending(Register &in_service, uint32_t bits);

    Register &intcon_, &intpnd_, &intmod_, &intmsk_, &i_pslv_, &i_pmst_, &i_ispr_, &f_ispr_;
    Field fiq_disable_, irq_disable_, not_vectored_, global_mask_, master_ranks_;
    std::array<Field, 4> slave_ranks_; // groups A..D
    uint32_t levels_ = 0; // level inputs now active: wires, so a reset does not drop them
    std::array<uint8_t, kSources> order_; // sources from highest to lowest priority
};

} // namespace vorn
