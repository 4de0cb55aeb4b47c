#include "board/chip/io_ports.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vorn {

namespace {

using Port = IoPorts::Port;

struct PortInfo {
    char letter;
    unsigned pins;
    uint32_t con, dat, pup; // register offsets; pup 0 where the port has no pull-ups
    uint32_t con_mask, con_reset;
};

constexpr PortInfo kPortTable[IoPorts::kPorts] = {
    {'A', 10, IoPorts::PCONA, IoPorts::PDATA, 0, 0x3FF, 0x3FF},
    {'B', 11, IoPorts::PCONB, IoPorts::PDATB, 0, 0x7FF, 0x7FF},
    {'C', 16, IoPorts::PCONC, IoPorts::PDATC, IoPorts::PUPC, 0xFFFFFFFF, 0xAAAAAAAA},
    {'D', 8, IoPorts::PCOND, IoPorts::PDATD, IoPorts::PUPD, 0xFFFF, 0},
    {'E', 9, IoPorts::PCONE, IoPorts::PDATE, IoPorts::PUPE, 0x3FFFF, 0},
    {'F', 9, IoPorts::PCONF, IoPorts::PDATF, IoPorts::PUPF, 0x3FFFFF, 0},
    {'G', 8, IoPorts::PCONG, IoPorts::PDATG, IoPorts::PUPG, 0xFFFF, 0},
};

const PortInfo &info(Port port) {
    return kPortTable[unsigned(port)];
}

uint32_t pin_mask(Port port) {
    return (1u << info(port).pins) - 1;
}

// Ports A and B have one PCON bit per pin; the rest two, but for PF5..PF8 with three.
bool one_bit_per_pin(Port port) {
    return port == Port::A || port == Port::B;
}

unsigned field_shift(Port port, unsigned pin) {
    if (one_bit_per_pin(port))
        return pin;
    if (port == Port::F && pin >= 5)
        return 10 + 3 * (pin - 5);
    return 2 * pin;
}

unsigned field_bits(Port port, unsigned pin) {
    if (one_bit_per_pin(port))
        return 1;
    return port == Port::F && pin >= 5 ? 3 : 2;
}

constexpr unsigned kEintCode = 3; // PCONG code of EINTn
constexpr uint32_t kExtintMask = 0x77777777;

// The codes the chip does not define, by port: D 11; E 11 but on PE0 and PE4..PE7; F 11 on
// PF0..PF2 and 101..111 on PF5..PF8.
bool reserved_code(Port port, unsigned pin, unsigned code) {
    switch (port) {
    case Port::D:
        return code == 3;
    case Port::E:
        return code == 3 && (pin == 1 || pin == 2 || pin == 3 || pin == 8);
    case Port::F:
        return pin >= 5 ? code > 4 : (code == 3 && pin <= 2);
    default:
        return false;
    }
}

std::string reg_name(const char *kind, Port port) {
    return std::string(kind) + info(port).letter;
}

} // namespace

IoPorts::IoPorts(Scheduler &scheduler, GuestLog &log) : scheduler_(scheduler), log_(log) {
    reset();
}

void IoPorts::reset() {
    // What the board's devices drive is outside the chip: a reset keeps it.
    for (unsigned p = 0; p < kPorts; ++p) {
        ports_[p].con = kPortTable[p].con_reset;
        ports_[p].dat = 0;
        ports_[p].pup = 0;
    }
    spucr_ = 0x4;
    extint_ = 0;
    extintpnd_ = 0;
    update_eints();
    if (on_pins_changed)
        for (unsigned p = 0; p < kPorts; ++p)
            on_pins_changed(Port(p));
}

unsigned IoPorts::pins(Port port) {
    return info(port).pins;
}

void IoPorts::check_pin(Port port, unsigned pin) const {
    if (unsigned(port) >= kPorts)
        throw std::out_of_range("ports: no such port");
    if (pin >= info(port).pins)
        throw std::out_of_range(std::string("ports: port ") + info(port).letter + " has no pin " +
                                std::to_string(pin));
}

unsigned IoPorts::function(Port port, unsigned pin) const {
    check_pin(port, pin);
    return (state(port).con >> field_shift(port, pin)) & ((1u << field_bits(port, pin)) - 1);
}

bool IoPorts::is_output(Port port, unsigned pin) const {
    // A and B: 0 is output; elsewhere 01 (001 on PF5..PF8).
    return function(port, pin) == (one_bit_per_pin(port) ? 0u : 1u);
}

uint32_t IoPorts::data_latch(Port port) const {
    check_pin(port, 0);
    return state(port).dat;
}

bool IoPorts::pin_level(Port port, unsigned pin) const {
    const PortState &s = state(port);
    const uint32_t bit = 1u << pin;
    if (is_output(port, pin))
        return s.dat & bit;
    if (s.driven & bit)
        return s.driven_level & bit;
    if (one_bit_per_pin(port))
        return true;
    return !(s.pup & bit); // PUP 0 = pull-up on
}

void IoPorts::drive(Port port, unsigned pin, bool level) {
    check_pin(port, pin);
    PortState &s = state(port);
    s.driven |= 1u << pin;
    if (level)
        s.driven_level |= 1u << pin;
    else
        s.driven_level &= ~(1u << pin);
    pins_changed(port);
}

void IoPorts::release(Port port, unsigned pin) {
    check_pin(port, pin);
    PortState &s = state(port);
    s.driven &= ~(1u << pin);
    s.driven_level &= ~(1u << pin);
    pins_changed(port);
}

// pin_level for every pin at once: PDAT is read in the firmware's polling loops.
uint32_t IoPorts::pdat_value(Port port) const {
    // Function pins read their pin too, so a handler can poll an EINT line it is serving.
    const PortState &s = state(port);
    const unsigned output_code = one_bit_per_pin(port) ? 0u : 1u;
    uint32_t outputs = 0;
    for (unsigned pin = 0; pin < info(port).pins; ++pin) {
        const unsigned code =
            (s.con >> field_shift(port, pin)) & ((1u << field_bits(port, pin)) - 1);
        if (code == output_code)
            outputs |= 1u << pin;
    }
    const uint32_t undriven = one_bit_per_pin(port) ? ~0u : ~s.pup; // PUP 0 = pull-up on
    const uint32_t inputs = ~outputs & pin_mask(port);
    return (s.dat & outputs) | (inputs & s.driven & s.driven_level) |
           (inputs & ~s.driven & undriven);
}

uint8_t IoPorts::eint_pin_levels() const {
    return uint8_t(pdat_value(Port::G));
}

// Bit n: EINTn is in a level mode and its pin holds that level.
uint32_t IoPorts::level_requests() const {
    uint32_t active = 0;
    for (unsigned n = 0; n < 8; ++n) {
        if (function(Port::G, n) != kEintCode)
            continue;
        const unsigned mode = (extint_ >> (4 * n)) & 7;
        const bool high = (eint_levels_ >> n) & 1;
        if ((mode == 0 && !high) || (mode == 1 && high))
            active |= 1u << n;
    }
    return active;
}

void IoPorts::report_level(unsigned line, bool active) {
    const uint8_t bit = uint8_t(1u << line);
    if (bool(levels_reported_ & bit) == active)
        return;
    levels_reported_ = active ? (levels_reported_ | bit) : (levels_reported_ & ~bit);
    if (on_interrupt_level)
        on_interrupt_level(line < 4 ? kSourceEint0 - line : kSourceEint4567, active);
}

// Called after anything that may move a port G pin, EXTINT or EXTINTPND: detects the edges
// seen since the last call and brings the level requests up to date.
void IoPorts::update_eints() {
    const uint8_t before = eint_levels_;
    eint_levels_ = eint_pin_levels();
    const uint8_t changed = before ^ eint_levels_;
    for (unsigned n = 0; n < 8; ++n) {
        if (!((changed >> n) & 1) || function(Port::G, n) != kEintCode)
            continue;
        const unsigned mode = (extint_ >> (4 * n)) & 7;
        const bool rising = (eint_levels_ >> n) & 1;
        const bool hit = mode >= 6 || (rising ? (mode >= 4) : (mode == 2 || mode == 3));
        if (!hit)
            continue;
        if (n < 4) {
            if (on_interrupt)
                on_interrupt(kSourceEint0 - n);
        } else {
            extintpnd_ |= 1u << (n - 4);
            if (on_interrupt)
                on_interrupt(kSourceEint4567);
        }
    }
    const uint32_t levels = level_requests();
    extintpnd_ |= (levels >> 4) & 0xF;
    for (unsigned n = 0; n < 4; ++n)
        report_level(n, (levels >> n) & 1);
    report_level(4, (levels & 0xF0) != 0);
}

void IoPorts::pins_changed(Port port) {
    if (port == Port::G)
        update_eints();
    if (on_pins_changed)
        on_pins_changed(port);
}

void IoPorts::check_function_codes(Port port) {
    for (unsigned pin = 0; pin < info(port).pins; ++pin)
        if (reserved_code(port, pin, function(port, pin)))
            log_.once("ports: reserved function code in " + reg_name("PCON", port));
}

uint32_t IoPorts::read(uint32_t offset, unsigned) {
    if (!clock_enabled_)
        log_.once("ports: access while the I/O ports' clock is off (CLKCON bit 10)");
    for (unsigned p = 0; p < kPorts; ++p) {
        const PortInfo &pi = kPortTable[p];
        if (offset == pi.con)
            return ports_[p].con;
        if (offset == pi.dat)
            return pdat_value(Port(p));
        if (pi.pup && offset == pi.pup)
            return ports_[p].pup;
    }
    switch (offset) {
    case SPUCR:
        return spucr_;
    case EXTINT:
        return extint_;
    case EXTINTPND:
        return extintpnd_;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "ports: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void IoPorts::write(uint32_t offset, uint32_t value, unsigned) {
    if (!clock_enabled_)
        log_.once("ports: access while the I/O ports' clock is off (CLKCON bit 10)");
    // The register's name is only spelled out for the log.
    auto keep = [&](uint32_t &reg, uint32_t mask, auto name) {
        if (value & ~mask)
            log_.once(std::string("ports: reserved bits written to ") + name());
        reg = value & mask;
    };
    int port_written = -1;
    for (unsigned p = 0; p < kPorts && port_written < 0; ++p) {
        const PortInfo &pi = kPortTable[p];
        const Port port = Port(p);
        if (offset == pi.con) {
            keep(ports_[p].con, pi.con_mask, [&] { return reg_name("PCON", port); });
            check_function_codes(port);
        } else if (offset == pi.dat) {
            keep(ports_[p].dat, pin_mask(port), [&] { return reg_name("PDAT", port); });
        } else if (pi.pup && offset == pi.pup) {
            keep(ports_[p].pup, pin_mask(port), [&] { return reg_name("PUP", port); });
        } else {
            continue;
        }
        port_written = int(p);
    }
    if (port_written >= 0) {
        pins_changed(Port(port_written));
    } else {
        switch (offset) {
        case SPUCR:
            keep(spucr_, 0x7, [] { return "SPUCR"; });
            break;
        case EXTINT:
            keep(extint_, kExtintMask, [] { return "EXTINT"; });
            update_eints();
            break;
        case EXTINTPND:
            if (value & ~0xFu)
                log_.once("ports: reserved bits written to EXTINTPND");
            extintpnd_ &= ~value;
            update_eints(); // a line still holding its level sets its bit again
            break;
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "ports: write to unmodelled offset 0x%02x", offset);
            log_.once(text);
        }
        }
    }
    if (on_register_write)
        on_register_write(offset, value);
}

} // namespace vorn
