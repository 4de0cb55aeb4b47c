/*
 * Runs one firmware handler by itself in Unicorn, without the firmware's start-up. The constructor
 * prepares memory, image, trap, track flags and hooks once. Each tick then sets only the registers
 * an interrupt entry would leave, so memory carries over from one tick to the next.
 */
#include "bench/bare_engine.h"

#include <stdexcept>

#include "board/core/elf_image.h"
#include "board/core/memory_layout.h"
#include "board/firmware_contract.h"

namespace vorn::bench {

namespace {

// `b .` in the ROM: where the handler returns to.
constexpr uint32_t kTrap = 0x00000100;
constexpr uint32_t kBranchToItself = 0xEAFFFFFE;
constexpr uint32_t kUnreachable = 0xFFFFFFFF; // no ARM fetch has it: no `until`

void bare_check(uc_err err) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(uc_strerror(err));
}

} // namespace

BareEngine::BareEngine(const std::string &image_path, const std::vector<unsigned> &tracks_on) {
    const ElfImage image = ElfImage::load(image_path);
    bare_check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_));
    bare_check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T));
    bare_check(uc_mem_map(uc_, layout::kRomBase, layout::kRomSize, UC_PROT_ALL));
    bare_check(uc_mem_map(uc_, layout::kSfrBase, layout::kSfrEnd - layout::kSfrBase, UC_PROT_ALL));
    bare_check(uc_mem_map(uc_, layout::kSdramBase, layout::kSdramSize, UC_PROT_ALL));
    bare_check(uc_mem_map(uc_, layout::kSramBase, layout::kSramSize, UC_PROT_ALL));
    for (const auto &seg : image.segments())
        bare_check(uc_mem_write(uc_, seg.address, seg.bytes.data(), seg.bytes.size()));
    // Written after the segments, so that image bytes at this address cannot replace the trap.
    bare_check(uc_mem_write(uc_, kTrap, &kBranchToItself, 4));
    const contract::Addresses vorn = contract::Check(image).require("the bare-engine benchmark");
    for (unsigned t : tracks_on) {
        const uint8_t on = 1;
        bare_check(uc_mem_write(uc_, vorn.track(t) + contract::kTrackOn, &on, 1));
    }
    handler_ = vorn.isr_timer0;
    uc_hook hook;
    bare_check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_trap), nullptr,
                           kTrap, kTrap));
    // A begin above the end (1, 0) makes Unicorn call the hook for every address.
    bare_check(uc_hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED,
                           reinterpret_cast<void *>(on_translated), this, 1, 0));
}

BareEngine::~BareEngine() {
    uc_close(uc_);
}

void BareEngine::on_trap(uc_engine *uc, uint64_t, uint32_t, void *) {
    uc_emu_stop(uc);
}

// Called as the engine links a block it has just translated to the one before it.
void BareEngine::on_translated(uc_engine *, uc_tb *, uc_tb *, void *user) {
    ++static_cast<BareEngine *>(user)->translations_;
}

void BareEngine::run_tick() {
    // LR is the trap plus 4, as an IRQ handler returns to LR - 4: 0x104 - 4 = 0x100.
    uint32_t svc = 0x13, irq = 0x92, lr = kTrap + 4, sp = 0x0C7FBF00;
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &irq);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    uc_reg_write(uc_, UC_ARM_REG_SPSR, &svc);
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    bare_check(uc_emu_start(uc_, handler_, kUnreachable, 0, 0));
}

} // namespace vorn::bench
