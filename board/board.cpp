#include "board/board.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "board/debug/coverage_environment.h"

namespace vorn {

namespace {

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// Register blocks and devices the board does not model yet; accesses are kept and logged.
struct UnmodelledRow {
    uint32_t base;
    const char *name;
};
constexpr UnmodelledRow kUnmodelledBlocks[] = {
    {0x01C80000, "memory controller"},
    {Uart::kUart1Base, "UART1"},
    {0x01D14000, "SIO"},
    {0x01D40000, "ADC"},
    {0x01D60000, "IIC"},
    {0x01D70000, "RTC"},
    {0x01E80000, "ZDMA"},
};
constexpr unsigned kKeypadSelectPin = 8;   // PB8, nGCS3
constexpr uint32_t kBlockWindow = 0x1000;  // a register block of the chip
constexpr uint32_t kDeviceWindow = 0x400;  // a device on an external bank
constexpr uint32_t kMaxFatalMessage = 256; // bytes of fatalerror's message kept

} // namespace

Board::Board(const BoardOptions &options)
    : options_(options), image_(ElfImage::load(options.image)), firmware_(image_) {
    log_.set_echo(options.echo_log);
    cpu_ = std::make_unique<Cpu>(scheduler_);
    memory_ = std::make_unique<MemoryMap>(cpu_->engine(), log_);
    locate_reports();
    monitor_ = std::make_unique<Monitor>(*cpu_, *memory_);
    memory_->map_memories(policy_for(image_));
    for (const auto &[base, size] : {std::pair{layout::kSdramBase, layout::kSdramSize},
                                     std::pair{layout::kSramBase, layout::kSramSize},
                                     std::pair{layout::kRomBase, layout::kRomSize}})
        cpu_->add_code_memory(base, size, memory_->host(base, size));
    map_devices();
    execution_ =
        std::make_unique<Execution>(*cpu_, scheduler_, clock_, *monitor_, log_, *intc_,
                                    [this](uint32_t address) { return describe(address); });
    execution_->on_wake = [this] { clock_power_->wake(); };
    execution_->on_reset = [this] { reset_chip(); };
    if (options.echo_log)
        std::fputs(machine_listing().c_str(), stderr);
    check_alignment();

    monitor_->install_rom();
    monitor_->load(image_);
    const ElfSymbol *main = image_.find("main");
    if (!main)
        throw ImageError(options.image + ": no `main` to start");
    monitor_->start(main->value);
    watch_fatal_error();
    environment_coverage_ = EnvironmentCoverage::attach_if_asked(image_, *cpu_);
}

Board::~Board() = default;

// A report made while a model serves the CPU's access names the instruction making it.
void Board::locate_reports() {
    GuestLog::Sites sites;
    sites.locate = [this]() -> std::optional<ReportSite> {
        const std::optional<CpuAccess> &access = memory_->cpu_access();
        if (!access)
            return std::nullopt;
        if (const std::optional<uint32_t> pc = cpu_->instruction_accessing(
                access->address, access->write, access->value, access->size))
            return ReportSite{*pc, true};
        return ReportSite{cpu_->block_start(), false};
    };
    sites.describe = [this](uint32_t address) { return describe(address); };
    log_.set_sites(std::move(sites));
}

void Board::watch_fatal_error() {
    if (const contract::Addresses *vorn = firmware_.addresses())
        cpu_->watch_entry(vorn->fatalerror, [this] { record_fatal(); });
    else
        log_.once("the firmware's fatal errors are not watched: " + firmware_.problem());
}

// At the first instruction of `fatalerror`: r0 is the message, LR the caller.
void Board::record_fatal() {
    if (fatal_)
        return;
    FirmwareFatal fatal;
    const uint32_t text = cpu_->reg(UC_ARM_REG_R0);
    for (uint32_t i = 0; i < kMaxFatalMessage; ++i) {
        const uint8_t *c = memory_->host(text + i, 1);
        if (!c || *c == 0)
            break;
        fatal.message += char(*c);
    }
    fatal.caller = cpu_->reg(UC_ARM_REG_LR);
    fatal.seconds = seconds();
    // The cause is the last entry only if its handler is what called fatalerror.
    if (const std::optional<EntryTaken> &last = execution_->last_entry()) {
        const ElfSymbol *handler = image_.function_at(memory_->read32(last->slot));
        const ElfSymbol *caller = image_.function_at(fatal.caller);
        if (handler && handler == caller)
            fatal.cause = execution_->describe_entry(*last);
    }
    fatal_ = std::move(fatal);
}

MemoryPolicy Board::policy_for(const ElfImage &image) const {
    // Code and constants from the load address up to the page where writable data begins.
    uint32_t code_end = layout::kHeapEnd;
    for (const auto &s : image.sections())
        if (s.alloc && s.writable && s.address >= layout::kImageBase && s.address < code_end)
            code_end = s.address;
    code_end &= ~0x3FFu;
    MemoryPolicy policy;
    policy.code = {layout::kImageBase, code_end, "firmware code and constants"};
    policy.writable.push_back({code_end, layout::kHeapEnd, "firmware data and heap"});
    policy.writable.push_back({layout::kStacksBase, layout::kSdramEnd, "stacks and vector table"});
    // Memory the image reserves elsewhere in SDRAM (the recording buffers) is its own. The
    // policing works by 1 KB pages, so such memory must be whole pages inside SDRAM.
    for (const auto &s : image.sections())
        if (s.alloc && s.writable && s.size > 0 && s.address >= layout::kSdramBase &&
            s.address < layout::kSdramEnd &&
            (s.address < layout::kImageBase || s.address >= layout::kHeapEnd)) {
            if (((s.address | s.size) & 0x3FF) || uint64_t(s.address) + s.size > layout::kSdramEnd)
                throw ImageError(image.path() + ": section " + s.name + " at " + hex(s.address) +
                                 ", " + std::to_string(s.size) +
                                 " bytes, is not whole 1 KB pages of SDRAM");
            policy.writable.push_back({s.address, s.address + s.size, "firmware " + s.name});
        }
    if (options_.bench_scratch)
        policy.writable.push_back({layout::kScratchBase, layout::kScratchEnd, "bench scratch"});
    return policy;
}

void Board::make_devices() {
    intc_ = std::make_unique<InterruptController>(log_);
    iis_ = std::make_unique<Iis>(scheduler_, log_);
    clock_power_ = std::make_unique<ClockPower>(clock_, scheduler_, log_);
    timers_ = std::make_unique<Timers>(scheduler_, log_);
    watchdog_ = std::make_unique<Watchdog>(scheduler_, log_);
    uart0_ = std::make_unique<Uart>("UART0", Uart::kUart0Sources, scheduler_, log_);
    ports_ = std::make_unique<IoPorts>(scheduler_, log_);
    system_config_ = std::make_unique<SystemConfig>(log_);
    bus_priority_ = std::make_unique<BusPriority>(log_);
    segments_ = std::make_unique<SegmentDisplay>(scheduler_, log_);
    bdma_ = std::make_unique<Bdma>(dma_bus(), scheduler_, log_);
    console_ = std::make_unique<Console>(scheduler_);
    codec_ = std::make_unique<Uda1341>(scheduler_, clock_, log_);
    keypad_ = std::make_unique<Keypad>(scheduler_, log_);
    lcd_ = std::make_unique<LcdController>(scheduler_, log_);
    panel_ = std::make_unique<Panel>();
    buttons_ = std::make_unique<Pushbuttons>();
    input_ = std::make_unique<InputSchedule>(scheduler_, clock_, *keypad_, *buttons_);
    leds_ = std::make_unique<Leds>(scheduler_);
    for (const auto &block : kUnmodelledBlocks)
        unmodelled_.push_back(std::make_unique<UnmodelledBlock>(block.name, log_));
}

// The machine: every block on the bus with its place, its window and its clock gate. The
// mapping, the chip's reset and the gating all go by it.
void Board::map_devices() {
    make_devices();
    blocks_ = {
        {"system configuration", SystemConfig::kBase, kBlockWindow, system_config_.get(), 0},
        {"bus priority", BusPriority::kBase, kBlockWindow, bus_priority_.get(), 0},
        {"UART0", Uart::kUart0Base, 0x4000, uart0_.get(), ClockPower::kGateUart0},
        {"IIS", Iis::kBase, kBlockWindow, iis_.get(), ClockPower::kGateIis},
        {"I/O ports", IoPorts::kBase, kBlockWindow, ports_.get(), ClockPower::kGateGpio},
        {"watchdog", Watchdog::kBase, kBlockWindow, watchdog_.get(), 0},
        {"timers", Timers::kBase, kBlockWindow, timers_.get(), ClockPower::kGateTimer},
        {"clock and power", ClockPower::kBase, kBlockWindow, clock_power_.get(), 0},
        {"interrupt controller", InterruptController::kBase, kBlockWindow, intc_.get(), 0},
        {"LCD controller", LcdController::kBase, kBlockWindow, lcd_.get(), ClockPower::kGateLcd},
        {"BDMA", Bdma::kBase, kBlockWindow, bdma_.get(), ClockPower::kGateBdma},
        {"8-segment latch", SegmentDisplay::kBase, kDeviceWindow, segments_.get(), 0},
        {"keypad", Keypad::kBase, kDeviceWindow, keypad_.get(), 0},
    };
    for (size_t i = 0; i < std::size(kUnmodelledBlocks); ++i) {
        const UnmodelledRow &row = kUnmodelledBlocks[i];
        const uint32_t window = row.base < layout::kSfrEnd ? kBlockWindow : kDeviceWindow;
        blocks_.push_back({row.name, row.base, window, unmodelled_[i].get(), 0});
    }
    for (const BlockRow &block : blocks_)
        memory_->map_device(block.base, block.window, *block.model, block.name);
    wire_devices();
}

void Board::check_alignment() {
    if (options_.alignment == AlignmentCheck::Off)
        return;
    const auto hook =
        +[](uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value, void *user) {
            if (address & uint64_t(size - 1))
                static_cast<Board *>(user)->unaligned_access(
                    type == UC_MEM_WRITE, uint32_t(address), unsigned(size), uint32_t(value));
        };
    uc_hook handle;
    // SDRAM up to the end of the internal SRAM: nothing else is mapped in between.
    if (uc_hook_add(cpu_->engine(), &handle, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void *>(hook), this, layout::kSdramBase,
                    layout::kSramBase + layout::kSramSize - 1) != UC_ERR_OK)
        throw std::runtime_error("the alignment check could not be installed");
}

void Board::unaligned_access(bool write, uint32_t address, unsigned size, uint32_t value) {
    const uint32_t pc = cpu_->aborted_access(address);
    const std::string what =
        "unaligned " + std::to_string(size) + "-byte " + (write ? "write" : "read");
    const std::string detail = (write ? " to " : " of ") + describe(address) +
                               (write ? ", value " + written_value(value, size) : "");
    if (options_.alignment == AlignmentCheck::Warn) {
        log_.once_at(pc, what, detail);
        return;
    }
    execution_->set_fault(what + detail + ", by the instruction at " + describe(pc), pc, address);
    cpu_->halt();
}

std::string Board::machine_listing() const {
    std::string text;
    for (const BlockRow &block : blocks_) {
        char line[128];
        std::snprintf(line, sizeof line, "board: 0x%08x..0x%08x %s", block.base,
                      block.base + block.window - 1, block.name);
        text += line;
        if (block.clock_gate)
            text += ", clock gate CLKCON bit " + std::to_string(__builtin_ctz(block.clock_gate));
        text += '\n';
    }
    return text;
}

void Board::apply_clock_gates(uint32_t gates) {
    for (const BlockRow &block : blocks_)
        if (block.clock_gate)
            block.model->set_clock_enabled(gates & block.clock_gate);
}

void Board::wire_devices() {
    const auto raise = [this](unsigned source) { intc_->raise(source); };
    intc_->on_lines = [this](bool irq, bool fiq) { cpu_->set_interrupt_lines(irq, fiq); };
    clock_.on_change = [this](uint32_t) {
        input_->retime(); // scheduled presses are in seconds
        execution_->rate_changed();
    };
    // The IIS feeds the codec; what the codec's DAC makes of it is the board's sound.
    iis_->frames.listen([this](const AudioFrame &frame) {
        if (options_.capture_audio)
            audio_out_.push_back(frame);
        codec_->frame_out(frame);
    });
    iis_->frame_in = [this] { return codec_->frame_in(); };
    codec_->on_output = [this](const AudioFrame &frame) {
        if (options_.capture_audio)
            dac_out_.push_back(frame);
        if (on_audio_frame)
            on_audio_frame(frame);
    };
    // The interrupt requests of every block reach the controller.
    for (Signal<unsigned> *request :
         {&timers_->irq, &watchdog_->irq, &uart0_->irq, &bdma_->irq, &ports_->irq})
        request->listen(raise);
    // The reset happens between two runs of the CPU, never inside one.
    watchdog_->on_reset = [this] { execution_->request_reset(); };

    iis_->on_tx_dma_request = [this] {
        return bdma_->request(0, Bdma::RequestSource::Iis) ||
               bdma_->request(1, Bdma::RequestSource::Iis);
    };
    iis_->on_rx_dma_request = iis_->on_tx_dma_request;
    ports_->irq_level.listen(
        [this](const IrqLevel &request) { intc_->set_level(request.source, request.active); });
    // Port B carries the LEDs and, with port A, the codec's L3 bus.
    using Port = IoPorts::Port;
    Line &led_left = ports_->pin_line(Port::B, Leds::kLeftPin);
    Line &led_right = ports_->pin_line(Port::B, Leds::kRightPin);
    for (Line *line : {&led_left, &led_right})
        line->listen([this, &led_left, &led_right](bool) {
            leds_->set_pins(led_left.level(), led_right.level());
        });
    Line &l3_mode = ports_->pin_line(Port::B, Uda1341::kModePin);
    Line &l3_clock = ports_->pin_line(Port::B, Uda1341::kClockPin);
    Line &l3_data = ports_->pin_line(Port::A, Uda1341::kDataPin);
    for (Line *line : {&l3_mode, &l3_clock, &l3_data})
        line->listen([this, &l3_mode, &l3_clock, &l3_data](bool) {
            codec_->set_l3_pins(l3_mode.level(), l3_clock.level(), l3_data.level());
        });
    codec_->set_l3_pins(l3_mode.level(), l3_clock.level(), l3_data.level());
    clock_power_->on_gates = [this](uint32_t gates) { apply_clock_gates(gates); };
    clock_power_->on_idle = [this] { execution_->enter_idle(); };
    // The keypad's any-key line (EINT1) and the pushbuttons (EINT6, EINT7) drive port G; the
    // board pulls its other interrupt lines up (EINT0 USB, EINT2 touch screen, EINT3
    // Ethernet), so at rest they read high whatever the chip's own pull-ups.
    keypad_->any_key.listen(
        [this](bool level) { ports_->drive(IoPorts::Port::G, Keypad::kAnyKeyPin, level); });
    ports_->drive(IoPorts::Port::G, Keypad::kAnyKeyPin, keypad_->any_key.level());
    // A button is a contact to ground: held, it grounds its pin; released, the pin is left
    // to the chip's pull-up (with it off, the pin does not read high).
    for (Pushbuttons::Button b : {Pushbuttons::Button::Left, Pushbuttons::Button::Right}) {
        const unsigned pin = Pushbuttons::pin(b);
        const auto follow = [this, pin](bool held) {
            if (held)
                ports_->drive(IoPorts::Port::G, pin, false);
            else
                ports_->release(IoPorts::Port::G, pin);
        };
        buttons_->line(b).listen(follow);
        follow(buttons_->down(b));
    }
    // The keypad is selected by nGCS3, PB8's function.
    ports_->on_pins_changed = [this](IoPorts::Port port) {
        if (port == IoPorts::Port::B)
            keypad_->selected.set(ports_->function(IoPorts::Port::B, kKeypadSelectPin) == 1);
    };
    for (unsigned pin : {0u, 2u, 3u})
        ports_->drive(IoPorts::Port::G, pin, true);
    // The panel shows what the controller fetches, frame by frame; nobody looking, panel()
    // fetches it when asked.
    lcd_->on_frame = [this] {
        if (!on_panel_frame)
            return;
        update_panel();
        on_panel_frame();
    };
    // The terminal on UART0's pins.
    uart0_->tx.listen([this](uint8_t byte) { console_->byte_in(byte); });
    console_->typed.listen([this](uint8_t byte) { uart0_->receive(std::string(1, char(byte))); });
    if (options_.echo_console)
        console_->set_echo(stdout);
    leds_->set_pins(led_left.level(), led_right.level());
}

// The DMA channels reach memory and registers as the bus does; what the firmware may not
// write, a channel may not either.
DmaBus Board::dma_bus() {
    DmaBus bus;
    bus.read = [this](uint32_t address, unsigned size) -> uint32_t {
        switch (size) {
        case 1:
            return memory_->read8(address);
        case 2:
            return memory_->read16(address);
        default:
            return memory_->read32(address);
        }
    };
    bus.write = [this](uint32_t address, uint32_t value, unsigned size) {
        const bool device = memory_->device_name(address) != nullptr;
        const bool sram =
            address >= layout::kSramBase && address < layout::kSramBase + layout::kSramSize;
        if (!device && !sram && !memory_->writable_region(address)) {
            execution_->set_fault("DMA write of " + std::to_string(size) + " bytes (" +
                                      written_value(value, size) + ") to " + describe(address) +
                                      ", which the firmware may only read",
                                  cpu_->pc(), address);
            cpu_->halt();
            return;
        }
        switch (size) {
        case 1:
            memory_->write8(address, uint8_t(value));
            break;
        case 2:
            memory_->write16(address, uint16_t(value));
            break;
        default:
            memory_->write32(address, value);
            break;
        }
    };
    return bus;
}

void Board::update_panel() {
    panel_updated_at_ = scheduler_.now();
    std::vector<uint8_t> grey;
    const auto read = [this](uint32_t address, void *out, uint32_t size) {
        memory_->read(address, out, size);
    };
    if (lcd_->fetch_frame(read, grey))
        panel_->show(grey, lcd_->width(), lcd_->height());
    else
        panel_->dark();
}

Panel &Board::panel() {
    if (panel_updated_at_ != scheduler_.now())
        update_panel();
    return *panel_;
}

void Board::reset() {
    execution_->reset();
}

void Board::reset_chip() {
    ++resets_;
    log_.once("the chip was reset (watchdog)");
    // MCLK back to the crystal from now on; the history of emulated time stays.
    clock_.set_mclk(Clock::kCrystalHz, scheduler_.now());
    for (const BlockRow &block : blocks_)
        block.model->reset();
    apply_clock_gates(clock_power_->gates());
    cpu_->set_interrupt_lines(false, false);
    monitor_->install_rom();
    monitor_->load(image_);
    cpu_->forget_code();
    monitor_->start(image_.find("main")->value);
}

uint32_t Board::symbol(std::string_view name) const {
    const ElfSymbol *s = image_.find(name);
    if (!s)
        throw std::out_of_range("no symbol `" + std::string(name) + "` in " + image_.path());
    return s->value;
}

std::string Board::source_line(uint32_t address) const {
    const bool code = std::any_of(
        image_.sections().begin(), image_.sections().end(), [address](const ElfSection &s) {
            return s.alloc && s.executable && address >= s.address && address - s.address < s.size;
        });
    if (!code)
        return "";
    std::call_once(code_lines_read_,
                   [this] { code_lines_ = std::make_unique<CodeLines>(CodeLines::read(image_)); });
    return code_lines_->at(address);
}

std::string Board::describe(uint32_t address) const {
    std::string where = hex(address);
    const std::string line = source_line(address);
    if (const ElfSymbol *fn = image_.function_at(address))
        where += " (" + fn->demangled + (line.empty() ? "" : ", " + line) + ")";
    else if (!line.empty())
        where += " (" + line + ")";
    else if (address < layout::kRomSize)
        where += " (monitor ROM)";
    else if (address >= layout::kBitmapsBase && address < layout::kBitmapsEnd)
        where += " (bitmaps)";
    else if (address >= layout::kSamplesBase && address < layout::kSamplesEnd)
        where += " (preset samples)";
    else if (address >= memory_->policy().code.begin && address < memory_->policy().code.end)
        where += " (firmware code and constants)";
    else if (const MemoryRegion *r = memory_->writable_region(address))
        where += " (" + r->name + ")";
    else if (const std::string *device = memory_->device_name(address))
        where += " (" + *device + ")";
    else if (address >= layout::kSdramBase && address < layout::kSdramEnd)
        where += " (SDRAM the firmware does not own)";
    else if (address >= layout::kSramBase && address < layout::kSramBase + layout::kSramSize)
        where += " (internal SRAM)";
    else
        where += " (unmapped)";
    return where;
}

} // namespace vorn
