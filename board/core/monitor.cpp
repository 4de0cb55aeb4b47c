/*
 * Prepares an emulated CPU and its memory to run an ELF image, then routes exceptions through a
 * table of handler addresses in guest memory. Loading checks the image's reservations and segments
 * against the board's layout before copying contents in. Starting sets one stack per processor
 * mode and points LR at a ROM trap, which holds its branch only once the ROM has been installed.
 * From then on each exception reads its slot afresh, so handlers may be replaced while the
 * firmware runs.
 */
#include "board/core/monitor.h"

#include <cstdio>

#include "board/core/hex_text.h"
#include "board/core/stack_usage.h"
#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {

// The begin <= end test rejects a range whose 32-bit end wrapped past zero, which could otherwise
// pass the two limit tests.
bool inside(uint32_t begin, uint32_t end, uint32_t base, uint32_t limit) {
    return begin >= base && end <= limit && begin <= end;
}

// Both ranges are half-open, so areas that merely touch do not clash: [0x100, 0x200) and [0x200,
// 0x300) give false. The 64-bit parameters let an end beyond 4 GB arrive without wrapping.
bool overlaps(uint64_t begin, uint64_t end, uint64_t base, uint64_t limit) {
    return begin < limit && base < end;
}

// What a reservation may not overlap, or nullopt if it lies in free SDRAM.
std::optional<std::string> reservation_clash(uint64_t begin, uint64_t end) {
    if (begin < layout::kSdramBase || end > layout::kSdramEnd)
        return "memory outside SDRAM";
    struct Area {
        uint32_t base, limit;
        const char *name;
    };
    static constexpr Area kTaken[] = {
        {layout::kImageBase, layout::kHeapEnd, "the image area"},
        {layout::kBitmapsBase, layout::kBitmapsEnd, "the bitmaps"},
        {layout::kSamplesBase, layout::kSamplesEnd, "the preset samples"},
        {layout::kStacksBase, layout::kSdramEnd, "the stacks and the vector table"},
    };
    for (const Area &a : kTaken)
        if (overlaps(begin, end, a.base, a.limit))
            return std::string(a.name);
    return std::nullopt;
}

} // namespace

const char *interrupt_source_name(unsigned source) {
    return s3cev40::source_name(source);
}

void Monitor::load(const ElfImage &image) {
    // Memory the image reserves in no segment (recording buffers): nothing to load, but it
    // must be free SDRAM, clear of everything placed there before start.
    for (const auto &s : image.sections()) {
        // Sections inside the image area or the internal SRAM are left to the segment checks
        // below. This pass runs before the first write, so a clash found here throws with guest
        // memory untouched.
        const bool outside_image =
            !inside(s.address, s.address + s.size, layout::kImageBase, layout::kHeapEnd) &&
            !inside(s.address, s.address + s.size, layout::kSramBase,
                    layout::kSramBase + layout::kSramSize);
        if (s.alloc && s.writable && s.size > 0 && outside_image)
            if (const auto clash = reservation_clash(s.address, uint64_t(s.address) + s.size))
                throw ImageError(image.path() + ": section " + s.name + " at " + hex32(s.address) +
                                 ".." + hex32(uint32_t(s.address + s.size - 1)) + " overlaps " +
                                 *clash);
    }
    for (const auto &seg : image.segments()) {
        const uint32_t begin = seg.address;
        const uint64_t end64 = uint64_t(begin) + seg.bytes.size();
        // The truncated end is used only beside a test of end64. A segment at 0xFFFFFFF0 of 0x20
        // bytes has end 0x10 but end64 0x100000010, which fails both limits.
        const uint32_t end = uint32_t(end64);
        // Memory the image reserves without contents (recording buffers): nothing to load,
        // but it must be free SDRAM, clear of everything placed there before start.
        if (seg.stored == 0 && seg.writable) {
            if (const auto clash = reservation_clash(begin, end64))
                throw ImageError(image.path() + ": reserved memory at " + hex32(begin) + ".." +
                                 hex32(uint32_t(end64 - 1)) + " overlaps " + *clash);
            continue;
        }
        const bool in_sdram =
            end64 <= layout::kHeapEnd && inside(begin, end, layout::kImageBase, layout::kHeapEnd);
        const bool in_sram =
            end64 <= layout::kSramBase + layout::kSramSize &&
            inside(begin, end, layout::kSramBase, layout::kSramBase + layout::kSramSize);
        if (!in_sdram && !in_sram)
            throw ImageError(image.path() + ": segment at " + hex32(begin) +
                             " lies outside the image area (" + hex32(layout::kImageBase) + ".." +
                             hex32(layout::kHeapEnd - 1) + ") and the internal SRAM");
        // The host-side write ignores page permissions, so code can be placed in pages the CPU
        // itself may not write.
        memory_.write(begin, seg.bytes.data(), uint32_t(seg.bytes.size()));
    }
}

void Monitor::install_rom() {
    // The offset field 0xFFFFFE is -2 words; the PC reads 8 bytes ahead in ARM state, so the
    // branch lands on itself.
    const uint32_t branch_to_self = 0xEAFFFFFE; // b .
    memory_.write(layout::kReturnTrap, &branch_to_self, 4);
    memory_.write(layout::kIdleLoop, &branch_to_self, 4);
}

void Monitor::start(uint32_t entry) {
    paint_stacks(memory_); // for the high-water marks
    for (const auto &stack : kStacks) {
        // SP is banked by mode, so the mode has to be selected before SP is set; in the other
        // order the value would land in the previous mode's register.
        cpu_.set_cpsr(stack.mode | Cpu::kIrqDisable | Cpu::kFiqDisable);
        cpu_.set_reg(UC_ARM_REG_SP, stack.top);
    }
    // The loop leaves the CPU in the last mode of kStacks. LR is banked too, so the switch to SVC
    // must come before LR is set.
    cpu_.set_cpsr(Cpu::kModeSvc | Cpu::kIrqDisable | Cpu::kFiqDisable);
    cpu_.set_reg(UC_ARM_REG_LR, layout::kReturnTrap);
    cpu_.set_pc(entry);
}

std::optional<std::string> Monitor::enter(Entry entry, uint32_t pc, uint32_t vector_slot) {
    const uint32_t handler = memory_.read32(vector_slot);
    const bool code =
        (handler >= memory_.policy().code.begin && handler < memory_.policy().code.end) ||
        (handler >= layout::kSramBase && handler < layout::kSramBase + layout::kSramSize);
    // Exceptions are entered in ARM state, so the handler must be word-aligned; an address with
    // the Thumb bit set is refused. Returning here leaves the CPU's registers as they were, since
    // enter_exception has not run yet.
    if (!code || (handler & 3))
        return slot_name(vector_slot) + " holds " + hex32(handler) + ", which is not firmware code";
    enter_exception(cpu_, entry, pc, handler);
    return std::nullopt;
}

std::string Monitor::slot_name(uint32_t vector_slot) {
    static const char *const kExceptionNames[8] = {"RESET",  "UNDEF",      "SWI", "PABORT",
                                                   "DABORT", "(reserved)", "IRQ", "FIQ"};
    // The subtraction is unsigned: a slot below the table becomes a huge offset, fails both range
    // tests and is printed as a plain address. Within the table, offset 0x18 is entry 6,
    // "pISR_IRQ", and offset 0x24 is interrupt source 1.
    const uint32_t offset = vector_slot - layout::kVectorTable;
    if (offset < 0x20)
        return std::string("pISR_") + kExceptionNames[offset / 4];
    if ((offset - 0x20) / 4 < chip::kSources)
        return std::string("pISR_") + s3cev40::source_name((offset - 0x20) / 4);
    return hex32(vector_slot);
}

} // namespace vorn
