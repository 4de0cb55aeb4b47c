// The S3C44B0X and the S3CEV40 around it, as a data sheet lists them: every block with its
// one name (in the log, the machine listing and snapshots), base, window and CLKCON gate;
// the interrupt source each named output of a block drives; the board's devices and the
// pins they hang from. The board is wired from here, and its code reads these numbers
// nowhere else (only tests that check them write them again).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::chip {

// INTPND, INTMSK, INTMOD, I_ISPR and F_ISPR bit of each interrupt source.
enum Source : unsigned {
    ADC = 0,
    RTC = 1,
    UTXD1 = 2,
    UTXD0 = 3,
    SIO = 4,
    IIC = 5,
    URXD1 = 6,
    URXD0 = 7,
    TIMER5 = 8,
    TIMER4 = 9,
    TIMER3 = 10,
    TIMER2 = 11,
    TIMER1 = 12,
    TIMER0 = 13,
    UERR01 = 14,
    WDT = 15,
    BDMA1 = 16,
    BDMA0 = 17,
    ZDMA1 = 18,
    ZDMA0 = 19,
    TICK = 20,
    EINT4567 = 21,
    EINT3 = 22,
    EINT2 = 23,
    EINT1 = 24,
    EINT0 = 25,
};
inline constexpr unsigned kSources = 26;
// INTMSK's bit above the sources: every source masked.
inline constexpr unsigned kGlobalMaskBit = 26;

// CLKCON's gate bits.
enum Gate : uint32_t {
    kNoGate = 0,
    kGateTimer = 1u << 3,
    kGateZdma = 1u << 4,
    kGateSio = 1u << 5,
    kGateLcd = 1u << 6,
    kGateBdma = 1u << 7,
    kGateUart0 = 1u << 8,
    kGateUart1 = 1u << 9,
    kGateGpio = 1u << 10,
    kGateRtc = 1u << 11,
    kGateAdc = 1u << 12,
    kGateIic = 1u << 13,
    kGateIis = 1u << 14,
};

// A register block of the chip, or a device on one of the board's external banks.
struct Block {
    std::string_view name;
    uint32_t base, window;
    uint32_t clock_gate;
    bool modelled; // else its registers are kept and the first access logged
};

inline constexpr uint32_t kBlockWindow = 0x1000; // a register block of the chip
inline constexpr uint32_t kDeviceWindow = 0x400; // a device on an external bank

// In the order the board maps and resets them (and a snapshot holds them).
inline constexpr Block kSystemConfig{"system configuration", 0x01C00000, kBlockWindow, kNoGate,
                                     true};
inline constexpr Block kBusPriority{"bus priority", 0x01C40000, kBlockWindow, kNoGate, true};
inline constexpr Block kMemoryController{"memory controller", 0x01C80000, kBlockWindow, kNoGate,
                                         true};
inline constexpr Block kUart0{"UART0", 0x01D00000, 0x4000, kGateUart0, true};
inline constexpr Block kUart1{"UART1", 0x01D04000, kBlockWindow, kGateUart1, true};
inline constexpr Block kIis{"IIS", 0x01D18000, kBlockWindow, kGateIis, true};
inline constexpr Block kIoPorts{"I/O ports", 0x01D20000, kBlockWindow, kGateGpio, true};
inline constexpr Block kWatchdog{"watchdog", 0x01D30000, kBlockWindow, kNoGate, true};
inline constexpr Block kTimers{"timers", 0x01D50000, kBlockWindow, kGateTimer, true};
inline constexpr Block kIic{"IIC", 0x01D60000, kBlockWindow, kGateIic, true};
inline constexpr Block kClockPower{"clock and power", 0x01D80000, kBlockWindow, kNoGate, true};
inline constexpr Block kIntc{"interrupt controller", 0x01E00000, kBlockWindow, kNoGate, true};
inline constexpr Block kLcd{"LCD controller", 0x01F00000, kBlockWindow, kGateLcd, true};
inline constexpr Block kBdma{"BDMA", 0x01F80000, kBlockWindow, kGateBdma, true};
// Its gate stops only the register interface: the clock runs from its own crystal.
inline constexpr Block kRtc{"RTC", 0x01D70000, kBlockWindow, kGateRtc, true};
// The board's devices on external banks.
inline constexpr Block kSegments{"8-segment latch", 0x02140000, kDeviceWindow, kNoGate, true};
inline constexpr Block kKeypad{"keypad", 0x06000000, kDeviceWindow, kNoGate, true};
// Blocks the board does not model (their gates reach nothing).
inline constexpr Block kSio{"SIO", 0x01D14000, kBlockWindow, kGateSio, false};
inline constexpr Block kAdc{"ADC", 0x01D40000, kBlockWindow, kGateAdc, false};
inline constexpr Block kZdma{"ZDMA", 0x01E80000, kBlockWindow, kGateZdma, false};

inline constexpr const Block *kBlocks[] = {
    &kSystemConfig, &kBusPriority, &kUart0, &kIis,  &kIoPorts,  &kWatchdog, &kTimers,
    &kClockPower,   &kIntc,        &kLcd,   &kBdma, &kSegments, &kKeypad,   &kMemoryController,
    &kUart1,        &kSio,         &kAdc,   &kIic,  &kRtc,      &kZdma,
};

// The external banks, each a chip select's window (nGCS0 ends where the special registers,
// layout::kSfrBase, begin; nGCS6 and nGCS7 share the rest as BANKSIZE splits it, bank 7 after bank
// 6).
struct Bank {
    std::string_view name;
    uint32_t base, end; // [base, end)
};
inline constexpr Bank kBanks[] = {
    {"nGCS0", 0x00000000, 0x01C00000},   {"nGCS1", 0x02000000, 0x04000000},
    {"nGCS2", 0x04000000, 0x06000000},   {"nGCS3", 0x06000000, 0x08000000},
    {"nGCS4", 0x08000000, 0x0A000000},   {"nGCS5", 0x0A000000, 0x0C000000},
    {"nGCS6/7", 0x0C000000, 0x10000000},
};
// A named output of a block and the interrupt source it drives.
struct Interrupt {
    const Block *block;
    std::string_view output;
    Source source;
};

// UERR01 is the OR of both UARTs' error requests; EINT4567 the OR of EINT4..7 (which one
// is in EXTINTPND); TICK comes from the RTC.
inline constexpr Interrupt kInterrupts[] = {
    {&kIoPorts, "eint0", EINT0},
    {&kIoPorts, "eint1", EINT1},
    {&kIoPorts, "eint2", EINT2},
    {&kIoPorts, "eint3", EINT3},
    {&kIoPorts, "eint4567", EINT4567},
    {&kRtc, "tick", TICK},
    {&kZdma, "zdma0", ZDMA0},
    {&kZdma, "zdma1", ZDMA1},
    {&kBdma, "bdma0", BDMA0},
    {&kBdma, "bdma1", BDMA1},
    {&kWatchdog, "interrupt", WDT},
    {&kUart0, "error_interrupt", UERR01},
    {&kUart1, "error_interrupt", UERR01},
    {&kTimers, "timer0", TIMER0},
    {&kTimers, "timer1", TIMER1},
    {&kTimers, "timer2", TIMER2},
    {&kTimers, "timer3", TIMER3},
    {&kTimers, "timer4", TIMER4},
    {&kTimers, "timer5", TIMER5},
    {&kUart0, "rx_interrupt", URXD0},
    {&kUart1, "rx_interrupt", URXD1},
    {&kIic, "interrupt", IIC},
    {&kSio, "interrupt", SIO},
    {&kUart0, "tx_interrupt", UTXD0},
    {&kUart1, "tx_interrupt", UTXD1},
    {&kRtc, "alarm", RTC},
    {&kAdc, "interrupt", ADC},
};

// The source a block's output drives; throws std::invalid_argument for an output not above.
constexpr Source source_of(const Block &block, std::string_view output) {
    for (const Interrupt &i : kInterrupts)
        if (i.block == &block && i.output == output)
            return i.source;
    throw std::invalid_argument("no output " + std::string(output) + " in the table");
}

// The ARM7TDMI's exception vectors at the bottom of bank 0, and in the controller's vectored
// mode (INTCON.V = 0) the address each IRQ source's entry branches to instead of 0x18.
inline constexpr uint32_t kResetVector = 0x00, kUndefinedVector = 0x04, kSwiVector = 0x08,
                          kPrefetchAbortVector = 0x0C, kDataAbortVector = 0x10, kIrqVector = 0x18,
                          kFiqVector = 0x1C;
inline constexpr uint32_t kSourceVectors[kSources] = {
    0xC0, 0xA0, 0x94, 0x90, 0x8C, 0x88, 0x84, 0x80, 0x74, 0x70, 0x6C, 0x68, 0x64,
    0x60, 0x54, 0x50, 0x4C, 0x48, 0x44, 0x40, 0x34, 0x30, 0x2C, 0x28, 0x24, 0x20};
constexpr uint32_t source_vector(unsigned source) {
    return kSourceVectors[source];
}

// The requests that wake the chip from STOP mode (the power manager's wake-up): the EINT
// pins, in their EINT function, and the RTC's alarm, which runs from its own crystal. Every
// other block's clock is stopped in STOP mode.
inline constexpr Source kStopWakeUps[] = {EINT0, EINT1, EINT2, EINT3, EINT4567, RTC};
inline constexpr bool wakes_from_stop(Source source) {
    for (Source s : kStopWakeUps)
        if (s == source)
            return true;
    return false;
}

// The I/O ports, A..G.
enum class Port { A, B, C, D, E, F, G };

// A pin's function as its PCON field selects it.
struct PinFunction {
    Port port;
    unsigned pin;
    unsigned code;
};
// The IIC controller reaches its bus only through PF0 and PF1 in their function 10.
inline constexpr PinFunction kIicScl{Port::F, 0, 2};
inline constexpr PinFunction kIicSda{Port::F, 1, 2};

// A source's name as the chip's manual has it.
inline constexpr const char *kSourceNames[kSources] = {
    "ADC",    "RTC",    "UTXD1",  "UTXD0",    "SIO",    "IIC",    "URXD1", "URXD0", "TIMER5",
    "TIMER4", "TIMER3", "TIMER2", "TIMER1",   "TIMER0", "UERR01", "WDT",   "BDMA1", "BDMA0",
    "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3",  "EINT2",  "EINT1", "EINT0"};

} // namespace vorn::chip

namespace vorn::s3cev40 {

using chip::Port;

// The boot pins as the board straps them: OM[1:0] = 01, bank 0 (the flash) 16 bits wide, as
// BWSCON's DW0 reads it; the ENDIAN pin low, little-endian.
inline constexpr uint32_t kBootWidthPins = 0b01;
inline constexpr bool kBigEndian = false;
// Where the board's parts meet the chip's pins.
struct Pin {
    Port port;
    unsigned pin;
};

// The external interrupt lines as the board uses them, and the name the board's monitor
// gives each source (its handler slot is pISR_<name>).
struct ExternalInterrupt {
    chip::Source source;
    const char *name;
};
inline constexpr ExternalInterrupt kExternalInterrupts[] = {
    {chip::EINT0, "USB"},      // the USB controller: not modelled, the line pulled up
    {chip::EINT1, "KEYPAD"},   // the keypad's any-key line
    {chip::EINT2, "TS"},       // the touch screen: not modelled, pulled up
    {chip::EINT3, "ETHERNET"}, // the Ethernet controller: not modelled, pulled up
    {chip::EINT4567, "PB"},    // the pushbuttons, on EINT6 and EINT7
};

// The monitor's name of a source: the board's for the external lines, else the chip's.
inline constexpr const char *source_name(unsigned source) {
    for (const ExternalInterrupt &e : kExternalInterrupts)
        if (e.source == source)
            return e.name;
    return source < chip::kSources ? chip::kSourceNames[source] : "?";
}

// EINTn is port G pin n.
inline constexpr Pin kKeypadAnyKey{Port::G, 1}; // EINT1, low while a key is down
inline constexpr Pin kButtonLeft{Port::G, 6};   // EINT6, grounded while held
inline constexpr Pin kButtonRight{Port::G, 7};  // EINT7
inline constexpr Pin kPulledUp[] = {{Port::G, 0}, {Port::G, 2}, {Port::G, 3}}; // EINT0, 2, 3
inline constexpr Pin kKeypadSelect{Port::B, 8}; // nGCS3 in PB8's function 1
inline constexpr Pin kLedLeft{Port::B, 9};      // lit while low
inline constexpr Pin kLedRight{Port::B, 10};
inline constexpr Pin kL3Mode{Port::B, 4}; // the codec's L3 bus
inline constexpr Pin kL3Clock{Port::B, 5};
inline constexpr Pin kL3Data{Port::A, 9};

} // namespace vorn::s3cev40
