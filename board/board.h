// The S3CEV40 as one object: the CPU, memories and monitor (or, powered up as the chip is,
// the boot flash), the S3C44B0X's blocks and the
// board's devices, wired together, with the operations that front ends and tests need:
// run for a time or until a condition, reach globals by symbol, raise interrupts, and read
// every model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/chip/bdma.h"
#include "board/chip/bus_priority.h"
#include "board/chip/clock_power.h"
#include "board/chip/iic.h"
#include "board/chip/iis.h"
#include "board/chip/interrupt_controller.h"
#include "board/chip/io_ports.h"
#include "board/chip/lcd_controller.h"
#include "board/chip/memory_controller.h"
#include "board/chip/open_bus.h"
#include "board/chip/rtc.h"
#include "board/chip/system_config.h"
#include "board/chip/timers.h"
#include "board/chip/uart.h"
#include "board/chip/unmodelled_block.h"
#include "board/chip/watchdog.h"
#include "board/core/clock.h"
#include "board/core/cpu.h"
#include "board/core/elf_image.h"
#include "board/core/execution.h"
#include "board/core/guest_log.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"
#include "board/core/monitor.h"
#include "board/core/part_file.h"
#include "board/core/scheduler.h"
#include "board/core/stack_usage.h"
#include "board/debug/code_lines.h"
#include "board/devices/console.h"
#include "board/devices/flash_file.h"
#include "board/devices/input_schedule.h"
#include "board/devices/keypad.h"
#include "board/devices/leds.h"
#include "board/devices/nor_flash.h"
#include "board/devices/panel.h"
#include "board/devices/pushbuttons.h"
#include "board/devices/segment_display.h"
#include "board/devices/serial_eeprom.h"
#include "board/devices/uda1341.h"
#include "board/firmware_contract.h"
#include "board/machine/s3c44b0x.h"

namespace vorn {

class EnvironmentCoverage;

// A register block of the chip or a device on the board, as the chip's table has it, with
// the model that answers for it.
struct BlockRow {
    const char *name;
    uint32_t base, window;
    MmioDevice *model;
    uint32_t clock_gate; // its CLKCON bit; 0 for none
};

// What the board does with the firmware's unaligned halfword and word accesses, which the
// ARM7TDMI does not make as the engine does (it rotates a word load, its halfword loads are
// unpredictable). The engine ignores CP15's alignment bit on this core, so the check is a
// hook on every load and store of the firmware's memories: about five times slower loads.
enum class AlignmentCheck { Off, Warn, Fault };

struct BoardOptions {
    // Path of vorn.elf: the monitor loads it and starts `main`. Without one the board powers
    // up as the chip does, from the flash's reset vector (power-on mode).
    std::string image;
    bool bench_scratch = false; // make the SDRAM below the image writable for a test bench
    bool capture_audio = true;  // keep every frame the IIS sends
    bool echo_log = false;      // print guest diagnostics to stderr as they appear
    bool echo_console = false;  // print UART0's output to stdout as it arrives, UART1's by lines
    AlignmentCheck alignment = AlignmentCheck::Off;
    // Bank 0's NOR flash content, a raw image of up to 2 MB (see FlashFile); without one,
    // bank 0 is the monitor's ROM.
    std::string flash;
    std::string eeprom; // the serial EEPROM's content file (PartFile); "" for erased, in memory
    // The RTC's date and time at power-on, as seconds since 1970-01-01 00:00 of its own
    // calendar (for tests and reproducible runs); none: the host's local date and time.
    std::optional<int64_t> rtc_power_on;
};

// The firmware in its fatal-error routine, which it never leaves (the board keeps running it).
struct FirmwareFatal {
    std::string message; // what the firmware handed to `fatalerror`
    uint32_t caller = 0; // the return address of that call
    double seconds = 0;  // emulated time of the entry
    std::string cause;   // the exception or interrupt whose handler called it; "" if none
};

class Board {
  public:
    explicit Board(const BoardOptions &options);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Parts.
    Cpu &cpu() { return *cpu_; }
    MemoryMap &memory() { return *memory_; }
    Scheduler &scheduler() { return scheduler_; }
    Clock &clock() { return clock_; }
    GuestLog &log() { return log_; }
    const ElfImage &image() const { return image_; }
    // Powered up as the chip is, running from the flash's reset vector, without the monitor.
    bool power_on() const { return options_.image.empty(); }
    // The boot flash on bank 0 (null when bank 0 is the monitor's ROM), and its file.
    NorFlash *flash() { return flash_.get(); }
    const FlashFile *flash_file() const { return flash_file_.get(); }
    // What the host knows of Vorn's firmware, checked against the image as it loaded.
    const contract::Check &firmware() const { return firmware_; }
    InterruptController &intc() { return *intc_; }
    Iis &iis() { return *iis_; }
    ClockPower &clock_power() { return *clock_power_; }
    Timers &timers() { return *timers_; }
    Bdma &bdma() { return *bdma_; }
    Watchdog &watchdog() { return *watchdog_; }
    Rtc &rtc() { return *rtc_; }
    Uart &uart0() { return *uart0_; }
    Uart &uart1() { return *uart1_; }
    Iic &iic() { return *iic_; }
    SerialEeprom &eeprom() { return *eeprom_; }
    // The EEPROM's content and the file it is kept in (PartFile).
    PartFile &eeprom_file() { return *eeprom_file_; }
    // A part's content that could not be written to its file (one line: the file, the reason).
    std::function<void(const std::string &)> on_file_error;
    IoPorts &ports() { return *ports_; }
    SystemConfig &system_config() { return *system_config_; }
    MemoryController &memory_controller() { return *memory_controller_; }
    Console &console() { return *console_; }
    // The terminal on UART1, the board's second serial port.
    Console &uart1_console() { return *uart1_console_; }
    Leds &leds() { return *leds_; }
    SegmentDisplay &segments() { return *segments_; }
    Uda1341 &codec() { return *codec_; }
    Keypad &keypad() { return *keypad_; }
    LcdController &lcd() { return *lcd_; }
    // The panel as it shows the frame buffer now (fetched again when time has moved on).
    Panel &panel();
    // After each frame the controller sends to the panel.
    std::function<void()> on_panel_frame;
    Pushbuttons &buttons() { return *buttons_; }
    // Presses and releases at emulated times, for tests, scenarios and front ends.
    InputSchedule &input() { return *input_; }

    // Time.
    uint64_t now() const { return scheduler_.now(); }
    double seconds() const { return clock_.seconds_at(scheduler_.now()); }

    // Running (see Execution). Each stops early on a fault (see fault()).
    Execution &execution() { return *execution_; }
    RunResult run_cycles(uint64_t cycles) { return execution_->run_cycles(cycles); }
    // Emulated seconds, across changes of MCLK.
    RunResult run_for(double seconds) { return execution_->run_seconds(seconds, 0); }
    // Runs until `done` holds, checked every `step` cycles; false if the time ran out first.
    bool run_until(const std::function<bool()> &done, double timeout_seconds,
                   uint64_t step = 1000) {
        return execution_->run_until(done, timeout_seconds, step);
    }
    const std::optional<BoardFault> &fault() const { return execution_->fault(); }
    // Set when the firmware enters `fatalerror` (an image of Vorn's firmware); kept across resets.
    const std::optional<FirmwareFatal> &fatal() const { return fatal_; }
    // How deep each of the monitor's stacks has been used since the image was last started.
    std::vector<StackUse> stack_high_water() { return measure_stacks(*memory_); }
    // One instruction, or the entry of an interrupt due before it; from idle mode, the wait
    // for the interrupt that ends it (up to an emulated second).
    RunResult step() { return execution_->step(); }

    // The chip's reset (what a running watchdog does): every block back to its reset state,
    // the image loaded again and started at `main`. Emulated time goes on.
    void reset();
    unsigned resets() const { return resets_; }
    // Whether the CPU waits in the chip's idle mode for an interrupt request.
    bool idle() const { return execution_->idle(); }

    // Firmware access.
    uint32_t symbol(std::string_view name) const; // throws std::out_of_range if absent
    bool has_symbol(std::string_view name) const { return image_.find(name) != nullptr; }

    // Interrupts.
    void raise_interrupt(unsigned source) { intc_->raise(source); }
    // IRQ and FIQ entries made so far.
    uint64_t interrupts_taken() const { return execution_->interrupts_taken(); }
    // For tests of code that an interrupt may cut anywhere: runs until the PC reaches
    // `address` for the `nth` time (1 for the first; a PC standing there counts), raises
    // `source` and enters its handler there, before the instruction at `address` runs. True
    // once the CPU is at the handler; false if the PC did not get there in time, the run
    // faulted, or the core took another request or none (the source masked, IRQ disabled).
    // Costs nothing elsewhere: it stops on a breakpoint of its own, dropped before it returns.
    bool interrupt_at(uint32_t address, unsigned nth, unsigned source, double timeout_seconds);

    // Outputs (kept when BoardOptions::capture_audio is set): every frame the IIS sent to the
    // codec, and every frame the codec's DAC played (volume, mute and power applied).
    const std::vector<AudioFrame> &audio_out() const { return audio_out_; }
    const std::vector<AudioFrame> &dac_out() const { return dac_out_; }
    void clear_audio_out() {
        audio_out_.clear();
        dac_out_.clear();
    }
    // Also called for every frame the codec plays: the board's sound.
    std::function<void(const AudioFrame &)> on_audio_frame;

    // Every block and device on the bus, in the order they are mapped and reset.
    const std::vector<BlockRow> &blocks() const { return blocks_; }
    // The table for people, a line a block (printed at start with BoardOptions::echo_log).
    std::string machine_listing() const;

    // An address described for people: its region, or the function holding it and the
    // source line from the image's DWARF (`0x0c1001ec (main, proyecto/main.cpp:123)`).
    std::string describe(uint32_t address) const;

    // The whole board, between two runs, for a snapshot (board/state/snapshot.h): the CPU,
    // the memories, every block and device, the queue of events and the captures.
    void save_state(StateWriter &out);
    // Into a board made with the same image and options: it goes on from there.
    void load_state(StateReader &in);
    // Once a loaded state is the board's for good (a snapshot taken, not put back): the parts'
    // files brought to their loaded content.
    void state_taken();
    const BoardOptions &options() const { return options_; }

  private:
    void state(StateFields &s);
    void own_state(StateFields &s);
    MemoryPolicy policy_for(const ElfImage &image) const;
    void make_devices();
    void map_devices();
    void map_open_bus();
    void apply_clock_gates(uint32_t gates);
    void check_alignment();
    void unaligned_access(bool write, uint32_t address, unsigned size, uint32_t value);
    template <typename Model, typename... Args>
    std::unique_ptr<Model> make_block(const chip::Block &block, Args &&...args);
    MmioDevice *model_of(const chip::Block &block);
    void wire_interrupts();
    void wire_devices();
    void wire_core();
    void wire_cache();
    bool cached_sram_access(uint32_t address, unsigned size, Cpu::Access access);
    void stop_core_after_store();
    void enter_stop();
    void wire_audio();
    void wire_port_b();
    void wire_port_g();
    void wire_serial();
    Line &pin_line(const s3cev40::Pin &pin);
    DmaBus dma_bus();
    void update_panel();
    void reset_chip();
    void make_flash();
    void power_up_cpu();
    void flash_access(const DeviceAccess &access);
    bool store_from_flash(const DeviceAccess &access);
    void watch_fatal_error();
    void record_fatal();
    void locate_reports();
    // "file:line" of a code address, "" if none; the DWARF is read at the first.
    std::string source_line(uint32_t address) const;

    BoardOptions options_;
    GuestLog log_;
    Scheduler scheduler_;
    Clock clock_;
    ElfImage image_;
    contract::Check firmware_;
    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<MemoryMap> memory_;
    std::unique_ptr<FlashFile> flash_file_;
    std::unique_ptr<NorFlash> flash_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<InterruptController> intc_;
    std::unique_ptr<Execution> execution_;
    std::unique_ptr<Iis> iis_;
    std::unique_ptr<ClockPower> clock_power_;
    std::unique_ptr<Timers> timers_;
    std::unique_ptr<Watchdog> watchdog_;
    std::unique_ptr<Uart> uart0_, uart1_;
    std::unique_ptr<Iic> iic_;
    std::unique_ptr<PartFile> eeprom_file_;
    std::unique_ptr<SerialEeprom> eeprom_;
    std::unique_ptr<Rtc> rtc_;
    std::unique_ptr<IoPorts> ports_;
    std::unique_ptr<SystemConfig> system_config_;
    std::unique_ptr<BusPriority> bus_priority_;
    std::unique_ptr<MemoryController> memory_controller_;
    std::unique_ptr<SegmentDisplay> segments_;
    std::unique_ptr<Bdma> bdma_;
    std::unique_ptr<Console> console_, uart1_console_;
    std::unique_ptr<Leds> leds_;
    std::unique_ptr<Uda1341> codec_;
    std::unique_ptr<Keypad> keypad_;
    std::unique_ptr<LcdController> lcd_;
    std::unique_ptr<Panel> panel_;
    uint64_t panel_updated_at_ = kNever;
    std::unique_ptr<Pushbuttons> buttons_;
    std::unique_ptr<InputSchedule> input_;
    std::vector<std::unique_ptr<UnmodelledBlock>> unmodelled_;
    std::vector<std::unique_ptr<OpenBus>> open_bus_;
    std::vector<std::pair<const chip::Block *, MmioDevice *>> models_; // a block's, once
    std::vector<BlockRow> blocks_;
    std::vector<const Line *> stop_wake_ups_; // the requests that end STOP mode
    std::vector<AudioFrame> audio_out_, dac_out_;
    std::optional<FirmwareFatal> fatal_;
    unsigned resets_ = 0;
    mutable std::once_flag code_lines_read_;
    mutable std::unique_ptr<CodeLines> code_lines_;
    // Last: off the CPU before the CPU goes.
    std::unique_ptr<EnvironmentCoverage> environment_coverage_;
};

} // namespace vorn
