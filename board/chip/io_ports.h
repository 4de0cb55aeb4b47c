// S3C44B0X I/O ports (0x01D20000) and the external interrupt lines EINT0..7.
//
// Modelled: ports A..G with their PCON, PDAT and PUP registers; each pin's level from its
// output latch, a board device driving it, its pull-up, or nothing; PDAT reads of that level;
// EINTn on port G pin n while its PCONG field is 11, with the EXTINT trigger modes (levels and
// edges), EXTINTPND for EINT4..7, and the requests to interrupt sources 25..21. SPUCR is kept.
// Left out: the peripherals behind function pins (their level is what the outside drives), the
// data bus pull-ups of SPUCR, the pin state in STOP mode and the EINT noise filter.
//
// Levels nobody sets: an input (or function pin) of ports C..G that is neither driven nor
// pulled up reads 0, so firmware that forgets a pull-up sees it; a function pin of ports A and B
// (bus signals, not produced here) reads 1 unless driven, the idle level of the strobes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class IoPorts : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01D20000;
    enum class Port { A, B, C, D, E, F, G };
    static constexpr unsigned kPorts = 7;
    enum Offset : uint32_t {
        PCONA = 0x00,
        PDATA = 0x04,
        PCONB = 0x08,
        PDATB = 0x0C,
        PCONC = 0x10,
        PDATC = 0x14,
        PUPC = 0x18,
        PCOND = 0x1C,
        PDATD = 0x20,
        PUPD = 0x24,
        PCONE = 0x28,
        PDATE = 0x2C,
        PUPE = 0x30,
        PCONF = 0x34,
        PDATF = 0x38,
        PUPF = 0x3C,
        PCONG = 0x40,
        PDATG = 0x44,
        PUPG = 0x48,
        SPUCR = 0x4C,
        EXTINT = 0x50,
        EXTINTPND = 0x54,
    };
    // Interrupt controller sources of the external lines.
    static constexpr unsigned kSourceEint0 = 25, kSourceEint4567 = 21;

    IoPorts(Scheduler &scheduler, GuestLog &log);

    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

    static unsigned pins(Port port);

    // Board side. A driven level shows on the pin unless the pin is an output (the latch wins).
    // Both throw std::out_of_range for a pin the port does not have, as the queries do.
    void drive(Port port, unsigned pin, bool level);
    void release(Port port, unsigned pin);

    // The level on the pin: the latch for an output, else the driven level, else 1 with the
    // pull-up on, else the undriven level above.
    bool pin_level(Port port, unsigned pin) const;
    bool is_output(Port port, unsigned pin) const;
    uint32_t data_latch(Port port) const;
    // The pin's PCON code (1 bit on A and B, 3 bits on F5..F8, 2 bits elsewhere).
    unsigned function(Port port, unsigned pin) const;

    // CLKCON bit 10: the ports keep working while gated; the first access then is logged.

    // The pin as a wire for the board's devices ("ports.pb9"): its level as pin_level() has
    // it, told on each change. Pins that change together are told after all have changed.
    Line &pin_line(Port port, unsigned pin);
    // After any write or drive that may change a port's pin levels; listeners re-read them.
    std::function<void(Port)> on_pins_changed;
    // Every register write as the processor made it (before reserved bits are dropped), once
    // the write has taken effect.
    std::function<void(uint32_t offset, uint32_t value)> on_register_write;
    // An edge-triggered request: one pulse per edge, for source 25..22 (EINT0..3) or 21.
    Signal<unsigned> irq{"eint.irq"};
    // A level-triggered request, reported when it starts and when it ends. Source 21 is active
    // while any of EINT4..7 has its level.
    Signal<IrqLevel> irq_level{"eint.level"};

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    struct PortState {
        Register *con = nullptr, *dat = nullptr, *pup = nullptr; // pup null: no pull-ups
        std::array<Field, 16> function;                          // each pin's PCON field
        uint32_t driven = 0, driven_level = 0; // pins a board device drives, and their levels
        // The output pins of the PCON value last asked about (the port's data is read far
        // more often than its functions change).
        mutable bool outputs_known = false;
        mutable uint32_t outputs_con = 0, outputs = 0;
        uint32_t con_value() const { return con->value(); }
        uint32_t pup_value() const { return pup ? pup->value() : 0; }
    };

    PortState &state(Port port) { return ports_[unsigned(port)]; }
    const PortState &state(Port port) const { return ports_[unsigned(port)]; }
    void check_pin(Port port, unsigned pin) const;
    uint32_t pdat_value(Port port) const;
    uint32_t output_pins(Port port) const;
    uint8_t eint_pin_levels() const;
    uint32_t level_requests() const;
    void pins_changed(Port port);
    void update_eints();
    void report_level(unsigned line, bool active);

    void define_port(Port port);

    void update_lines(Port port);

    Scheduler &scheduler_;
    std::array<PortState, kPorts> ports_;
    std::array<std::vector<std::unique_ptr<Line>>, kPorts> lines_; // made when asked for
    Register *extint_ = nullptr, *extintpnd_ = nullptr;
    std::array<Field, 8> eint_mode_;    // EXTINT, per line
    std::array<Field, 4> eint_pending_; // EXTINTPND, EINT4..7
    uint8_t eint_levels_ = 0;           // port G pin levels as the EINT logic last saw them
    uint8_t levels_reported_ = 0; // EINT0..3 (bits 0..3) and source 21 (bit 4) reported active
};

} // namespace vorn
