#include "board/chip/io_ports.h"

#include <stdexcept>
#include <string>

namespace vorn {

namespace {

using Port = IoPorts::Port;

struct PortInfo {
    char letter;
    unsigned pins;
    const char *con_name, *dat_name, *pup_name;
    uint32_t con, dat, pup; // register offsets; pup 0 where the port has no pull-ups
    uint32_t con_reset;
};

constexpr PortInfo kPortTable[IoPorts::kPorts] = {
    {'A', 10, "PCONA", "PDATA", nullptr, IoPorts::PCONA, IoPorts::PDATA, 0, 0x3FF},
    {'B', 11, "PCONB", "PDATB", nullptr, IoPorts::PCONB, IoPorts::PDATB, 0, 0x7FF},
    {'C', 16, "PCONC", "PDATC", "PUPC", IoPorts::PCONC, IoPorts::PDATC, IoPorts::PUPC, 0xAAAAAAAA},
    {'D', 8, "PCOND", "PDATD", "PUPD", IoPorts::PCOND, IoPorts::PDATD, IoPorts::PUPD, 0},
    {'E', 9, "PCONE", "PDATE", "PUPE", IoPorts::PCONE, IoPorts::PDATE, IoPorts::PUPE, 0},
    {'F', 9, "PCONF", "PDATF", "PUPF", IoPorts::PCONF, IoPorts::PDATF, IoPorts::PUPF, 0},
    {'G', 8, "PCONG", "PDATG", "PUPG", IoPorts::PCONG, IoPorts::PDATG, IoPorts::PUPG, 0},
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

// A pin's field in its PCON register.
Bits function_bits(Port port, unsigned pin) {
    if (one_bit_per_pin(port))
        return pin;
    if (port == Port::F && pin >= 5)
        return {12 + 3 * (pin - 5), 10 + 3 * (pin - 5)};
    return {2 * pin + 1, 2 * pin};
}

constexpr unsigned kEintCode = 3; // PCONG code of EINTn

// Pins with codes the chip does not define: D 11; E 11 but on PE0 and PE4..PE7; F 11 on
// PF0..PF2 and 101..111 on PF5..PF8.
bool has_reserved_codes(Port port, unsigned pin) {
    switch (port) {
    case Port::D:
        return true;
    case Port::E:
        return pin == 1 || pin == 2 || pin == 3 || pin == 8;
    case Port::F:
        return pin <= 2 || pin >= 5;
    default:
        return false;
    }
}

// "PC5"
std::string pin_name(Port port, unsigned pin) {
    return std::string("P") + info(port).letter + std::to_string(pin);
}

} // namespace

IoPorts::IoPorts(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kIoPorts.name), log), scheduler_(scheduler) {
    for (unsigned p = 0; p < kPorts; ++p)
        define_port(Port(p));
    define(SPUCR, "SPUCR")
        .reset_value(0x4)
        .field("SPUCR0", 0)
        .field("SPUCR1", 1)
        .field("HZ@STOP", 2);
    // Per line: 000 low level, 001 high level, 01x falling edge, 10x rising edge, 11x both.
    extint_ = &define(EXTINT, "EXTINT")
                   .field("EINT0", {2, 0})
                   .field("EINT1", {6, 4})
                   .field("EINT2", {10, 8})
                   .field("EINT3", {14, 12})
                   .field("EINT4", {18, 16})
                   .field("EINT5", {22, 20})
                   .field("EINT6", {26, 24})
                   .field("EINT7", {30, 28})
                   .on_write([this](uint32_t) { update_eints(); });
    // A line still holding its level sets its bit again.
    extintpnd_ = &define(EXTINTPND, "EXTINTPND")
                      .field("EINT4", 0, Access::WriteOneToClear)
                      .field("EINT5", 1, Access::WriteOneToClear)
                      .field("EINT6", 2, Access::WriteOneToClear)
                      .field("EINT7", 3, Access::WriteOneToClear)
                      .on_write([this](uint32_t) { update_eints(); });
    for (unsigned n = 0; n < 8; ++n)
        eint_mode_[n] = extint_->field("EINT" + std::to_string(n));
    for (unsigned n = 0; n < 4; ++n)
        eint_pending_[n] = extintpnd_->field("EINT" + std::to_string(n + 4));
    reset();
}

void IoPorts::define_port(Port port) {
    const PortInfo &pi = info(port);
    PortState &s = state(port);
    const Bits pins{pi.pins - 1, 0};
    Register &con = define(pi.con, pi.con_name).reset_value(pi.con_reset);
    for (unsigned pin = 0; pin < pi.pins; ++pin) {
        const Bits bits = function_bits(port, pin);
        if (!has_reserved_codes(port, pin))
            con.field(pin_name(port, pin), bits);
        else if (bits.width() == 3)
            con.unmodelled(pin_name(port, pin), bits, {0, 1, 2, 3, 4}, "reserved function code");
        else
            con.unmodelled(pin_name(port, pin), bits, {0, 1, 2}, "reserved function code");
        s.function[pin] = con.field(pin_name(port, pin));
    }
    s.con = &con.on_write([this, port](uint32_t) { update_pins(port); });
    s.dat = &define(pi.dat, pi.dat_name)
                 .field("DATA", pins)
                 .on_read([this, port] { return pdat_value(port); })
                 .on_write([this, port](uint32_t) { update_pins(port); });
    if (pi.pup)
        s.pup = &define(pi.pup, pi.pup_name).field("PUP", pins).on_write([this, port](uint32_t) {
            update_pins(port);
        });
}

void IoPorts::reset() {
    // What the board's devices drive is outside the chip: a reset keeps it.
    RegisterBank::reset();
    update_eints();
    for (unsigned p = 0; p < kPorts; ++p) {
        update_lines(Port(p));
        pins_changed.send(Port(p));
    }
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
    return state(port).function[pin].get(*state(port).con);
}

bool IoPorts::is_output(Port port, unsigned pin) const {
    // A and B: 0 is output; elsewhere 01 (001 on PF5..PF8).
    return function(port, pin) == (one_bit_per_pin(port) ? 0u : 1u);
}

uint32_t IoPorts::data_latch(Port port) const {
    // Pin 0 exists on every port, so this checks the port alone.
    check_pin(port, 0);
    return state(port).dat->value();
}

bool IoPorts::pin_level(Port port, unsigned pin) const {
    const PortState &s = state(port);
    const uint32_t bit = 1u << pin;
    if (is_output(port, pin))
        return s.dat->value() & bit;
    if (s.driven & bit)
        return s.driven_level & bit;
    if (one_bit_per_pin(port))
        return true;
    return !(s.pup_value() & bit); // PUP 0 = pull-up on
}

void IoPorts::drive(Port port, unsigned pin, bool level) {
    check_pin(port, pin);
    PortState &s = state(port);
    s.driven |= 1u << pin;
    if (level)
        s.driven_level |= 1u << pin;
    else
        s.driven_level &= ~(1u << pin);
    update_pins(port);
}

void IoPorts::release(Port port, unsigned pin) {
    check_pin(port, pin);
    PortState &s = state(port);
    s.driven &= ~(1u << pin);
    s.driven_level &= ~(1u << pin);
    update_pins(port);
}

// pin_level for every pin at once: PDAT is read in the firmware's polling loops.
uint32_t IoPorts::output_pins(Port port) const {
    const PortState &s = state(port);
    const uint32_t con = s.con_value();
    if (s.outputs_known && con == s.outputs_con)
        return s.outputs;
    const unsigned output_code = one_bit_per_pin(port) ? 0u : 1u;
    uint32_t outputs = 0;
    for (unsigned pin = 0; pin < info(port).pins; ++pin) {
        if (s.function[pin].of(con) == output_code)
            outputs |= 1u << pin;
    }
    s.outputs_known = true;
    s.outputs_con = con;
    s.outputs = outputs;
    return outputs;
}

uint32_t IoPorts::pdat_value(Port port) const {
    // Function pins read their pin too, so a handler can poll an EINT line it is serving.
    const PortState &s = state(port);
    const uint32_t outputs = output_pins(port);
    const uint32_t undriven = one_bit_per_pin(port) ? ~0u : ~s.pup_value(); // PUP 0 = pull-up on
    const uint32_t inputs = ~outputs & pin_mask(port);
    // Three disjoint sets of pins are merged, and the result must agree with pin_level(). On port
    // D with outputs 0x0F, latch 0xA5, driven 0x30 at level 0x10 and PUPD 0x40, they give 0x05,
    // 0x10 and 0x80, so PDAT reads 0x95.
    return (s.dat->value() & outputs) | (inputs & s.driven & s.driven_level) |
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
        const unsigned mode = eint_mode_[n].get(*extint_);
        const bool high = (eint_levels_ >> n) & 1;
        if ((mode == 0 && !high) || (mode == 1 && high))
            active |= 1u << n;
    }
    return active;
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
        const unsigned mode = eint_mode_[n].get(*extint_);
        const bool rising = (eint_levels_ >> n) & 1;
        const bool hit = mode >= 6 || (rising ? (mode >= 4) : (mode == 2 || mode == 3));
        if (!hit)
            continue;
        if (n < 4) {
            eint[n].pulse();
        } else {
            extintpnd_->bits() |= eint_pending_[n - 4].mask();
            eint[4].pulse();
        }
    }
    const uint32_t levels = level_requests();
    for (unsigned n = 4; n < 8; ++n)
        if ((levels >> n) & 1)
            extintpnd_->bits() |= eint_pending_[n - 4].mask();
    for (unsigned n = 0; n < 4; ++n)
        eint[n].set((levels >> n) & 1);
    eint[4].set((levels & 0xF0) != 0);
}

Line *IoPorts::output(std::string_view name) {
    return find_output(eint, name);
}

Line &IoPorts::pin_line(Port port, unsigned pin) {
    check_pin(port, pin);
    auto &lines = lines_[unsigned(port)];
    // Sized once for the whole port, with empty slots for pins not asked for. Each Line has its
    // own allocation, so a returned reference stays valid when others are added.
    if (lines.empty())
        lines.resize(info(port).pins);
    if (!lines[pin]) {
        const std::string name =
            std::string("ports.p") + char(info(port).letter + 'a' - 'A') + std::to_string(pin);
        // Starts at the pin's present level, so the next update does not announce a change that
        // never happened.
        lines[pin] = std::make_unique<Line>(name, pin_level(port, pin));
    }
    return *lines[pin];
}

void IoPorts::update_lines(Port port) {
    auto &lines = lines_[unsigned(port)];
    uint32_t changed = 0;
    // First pass: every line takes its new level and the changed ones are noted. Announcing here
    // would let a listener read a neighbouring line that is still old.
    for (unsigned pin = 0; pin < lines.size(); ++pin)
        if (lines[pin] && lines[pin]->take(pin_level(port, pin)))
            changed |= 1u << pin;
    // Second pass, ending once no noted bits remain: 0x5 announces pins 0 and 2.
    for (unsigned pin = 0; changed; ++pin, changed >>= 1)
        if (changed & 1)
            lines[pin]->announce();
}

void IoPorts::update_pins(Port port) {
    if (port == Port::G)
        update_eints();
    update_lines(port);
    pins_changed.send(port);
}

void IoPorts::write(uint32_t offset, uint32_t value, unsigned size) {
    RegisterBank::write(offset, value, size);
    register_writes.send({offset, value});
}

void IoPorts::state(StateFields &s) {
    // What the board's devices drive is outside the chip: a reset keeps it.
    for (unsigned port = 0; port < kPorts; ++port) {
        const StateFields::Scope in = s.scope("port", port);
        s.field("driven", ports_[port].driven, kKeptOverReset);
        s.field("driven level", ports_[port].driven_level, kKeptOverReset);
    }
    // Seen from the pins again by a reset.
    s.field("eint levels", eint_levels_);
    // The EINT request lines a level holds high, taken back without telling on a load.
    uint8_t held = 0;
    for (unsigned n = 0; n < eint.size(); ++n)
        held |= uint8_t(eint[n].level() << n);
    s.field("levels held", held);
    if (s.loading())
        for (unsigned n = 0; n < eint.size(); ++n)
            eint[n].take((held >> n) & 1);
}

void IoPorts::after_load() {
    for (unsigned port = 0; port < kPorts; ++port)
        for (unsigned pin = 0; pin < lines_[port].size(); ++pin)
            if (lines_[port][pin])
                lines_[port][pin]->take(pin_level(Port(port), pin));
}

} // namespace vorn
