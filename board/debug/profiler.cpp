/*
 * Books the CPU's cycles to the functions of the loaded image and times its interrupt handlers.
 * The constructor builds an address-sorted function table and hooks into the board; from then on
 * charged() adds each cost to the function holding the block, or to an unattributed total. An
 * interrupt entry pushes a record stamped with the running cycle total, and charged() pops it once
 * the CPU is back at the interrupted instruction in the interrupted mode. The getters and report()
 * work on sorted copies of these sums.
 */
#include "board/debug/profiler.h"

#include <algorithm>

namespace vorn {

Profiler::Profiler(Board &board) : board_(board) {
    std::vector<const ElfSymbol *> symbols;
    for (const ElfSymbol &s : board.image().symbols())
        if (s.function && s.size > 0)
            symbols.push_back(&s);
    // Stable, so of several symbols at one address the first in the image's order gives the
    // function its name and its end.
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const ElfSymbol *a, const ElfSymbol *b) { return a->value < b->value; });
    for (const ElfSymbol *s : symbols) {
        if (!functions_.empty() && functions_.back().address == s->value)
            continue; // an alias of the function before
        FunctionCost f;
        f.name = s->demangled.empty() ? s->name : s->demangled;
        f.address = s->value;
        functions_.push_back(f);
        ends_.push_back(s->value + s->size);
    }
    // -2 marks an empty slot, because -1 is itself a cached answer (no function there). Address 0
    // would otherwise match a fresh slot.
    cache_.fill({0, -2});
    board_.cpu().set_cycle_observer(this);
    entry_listener_ =
        board_.execution().interrupt_entries.listen([this](int) { on_interrupt_entry(); });
}

Profiler::~Profiler() {
    // Both hooks point back at this object, so they must come off before it goes, and the board
    // must still exist here.
    board_.cpu().set_cycle_observer(nullptr);
    board_.execution().interrupt_entries.forget(entry_listener_);
}

int Profiler::function_of(uint32_t address) {
    auto &slot = cache_[(address >> 2) % kCacheSize];
    if (slot.second != -2 && slot.first == address)
        return slot.second;
    // Finds the first function starting after the address; the one before it is the only
    // candidate, and its end decides. With functions at 0x100..0x120 and at 0x200, 0x130 picks the
    // first but lies past its end, so the result is -1.
    const auto it =
        std::upper_bound(functions_.begin(), functions_.end(), address,
                         [](uint32_t a, const FunctionCost &f) { return a < f.address; });
    int index = -1;
    if (it != functions_.begin()) {
        const size_t i = size_t(it - functions_.begin()) - 1;
        if (address < ends_[i])
            index = int(i);
    }
    slot = {address, index};
    return index;
}

void Profiler::on_interrupt_entry() {
    Cpu &cpu = board_.cpu();
    // The handler returns with `subs pc, lr, #4` to the interrupted instruction and mode.
    const uint32_t saved = cpu.reg(UC_ARM_REG_SPSR);
    if (open_.size() == 16) // entries that never returned (a reset in between): forget them
        open_.erase(open_.begin());
    open_.push_back({cpu.pc(), cpu.reg(UC_ARM_REG_LR) - 4, saved & Cpu::kModeMask, total_cycles_});
}

void Profiler::close_handler(const Open &open) {
    HandlerCost &h = handlers_[open.handler];
    // Includes the cycles of any handler nested inside this one. The clock rate is read at each
    // return: 480 cycles at 48 MHz add 10 us.
    const uint64_t cycles = total_cycles_ - open.entered_at;
    const double us = double(cycles) * 1e6 / double(board_.clock().mclk_hz());
    ++h.runs;
    h.total_cycles += cycles;
    h.total_us += us;
    h.worst_cycles = std::max(h.worst_cycles, cycles);
    h.worst_us = std::max(h.worst_us, us);
}

void Profiler::charged(uint32_t block, int32_t instructions, int64_t cycles) {
    // This block is the one returned to, so the handler is closed before the block's cycles join
    // the total. The mode is compared as well, since the handler may itself run code at that
    // address.
    if (instructions > 0 && !open_.empty() && block == open_.back().return_pc &&
        (board_.cpu().cpsr() & Cpu::kModeMask) == open_.back().mode) {
        close_handler(open_.back());
        open_.pop_back();
    }
    total_cycles_ += uint64_t(cycles);
    const int f = function_of(block);
    if (f < 0)
        unattributed_cycles_ += uint64_t(cycles);
    else {
        functions_[size_t(f)].cycles += uint64_t(cycles);
        // Widened with its sign: unsigned addition wraps, so a count of -3 takes 3 off the sum.
        functions_[size_t(f)].instructions += uint64_t(int64_t(instructions));
    }
    if (instructions > 0) {
        // A branch back to the first instruction from within the same function, be it a loop or
        // direct recursion, is not counted as a call.
        if (f >= 0 && block == functions_[size_t(f)].address && f != last_function_)
            ++functions_[size_t(f)].calls;
        last_function_ = f;
    }
}

std::vector<Profiler::FunctionCost> Profiler::functions() const {
    std::vector<FunctionCost> ran;
    for (const FunctionCost &f : functions_)
        if (f.cycles > 0)
            ran.push_back(f);
    std::stable_sort(ran.begin(), ran.end(), [](const FunctionCost &a, const FunctionCost &b) {
        return a.cycles > b.cycles;
    });
    return ran;
}

std::vector<Profiler::HandlerCost> Profiler::handlers() const {
    std::vector<HandlerCost> out;
    for (const auto &[address, cost] : handlers_) {
        HandlerCost h = cost;
        const ElfSymbol *fn = board_.image().function_at(address);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", address);
        h.name = fn ? fn->demangled : hex;
        out.push_back(h);
    }
    std::sort(out.begin(), out.end(), [](const HandlerCost &a, const HandlerCost &b) {
        return a.total_cycles > b.total_cycles;
    });
    return out;
}

std::optional<Profiler::HandlerCost> Profiler::handler(const std::string &name) const {
    // The list is sorted by total cycles, so of handlers sharing a name the costliest is returned.
    for (const HandlerCost &h : handlers())
        if (h.name == name)
            return h;
    return std::nullopt;
}

void Profiler::report(std::FILE *out, size_t top) const {
    // At least 1, so that an empty profile prints shares of 0% instead of dividing by zero.
    const double total = double(std::max<uint64_t>(total_cycles_, 1));
    std::fprintf(out, "profile: %llu cycles charged to the CPU, by function\n",
                 (unsigned long long)total_cycles_);
    std::fprintf(out, "  %14s %7s %10s  %s\n", "cycles", "share", "calls", "function");
    const std::vector<FunctionCost> ran = functions();
    for (size_t i = 0; i < ran.size() && i < top; ++i)
        std::fprintf(out, "  %14llu %6.2f%% %10llu  %s\n", (unsigned long long)ran[i].cycles,
                     100.0 * double(ran[i].cycles) / total, (unsigned long long)ran[i].calls,
                     ran[i].name.c_str());
    if (ran.size() > top) {
        // The functions cut off by `top` are summed into one row, so the rows still add up to the
        // total.
        uint64_t rest = 0;
        for (size_t i = top; i < ran.size(); ++i)
            rest += ran[i].cycles;
        std::fprintf(out, "  %14llu %6.2f%% %10s  (%zu more functions)\n", (unsigned long long)rest,
                     100.0 * double(rest) / total, "", ran.size() - top);
    }
    std::fprintf(out, "  %14llu %6.2f%% %10s  (outside every function: monitor, veneers)\n",
                 (unsigned long long)unattributed_cycles_,
                 100.0 * double(unattributed_cycles_) / total, "");
    const std::vector<HandlerCost> runs = handlers();
    if (!runs.empty())
        std::fprintf(out, "interrupt handlers, from the IRQ entry to the return:\n");
    for (const HandlerCost &h : runs)
        std::fprintf(out,
                     "  %s: %llu runs, mean %.1f cycles (%.2f us), worst %llu cycles (%.2f us)\n",
                     h.name.c_str(), (unsigned long long)h.runs, h.mean_cycles(), h.mean_us(),
                     (unsigned long long)h.worst_cycles, h.worst_us);
}

} // namespace vorn
