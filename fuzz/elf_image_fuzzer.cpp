// Any bytes as the firmware image: ElfImage reads them and the monitor loads them onto the
// board's memories as the board does. Either the image loads, or ImageError says why in one line.
#include <cstdint>
#include <string>

#include "board/core/cpu.h"
#include "board/core/elf_image.h"
#include "board/core/guest_log.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"
#include "board/core/monitor.h"
#include "board/core/scheduler.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "elf_image";

// The board's own memory policy for the firmware: code up to its data page, then data,
// heap, stacks; the rest of SDRAM read-only.
vorn::MemoryPolicy firmware_policy() {
    using namespace vorn::layout;
    vorn::MemoryPolicy policy;
    policy.code = {kImageBase, kImageBase + 0x5800, "firmware code and constants"};
    policy.writable.push_back({kImageBase + 0x5800, kHeapEnd, "firmware data and heap"});
    policy.writable.push_back({kStacksBase, kSdramEnd, "stacks and vector table"});
    return policy;
}

// What a loaded image must satisfy: every segment within the 32-bit space and holding no
// more than its file bytes as contents.
void check_loaded(const vorn::ElfImage &image) {
    for (const auto &seg : image.segments()) {
        if (uint64_t(seg.address) + seg.bytes.size() > (1ull << 32))
            vorn::fuzz::finding(kTarget, "a segment past the end of the address space");
        if (seg.stored > seg.bytes.size())
            vorn::fuzz::finding(kTarget, "a segment storing more bytes than it holds");
    }
    // Lookups the board makes on every image.
    image.find("main");
    image.section(".text");
    image.function_at(image.entry());
}

// The memories the monitor loads into. One for every input: a fresh CPU engine costs more
// than the rest of an input, and the load depends on nothing the memories hold.
struct LoadTarget {
    vorn::Scheduler scheduler;
    vorn::GuestLog log;
    vorn::Cpu cpu{scheduler};
    vorn::MemoryMap memory{cpu.engine(), log};
    vorn::Monitor monitor{cpu, memory};
    LoadTarget() {
        memory.map_memories(firmware_policy());
        monitor.install_rom();
    }
};

LoadTarget &board() {
    static LoadTarget *target = new LoadTarget; // never destroyed: the engine outlives the run
    return *target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vorn::fuzz::InputFile file("image.elf");
    const std::string &path = file.write(data, size);
    try {
        const vorn::ElfImage image = vorn::ElfImage::load(path);
        check_loaded(image);
        board().monitor.load(image);
    } catch (const vorn::ImageError &e) {
        vorn::fuzz::expect_one_line(e.what(), kTarget);
    }
    return 0;
}
