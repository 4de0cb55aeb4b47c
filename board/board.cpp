#include "board/board.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "board/core/hex_text.h"
#include "board/debug/coverage_environment.h"

namespace vorn {

namespace {

constexpr uint32_t kMaxFatalMessage = 256; // bytes of fatalerror's message kept

} // namespace

namespace {

ElfImage image_of(const BoardOptions &options) {
    if (options.image.empty() && options.flash.empty())
        throw ImageError("nothing to run: no image and no flash");
    return options.image.empty() ? ElfImage() : ElfImage::load(options.image);
}

} // namespace

Board::Board(const BoardOptions &options)
    : options_(options), image_(image_of(options)), firmware_(image_) {
    log_.set_echo(options.echo_log);
    cpu_ = std::make_unique<Cpu>(scheduler_);
    memory_ = std::make_unique<MemoryMap>(cpu_->engine(), log_);
    locate_reports();
    monitor_ = std::make_unique<Monitor>(*cpu_, *memory_);
    make_flash();
    memory_->map_memories(policy_for(image_));
    for (const auto &[base, size] : {std::pair{layout::kSdramBase, layout::kSdramSize},
                                     std::pair{layout::kSramBase, layout::kSramSize},
                                     std::pair{layout::kRomBase, layout::kRomSize}})
        cpu_->add_code_memory(base, size, memory_->host(base, size));
    map_devices();
    execution_ =
        std::make_unique<Execution>(*cpu_, scheduler_, clock_, *monitor_, log_, *intc_,
                                    [this](uint32_t address) { return describe(address); });
    execution_->set_wake_check([this](bool requested) { return clock_power_->wakes(requested); });
    execution_->wake.listen([this](bool) {
        const bool from_stop = clock_power_->stopped();
        clock_power_->wake();
        if (from_stop)
            apply_clock_gates(clock_power_->gates());
    });
    execution_->chip_reset.listen([this](bool) { reset_chip(); });
    if (flash_) {
        cpu_->set_device_behind(layout::kRomBase, layout::kRomBase + layout::kRomSize);
        execution_->set_device_access([this](const DeviceAccess &a) { flash_access(a); });
        // Back to memory speed once the part reads its array again, between two runs.
        execution_->set_between_runs([this] {
            if (memory_->flash_as_device() && flash_->reads_array.level())
                memory_->map_flash_array();
        });
        flash_->reads_array.listen([this](bool level) {
            if (level && memory_->flash_as_device())
                execution_->request_between_runs();
        });
    }
    if (options.echo_log)
        std::fputs(machine_listing().c_str(), stderr);
    check_alignment();

    if (power_on()) {
        execution_->set_native_vectors(true);
        cpu_->set_boot_from_bank0(true);
        power_up_cpu();
        return;
    }
    if (!flash_)
        monitor_->install_rom();
    monitor_->load(image_);
    const ElfSymbol *main = image_.find("main");
    if (!main)
        throw ImageError(options.image + ": no `main` to start");
    monitor_->start(main->value);
    watch_fatal_error();
    environment_coverage_ = EnvironmentCoverage::attach_if_asked(image_, *cpu_);
}

// The part on bank 0, its content the user's file.
void Board::make_flash() {
    if (options_.flash.empty())
        return;
    flash_file_ = std::make_unique<FlashFile>(options_.flash);
    flash_ = std::make_unique<NorFlash>(flash_file_->data(), scheduler_, clock_, log_);
    memory_->use_flash(flash_file_->data(), *flash_);
}

// The core as the chip's reset leaves it: SVC mode, IRQ and FIQ masked, ARM state, at the
// reset vector.
void Board::power_up_cpu() {
    cpu_->set_cpsr(Cpu::kModeSvc | Cpu::kIrqDisable | Cpu::kFiqDisable);
    cpu_->set_pc(chip::kResetVector);
}

// The CPU stopped at a store to the flash while its content was mapped, or at a fetch from
// it while the part serves the bank.
void Board::flash_access(const DeviceAccess &access) {
    if (!access.fetch) {
        if (access.pc < layout::kRomSize) {
            if (!store_from_flash(access))
                execution_->set_fault("a store to the flash at " + hex32(access.address) +
                                          " by code running from it, at " + describe(access.pc) +
                                          ", which the board can only make without writeback",
                                      access.pc, access.address);
            return;
        }
        memory_->map_flash_device();
        cpu_->set_pc(access.pc); // the store again, now to the part
        return;
    }
    if (flash_->reads_array.level()) {
        memory_->map_flash_array();
        cpu_->set_pc(access.pc);
        return;
    }
    execution_->set_fault("code fetched from the flash at " + describe(access.address) +
                              " while the part is not reading its array (a command, an ID or "
                              "CFI read, a program or erase under way): the chip would read "
                              "the part's status there, not instructions",
                          access.pc, access.address);
}

// A store by code that runs from the flash itself (a reset command, say) cannot be made again
// through the part's mapping, which code cannot run from: a single store without writeback
// is given to the part here and passed over.
bool Board::store_from_flash(const DeviceAccess &access) {
    uint32_t insn = 0;
    std::memcpy(&insn, memory_->host(access.pc, 4), 4);
    const bool word_or_byte = (insn & 0x0C100000) == 0x04000000;             // STR, STRB
    const bool halfword = (insn & 0x0E1000F0) == 0x000000B0;                 // STRH
    const bool pre_indexed_no_writeback = (insn & 0x01200000) == 0x01000000; // P = 1, W = 0
    if (!(word_or_byte || halfword) || !pre_indexed_no_writeback)
        return false;
    flash_->write(access.address - layout::kRomBase, access.value, access.size);
    if (!flash_->reads_array.level())
        memory_->map_flash_device();
    cpu_->set_pc(access.pc + 4);
    return true;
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
    sites.access = [this]() -> std::optional<AccessInBlock> {
        const std::optional<CpuAccess> &access = memory_->cpu_access();
        if (!access)
            return std::nullopt;
        return AccessInBlock{cpu_->block_start(), access->address, access->write};
    };
    sites.sites_in_block = [this](const AccessInBlock &access) {
        return cpu_->instructions_accessing(access.address, access.write);
    };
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
    // Powered up as the chip is, nothing is policed: the whole SDRAM is the program's.
    if (power_on()) {
        MemoryPolicy policy;
        policy.code = {0, 0, ""};
        policy.writable.push_back({layout::kSdramBase, layout::kSdramEnd, "SDRAM"});
        policy.policed = false;
        return policy;
    }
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
                throw ImageError(image.path() + ": section " + s.name + " at " + hex32(s.address) +
                                 ", " + std::to_string(s.size) +
                                 " bytes, is not whole 1 KB pages of SDRAM");
            policy.writable.push_back({s.address, s.address + s.size, "firmware " + s.name});
        }
    if (options_.bench_scratch)
        policy.writable.push_back({layout::kScratchBase, layout::kScratchEnd, "bench scratch"});
    return policy;
}

// Makes a block's model, the one answering for that row of the chip's table.
template <typename Model, typename... Args>
std::unique_ptr<Model> Board::make_block(const chip::Block &block, Args &&...args) {
    auto model = std::make_unique<Model>(std::forward<Args>(args)...);
    models_.push_back({&block, model.get()});
    return model;
}

void Board::make_devices() {
    intc_ = make_block<InterruptController>(chip::kIntc, log_);
    iis_ = make_block<Iis>(chip::kIis, scheduler_, log_);
    clock_power_ = make_block<ClockPower>(chip::kClockPower, clock_, scheduler_, log_);
    timers_ = make_block<Timers>(chip::kTimers, scheduler_, log_);
    watchdog_ = make_block<Watchdog>(chip::kWatchdog, scheduler_, log_);
    rtc_ = make_block<Rtc>(chip::kRtc, scheduler_, clock_, log_,
                           options_.rtc_power_on ? RtcTime::from_epoch(*options_.rtc_power_on)
                                                 : RtcTime::host_local_now());
    uart0_ = make_block<Uart>(chip::kUart0, std::string(chip::kUart0.name), scheduler_, log_);
    uart1_ = make_block<Uart>(chip::kUart1, std::string(chip::kUart1.name), scheduler_, log_);
    iic_ = make_block<Iic>(chip::kIic, scheduler_, log_);
    eeprom_file_ =
        options_.eeprom.empty()
            ? std::make_unique<PartFile>(SerialEeprom::kSize)
            : std::make_unique<PartFile>(options_.eeprom, SerialEeprom::kSize, "the EEPROM");
    eeprom_ = std::make_unique<SerialEeprom>(eeprom_file_->content(), scheduler_, clock_);
    ports_ = make_block<IoPorts>(chip::kIoPorts, scheduler_, log_);
    system_config_ = make_block<SystemConfig>(chip::kSystemConfig, log_);
    bus_priority_ = make_block<BusPriority>(chip::kBusPriority, log_);
    memory_controller_ = make_block<MemoryController>(
        chip::kMemoryController,
        MemoryController::BootPins{s3cev40::kBootWidthPins, s3cev40::kBigEndian}, log_);
    segments_ = make_block<SegmentDisplay>(chip::kSegments, scheduler_, log_);
    bdma_ = make_block<Bdma>(chip::kBdma, dma_bus(), scheduler_, log_);
    console_ = std::make_unique<Console>(scheduler_);
    uart1_console_ = std::make_unique<Console>(scheduler_, "uart1.rx");
    codec_ = std::make_unique<Uda1341>(scheduler_, clock_, log_);
    keypad_ = make_block<Keypad>(chip::kKeypad, scheduler_, log_);
    lcd_ = make_block<LcdController>(chip::kLcd, scheduler_, log_);
    panel_ = std::make_unique<Panel>();
    buttons_ = std::make_unique<Pushbuttons>();
    input_ = std::make_unique<InputSchedule>(scheduler_, clock_, *keypad_, *buttons_);
    leds_ = std::make_unique<Leds>(scheduler_);
}

// The model of a block of the chip's table: the board's own, or one keeping what is written.
MmioDevice *Board::model_of(const chip::Block &block) {
    for (const auto &[facts, model] : models_)
        if (facts == &block)
            return model;
    if (block.modelled)
        throw std::logic_error(std::string(block.name) + ": no model on this board");
    unmodelled_.push_back(std::make_unique<UnmodelledBlock>(std::string(block.name), log_));
    models_.push_back({&block, unmodelled_.back().get()});
    return unmodelled_.back().get();
}

// The machine, as the chip's table lists it: every block on the bus with its place, its
// window and its clock gate. The mapping, the chip's reset and the gating all go by it.
void Board::map_devices() {
    make_devices();
    for (const chip::Block *block : chip::kBlocks)
        blocks_.push_back(
            {block->name.data(), block->base, block->window, model_of(*block), block->clock_gate});
    for (const BlockRow &block : blocks_)
        memory_->map_device(block.base, block.window, *block.model, block.name);
    map_open_bus();
    wire_interrupts();
    wire_devices();
}

// Where the chip's address space has nothing behind it: the holes between the special
// registers' blocks, and the parts of the banks that neither a device of the table, the flash
// nor the SDRAM decodes.
void Board::map_open_bus() {
    std::vector<std::pair<uint32_t, uint32_t>> taken{{layout::kSdramBase, layout::kSdramEnd}};
    for (const BlockRow &block : blocks_)
        taken.push_back({block.base, block.base + block.window});
    std::sort(taken.begin(), taken.end());
    const auto fill = [&](std::string_view where, uint32_t begin, uint32_t end, uint32_t value) {
        const auto add = [&](uint32_t from, uint32_t to) {
            if (from >= to)
                return;
            const std::string name =
                "open bus " + std::string(where) + " at " + hex32(from) + ".." + hex32(to - 1);
            open_bus_.push_back(std::make_unique<OpenBus>(name, from, value, log_));
            memory_->map_device(from, to - from, *open_bus_.back(), name);
        };
        uint32_t at = begin;
        for (const auto &[base, end_of] : taken) {
            if (end_of <= at || base >= end)
                continue;
            add(at, std::min(base, end));
            at = std::max(at, end_of);
        }
        add(at, end);
    };
    fill("in the special registers", layout::kSfrBase, layout::kSfrEnd, kRegisterHole);
    // Bank 0 past the 2 MB the flash (or the monitor's ROM) answers: the part decodes A20..A0
    // only, so a real board may well mirror it there; nothing depends on that.
    for (const chip::Bank &bank : chip::kBanks)
        fill("on " + std::string(bank.name), std::max(bank.base, layout::kRomSize), bank.end,
             kExternalOpenBus);
}

// Every block's named outputs to the controller's inputs, and the controller to the core. A
// source driven by several outputs (UERR01) is their OR.
void Board::wire_interrupts() {
    std::vector<Line *> drivers[chip::kSources];
    for (const chip::Interrupt &request : chip::kInterrupts) {
        Line *output = model_of(*request.block)->output(request.output);
        if (!output)
            throw std::logic_error(std::string(request.block->name) + " has no output " +
                                   std::string(request.output));
        drivers[request.source].push_back(output);
    }
    for (unsigned source = 0; source < chip::kSources; ++source) {
        if (drivers[source].size() == 1)
            connect(*drivers[source].front(), intc_->input(source));
        else if (!drivers[source].empty())
            connect_any(drivers[source], intc_->input(source));
    }
    connect(intc_->irq, cpu_->irq);
    connect(intc_->fiq, cpu_->fiq);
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

// The board's own wiring: its devices on the chip's pins and buses, and its few quirks.
void Board::wire_devices() {
    wire_core();
    wire_cache();
    wire_audio();
    wire_port_b();
    wire_port_g();
    // The panel shows what the controller fetches, frame by frame; nobody looking, panel()
    // fetches it when asked.
    lcd_->vframe.listen([this](bool) {
        if (!on_panel_frame)
            return;
        update_panel();
        on_panel_frame();
    });
    // The terminal on UART0's pins.
    uart0_->tx.listen([this](uint8_t byte) { console_->byte_in(byte); });
    console_->typed.listen([this](uint8_t byte) { uart0_->receive(std::string(1, char(byte))); });
    if (options_.echo_console)
        console_->set_echo(stdout);
    wire_serial();
}

// The second terminal on UART1's pins, echoed by lines marked as its own; the EEPROM on the
// IIC bus, its content kept in its file as each write cycle ends.
void Board::wire_serial() {
    uart1_->tx.listen([this](uint8_t byte) { uart1_console_->byte_in(byte); });
    uart1_console_->typed.listen(
        [this](uint8_t byte) { uart1_->receive(std::string(1, char(byte))); });
    uart1_console_->share_echo(*console_, "[UART1] ");
    iic_->pins_routed.connect([this] {
        const auto routed = [this](const chip::PinFunction &f) {
            return ports_->function(f.port, f.pin) == f.code;
        };
        return routed(chip::kIicScl) && routed(chip::kIicSda);
    });
    iic_->attach(*eeprom_);
    eeprom_->on_programmed = [this](uint32_t offset, uint32_t bytes) {
        const std::string failure = eeprom_file_->store(offset, bytes);
        if (failure.empty())
            return;
        log_.once(failure);
        if (on_file_error)
            on_file_error(failure);
    };
}

// What the chip's clock, power and reset logic do to the core and the blocks.
void Board::wire_core() {
    clock_.mclk_changed.listen([this](uint32_t) {
        input_->retime(); // scheduled presses are in seconds
        rtc_->retime();   // and so is the RTC's crystal
        execution_->rate_changed();
    });
    clock_power_->gates_written.listen([this](uint32_t gates) { apply_clock_gates(gates); });
    clock_power_->idle_request.listen([this](bool) {
        execution_->enter_idle();
        stop_core_after_store();
        if (clock_power_->stopped())
            enter_stop();
    });
    // STOP mode's own wake-up: the sources' requests as they reach the controller.
    for (const chip::Interrupt &request : chip::kInterrupts)
        if (chip::wakes_from_stop(request.source)) {
            Line *output = model_of(*request.block)->output(request.output);
            stop_wake_ups_.push_back(output);
            output->listen([this](bool high) {
                if (high)
                    clock_power_->stop_wake_up();
            });
        }
    // The reset happens between two runs of the CPU, never inside one.
    watchdog_->reset_request.listen([this](bool) { execution_->request_reset(); });
}

// The cache takes its part of the internal SRAM out of the engine's map: the first access
// there after SYSCFG turned it on comes to the board, which reports it and maps the SRAM back.
void Board::wire_cache() {
    system_config_->cache_changed.listen(
        [this](uint32_t bytes) { memory_->set_cached_sram(bytes); });
    cpu_->set_unmapped_access([this](uint32_t address, unsigned size, Cpu::Access access) {
        return cached_sram_access(address, size, access);
    });
}

bool Board::cached_sram_access(uint32_t address, unsigned size, Cpu::Access access) {
    const std::optional<MemoryRegion> piece = memory_->cached_piece(address);
    if (!piece)
        return false;
    const bool fetch = access == Cpu::Access::Fetch;
    const uint32_t pc = fetch ? address : cpu_->aborted_access(address);
    const std::string what = fetch ? std::string("code fetched from")
                                   : std::to_string(size) + "-byte " +
                                         (access == Cpu::Access::Write ? "write to" : "read of");
    const std::string mode =
        system_config_->cache_mode() == 1 ? "CM = 01, a 4 KB cache" : "CM = 11, an 8 KB cache";
    log_.once_at(pc,
                 "internal SRAM " + hex32(piece->begin) + ".." + hex32(piece->end - 1) +
                     " is the cache's since SYSCFG turned it on (" + mode +
                     "): on the chip this corrupts what the firmware keeps there; the board "
                     "goes on with the SRAM as it was",
                 "; " + what + " " + hex32(address));
    memory_->give_back_cached(address);
    return true;
}

// Every block's clock stops but the RTC's (which the gates do not stop either); a wake-up
// request held already ends STOP at once.
void Board::enter_stop() {
    apply_clock_gates(0);
    for (const Line *request : stop_wake_ups_)
        if (request->level())
            clock_power_->stop_wake_up();
}

// A power mode takes effect right after the store to CLKCON that asks for it: the rest of
// its block runs once the chip wakes up.
void Board::stop_core_after_store() {
    const std::optional<CpuAccess> &access = memory_->cpu_access();
    if (!access || !access->write)
        return; // written by the host
    if (const std::optional<uint32_t> store =
            cpu_->instruction_accessing(access->address, true, access->value, access->size))
        cpu_->end_block_after(*store);
}

// The IIS feeds the codec and is fed by it; what the codec's DAC makes of it is the board's
// sound. Either BDMA channel may serve the IIS, as BDICNT names it.
void Board::wire_audio() {
    iis_->frames.listen([this](const AudioFrame &frame) {
        if (options_.capture_audio)
            audio_out_.push_back(frame);
        codec_->frame_out(frame);
    });
    iis_->frame_in.connect([this] { return codec_->frame_in(); });
    codec_->dac_out.listen([this](const AudioFrame &frame) {
        if (options_.capture_audio)
            dac_out_.push_back(frame);
        if (on_audio_frame)
            on_audio_frame(frame);
    });
    const auto serve = [this] {
        return bdma_->request(0, Bdma::RequestSource::Iis) ||
               bdma_->request(1, Bdma::RequestSource::Iis);
    };
    iis_->tx_dma_request.connect(serve);
    iis_->rx_dma_request.connect(serve);
}

// Port B carries the LEDs, the keypad's chip select and, with port A, the codec's L3 bus.
void Board::wire_port_b() {
    Line &led_left = pin_line(s3cev40::kLedLeft);
    Line &led_right = pin_line(s3cev40::kLedRight);
    for (Line *line : {&led_left, &led_right})
        line->listen([this, &led_left, &led_right](bool) {
            leds_->set_pins(led_left.level(), led_right.level());
        });
    Line &l3_mode = pin_line(s3cev40::kL3Mode);
    Line &l3_clock = pin_line(s3cev40::kL3Clock);
    Line &l3_data = pin_line(s3cev40::kL3Data);
    for (Line *line : {&l3_mode, &l3_clock, &l3_data})
        line->listen([this, &l3_mode, &l3_clock, &l3_data](bool) {
            codec_->set_l3_pins(l3_mode.level(), l3_clock.level(), l3_data.level());
        });
    codec_->set_l3_pins(l3_mode.level(), l3_clock.level(), l3_data.level());
    // The keypad is selected by nGCS3, which is PB8's function, not a level of it.
    ports_->pins_changed.listen([this](IoPorts::Port port) {
        constexpr s3cev40::Pin select = s3cev40::kKeypadSelect;
        if (port == select.port)
            keypad_->selected.set(ports_->function(select.port, select.pin) == 1);
    });
    leds_->set_pins(led_left.level(), led_right.level());
}

// The keypad's any-key line (EINT1) and the pushbuttons (EINT6, EINT7) drive port G; the
// board pulls its other interrupt lines up (EINT0 USB, EINT2 touch screen, EINT3
// Ethernet), so at rest they read high whatever the chip's own pull-ups.
void Board::wire_port_g() {
    constexpr s3cev40::Pin any_key = s3cev40::kKeypadAnyKey;
    keypad_->any_key.listen(
        [this, any_key](bool level) { ports_->drive(any_key.port, any_key.pin, level); });
    ports_->drive(any_key.port, any_key.pin, keypad_->any_key.level());
    // A button is a contact to ground: held, it grounds its pin; released, the pin is left
    // to the chip's pull-up (with it off, the pin does not read high).
    for (const Pushbuttons::Button b : {Pushbuttons::Button::Left, Pushbuttons::Button::Right}) {
        const s3cev40::Pin pin =
            b == Pushbuttons::Button::Left ? s3cev40::kButtonLeft : s3cev40::kButtonRight;
        const auto follow = [this, pin](bool held) {
            if (held)
                ports_->drive(pin.port, pin.pin, false);
            else
                ports_->release(pin.port, pin.pin);
        };
        buttons_->line(b).listen(follow);
        follow(buttons_->down(b));
    }
    for (const s3cev40::Pin &pulled_up : s3cev40::kPulledUp)
        ports_->drive(pulled_up.port, pulled_up.pin, true);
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
        const bool sram = address >= layout::kSramBase &&
                          address < layout::kCacheTagsBase + layout::kCacheTagsSize;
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

Line &Board::pin_line(const s3cev40::Pin &pin) {
    return ports_->pin_line(pin.port, pin.pin);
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
    cpu_->forget_code();
    // The flash's part has no reset pin: it, and an operation it runs, go on as they are.
    if (power_on())
        return power_up_cpu();
    if (!flash_)
        monitor_->install_rom();
    monitor_->load(image_);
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
    std::string where = hex32(address);
    const std::string line = source_line(address);
    if (const ElfSymbol *fn = image_.function_at(address))
        where += " (" + fn->demangled + (line.empty() ? "" : ", " + line) + ")";
    else if (!line.empty())
        where += " (" + line + ")";
    else if (address < layout::kRomSize)
        where += flash_ ? " (flash)" : " (monitor ROM)";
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
    else if (address >= layout::kCacheTagsBase &&
             address < layout::kCacheTagsBase + layout::kCacheTagsSize)
        where += " (the cache's tag and LRU memory)";
    else
        where += " (unmapped)";
    return where;
}

} // namespace vorn
