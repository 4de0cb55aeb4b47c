// The execution alone, without the chip: the CPU parked in the monitor's idle loop, an
// interrupt controller reduced to its request lines, and events standing in for the blocks
// that enter idle mode, raise a request or ask for the watchdog's reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/core/execution.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"

namespace vorn {
namespace {

// Drives the execution on a CPU with its memory and monitor, while scheduled events change its
// state at chosen cycles. An action passed to `at` fires during a run and enters idle mode,
// requests a reset or raises an IRQ through RequestLines. Listeners record the scheduler's cycle
// at each wake-up and reset, so the tests can compare when something happened as well as whether
// it did. The fixture installs the monitor's code and sets the CPU's mode and PC before a test
// starts a run.
struct RequestLines final : InterruptRequests {
    bool irq = false;
    int irq_source = 5;
    bool irq_asserted() const override { return irq; }
    bool fiq_asserted() const override { return false; }
    // Acknowledging drops the line, so one raise_irq stands for one request. The returned number
    // is what the interrupt_entries listener is expected to hear.
    int acknowledge_irq() override {
        irq = false;
        return irq_source;
    }
    int acknowledge_fiq() override { return -1; }
    bool vectored() const override { return false; }
};

constexpr uint32_t kHandler = layout::kImageBase; // `b .`, in the code region
constexpr uint32_t kBranchToSelf = 0xEAFFFFFE;
constexpr uint32_t kUndefined = 0xE7F000F0;

class ExecutionTest : public ::testing::Test {
  protected:
    ExecutionTest()
        : cpu(scheduler), memory(cpu.engine(), log), monitor(cpu, memory),
          execution(cpu, scheduler, clock, monitor, log, lines,
                    [](uint32_t address) { return "place " + std::to_string(address); }) {
        memory.map_memories({{layout::kImageBase, layout::kImageBase + 0x1000, "code"}, {}});
        cpu.add_code_memory(layout::kRomBase, layout::kRomSize,
                            memory.host(layout::kRomBase, layout::kRomSize));
        cpu.add_code_memory(layout::kSdramBase, layout::kSdramSize,
                            memory.host(layout::kSdramBase, layout::kSdramSize));
        monitor.install_rom();
        memory.write32(kHandler, kBranchToSelf);
        cpu.set_cpsr(Cpu::kModeSvc | Cpu::kFiqDisable); // IRQ enabled
        cpu.set_pc(layout::kIdleLoop);
        execution.wake.listen([this](bool) { woken_at.push_back(scheduler.now()); });
        // Plays the chip's part in a reset: it notes the cycle and sends the CPU back to the idle
        // loop, so the run can go on from a known place.
        execution.chip_reset.listen([this](bool) {
            reset_at.push_back(scheduler.now());
            cpu.set_pc(layout::kIdleLoop);
        });
    }

    // What a block does at a cycle, from inside the CPU's run as the chip's events do.
    Event &at(uint64_t cycle, std::function<void()> action) {
        // Held by pointer so that each Event keeps its address when the vector grows; the
        // scheduler was handed a reference to it.
        events.emplace_back(
            std::make_unique<Event>("test", [action = std::move(action)](uint64_t) { action(); }));
        scheduler.schedule_at(*events.back(), cycle);
        return *events.back();
    }
    // Sets both sides of a request: the line the execution can query and acknowledge, and the
    // CPU's own IRQ input.
    void raise_irq() {
        lines.irq = true;
        cpu.irq.set(true);
    }

    // The order is one of dependence: the constructor builds each object from those declared above
    // it. The events come after the scheduler, so they are destroyed while it still exists.
    Scheduler scheduler;
    Clock clock;
    GuestLog log;
    Cpu cpu;
    MemoryMap memory;
    Monitor monitor;
    RequestLines lines;
    Execution execution;
    std::vector<std::unique_ptr<Event>> events;
    std::vector<uint64_t> woken_at, reset_at;
};

TEST_F(ExecutionTest, IdleModeLastsToTheRunsLimitWithoutARequest) {
    at(1000, [this] { execution.enter_idle(); });
    // An event that raises no request must not end idle mode.
    at(3000, [] {});
    EXPECT_EQ(execution.run(20000, 0), RunResult::Completed);
    EXPECT_TRUE(execution.idle());
    EXPECT_EQ(scheduler.now(), 20000u);
    EXPECT_TRUE(woken_at.empty());
    // The next run goes on waiting, the CPU still stopped.
    const uint64_t instructions = cpu.instructions();
    // Counts from the present cycle: 20000 + 5000 = 25000. The unchanged instruction count shows
    // that time passed without the CPU running.
    EXPECT_EQ(execution.run_cycles(5000), RunResult::Completed);
    EXPECT_EQ(scheduler.now(), 25000u);
    EXPECT_EQ(cpu.instructions(), instructions);
}

TEST_F(ExecutionTest, ARequestWakesTheChipAtItsEventAndItsHandlerIsEntered) {
    // Entry takes the handler's address from this slot, so it must be filled before the request
    // arrives.
    memory.write32(layout::kVectorSlotIrq, kHandler);
    // A start value that neither the source, 5, nor the -1 for no source can be mistaken for.
    int entered_source = -2;
    execution.interrupt_entries.listen([&](int source) { entered_source = source; });
    at(1000, [this] { execution.enter_idle(); });
    at(7000, [this] { raise_irq(); });
    EXPECT_EQ(execution.run(20000, 0), RunResult::Completed);
    EXPECT_FALSE(execution.idle());
    // The wake-up falls on the event's own cycle, not at the end of the run, after 6000 cycles of
    // idling.
    EXPECT_EQ(woken_at, std::vector<uint64_t>{7000});
    EXPECT_EQ(execution.interrupts_taken(), 1u);
    EXPECT_EQ(entered_source, lines.irq_source);
    ASSERT_TRUE(execution.last_entry().has_value());
    EXPECT_EQ(execution.last_entry()->slot, layout::kVectorSlotIrq);
    EXPECT_EQ(cpu.cpsr() & Cpu::kModeMask, Cpu::kModeIrq);
    EXPECT_EQ(cpu.pc(), kHandler);
    EXPECT_EQ(scheduler.now(), 20000u);
}

TEST_F(ExecutionTest, TheWatchdogsResetIsMadeBetweenRunsOfTheCpuAndEndsIdleMode) {
    // The first reset finds the CPU running, the second, at 6000, finds it in idle mode since
    // 3000. Both must be made at the cycle they were asked for.
    at(1000, [this] { execution.request_reset(); });
    at(3000, [this] { execution.enter_idle(); });
    at(6000, [this] { execution.request_reset(); });
    EXPECT_EQ(execution.run(10000, 0), RunResult::Completed);
    EXPECT_EQ(reset_at, (std::vector<uint64_t>{1000, 6000}));
    EXPECT_FALSE(execution.idle()); // the CPU runs from the reset on
    EXPECT_TRUE(woken_at.empty());  // a reset is no wake-up by a request
    EXPECT_EQ(scheduler.now(), 10000u);
}

TEST_F(ExecutionTest, TheFirstFaultIsKeptAndNoRunOrStepGoesOnAfterIt) {
    memory.write32(kHandler, kUndefined); // the undefined slot holds no handler
    cpu.set_pc(kHandler);
    EXPECT_EQ(execution.run(10000, 0), RunResult::Faulted);
    ASSERT_TRUE(execution.fault().has_value());
    const std::string first = execution.fault()->message;
    // Only the start is compared; what follows "not taken: " is the reason for refusing the entry.
    // The place comes from the callback given to the execution in the fixture.
    const std::string expected_start =
        "undefined instruction at place " + std::to_string(kHandler) + "; not taken: ";
    EXPECT_EQ(first.substr(0, expected_start.size()), expected_start) << first;
    EXPECT_EQ(execution.fault()->pc, kHandler);
    execution.set_fault("a later fault", 0, 0);
    EXPECT_EQ(execution.fault()->message, first);
    // After a fault, run_cycles and step must return at once, leaving the clock where the fault
    // left it.
    const uint64_t now = scheduler.now();
    EXPECT_EQ(execution.run_cycles(1000), RunResult::Faulted);
    EXPECT_EQ(execution.step(), RunResult::Faulted);
    EXPECT_EQ(scheduler.now(), now);
}

} // namespace
} // namespace vorn
