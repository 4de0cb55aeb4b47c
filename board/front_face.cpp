/*
 * Forwards front-end calls to the one Board that board_ points at, whether this object owns it or
 * borrows it. Input goes to the board's InputSchedule, snapshots and assets to free functions of
 * the namespace, and the debug tools are built on demand and handed to the caller. The watches
 * come in pairs: a listen returns a number that the matching forget takes.
 */
#include "board/front_face.h"

#include <cstring>

#include "board/assets/asset_loader.h"
#include "board/bring_up.h"
#include "board/debug/board_debug_target.h"
#include "board/debug/executed_code.h"
#include "board/debug/profiler.h"
#include "board/trace/board_trace.h"

namespace vorn {

// Relies on owned_ being declared before board_, since members are initialised in declaration
// order; swapped, board_ would take its pointer from an owner not yet constructed.
FrontFace::FrontFace(const BoardOptions &options)
    : owned_(std::make_unique<Board>(options)), board_(owned_.get()) {}

FrontFace::~FrontFace() = default;

void FrontFace::boot_firmware() {
    bring_up::boot(*board_);
}

// Waits for both UARTs' transmitters, not UART0 alone. The result of run_until is dropped, so a
// caller is not told whether the output drained or the time ran out.
void FrontFace::finish_console_output(double timeout_seconds) {
    board_->run_until(
        [this] { return board_->uart0().transmitter_idle() && board_->uart1().transmitter_idle(); },
        timeout_seconds);
}

void FrontFace::press(const BoardControl &control, double at, std::optional<double> bounce_ms) {
    change(control, true, at, bounce_ms);
}

void FrontFace::release(const BoardControl &control, double at, std::optional<double> bounce_ms) {
    change(control, false, at, bounce_ms);
}

void FrontFace::change(const BoardControl &control, bool down, double at,
                       std::optional<double> bounce_ms) {
    InputSchedule &input = board_->input();
    // Only the member matching the kind is read; for a button, key is just the 0 that of_button
    // puts there.
    if (control.kind == BoardControl::Kind::Key)
        down ? input.press_key(control.key, at, bounce_ms)
             : input.release_key(control.key, at, bounce_ms);
    else
        down ? input.press_button(control.button, at, bounce_ms)
             : input.release_button(control.button, at, bounce_ms);
}

void FrontFace::tap(const BoardControl &control, double at, double hold,
                    std::optional<double> bounce_ms) {
    InputSchedule &input = board_->input();
    if (control.kind == BoardControl::Kind::Key)
        input.tap_key(control.key, at, hold, bounce_ms);
    else
        input.tap_button(control.button, at, hold, bounce_ms);
}

void FrontFace::load_assets(const AssetSet &assets) {
    // The vorn:: is needed: inside the class the member of the same name hides the free function.
    // The snapshot calls below do the same.
    vorn::load_assets(board_->memory(), assets);
}

void FrontFace::save_snapshot(const std::string &path, const std::vector<uint8_t> &run_state) {
    vorn::save_snapshot(path, *board_, run_state);
}

std::vector<uint8_t> FrontFace::load_snapshot(const std::string &path, const RunStateCheck &check) {
    return vorn::load_snapshot(path, *board_, check);
}

std::unique_ptr<BoardDebugTarget> FrontFace::debug_target() {
    return std::make_unique<BoardDebugTarget>(*board_);
}

std::unique_ptr<Profiler> FrontFace::profiler() {
    return std::make_unique<Profiler>(*board_);
}

std::unique_ptr<ExecutedCode> FrontFace::executed_code() {
    auto executed = std::make_unique<ExecutedCode>(board_->image());
    executed->attach(board_->cpu());
    return executed;
}

std::unique_ptr<BoardTrace> FrontFace::trace(const TraceOptions &options) {
    return std::make_unique<BoardTrace>(*board_, options);
}

bool FrontFace::read_guest(uint32_t address, void *out, uint32_t size) {
    const uint8_t *host = board_->memory().host(address, size);
    // The host pointer is tested before the copy, so a refused range leaves the caller's buffer
    // untouched.
    if (!host)
        return false;
    std::memcpy(out, host, size);
    return true;
}

FrontFace::CpuPlace FrontFace::cpu_place() const {
    Cpu &cpu = board_->cpu();
    return {cpu.pc(), cpu.reg(UC_ARM_REG_LR), cpu.reg(UC_ARM_REG_SP), cpu.cpsr()};
}

unsigned FrontFace::watch_interrupt_entries(std::function<void(int source)> listener) {
    return board_->execution().interrupt_entries.listen(std::move(listener));
}

void FrontFace::unwatch_interrupt_entries(unsigned watch) {
    board_->execution().interrupt_entries.forget(watch);
}

unsigned FrontFace::watch_iis_fifo(std::function<void(uint32_t word)> listener) {
    return board_->iis().fifo_writes.listen(std::move(listener));
}

void FrontFace::unwatch_iis_fifo(unsigned watch) {
    board_->iis().fifo_writes.forget(watch);
}

bool FrontFace::interrupt_unmasked(unsigned source) const {
    const uint32_t mask = board_->intc().mask();
    // A set bit masks. For TIMER0, source 13, the bit tested is 0x2000; it must be clear, and the
    // global bit too. The shift needs a source below 32.
    return !(mask & (1u << source)) && !(mask & InterruptController::kGlobalMask);
}

FrontFace::IisCounts FrontFace::iis_counts() const {
    const Iis &iis = board_->iis();
    return {iis.running(), iis.tx_underruns(), iis.rx_overruns()};
}

} // namespace vorn
