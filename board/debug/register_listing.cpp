/*
 * Answers monitor commands about the chip's blocks with plain text. register_monitor() trims the
 * command and picks the list of blocks, one block's registers or the help. What can be shown of a
 * block depends on the dynamic type of its model: only a RegisterBank has registers to list, and
 * each of them becomes a line through register_line(). Both listings sort pointers, so the tables
 * they are given keep their own order.
 */
#include "board/debug/register_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board/core/hex_text.h"
#include "board/chip/unmodelled_block.h"
#include "board/core/registers.h"

namespace vorn {

namespace {

constexpr char kHelp[] = "monitor regs          the register blocks\n"
                         "monitor regs BLOCK    a block's registers and fields, e.g. regs UART0\n";

// The result is a view into the caller's text and lives no longer than that text; blanks alone
// give an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Small fields in decimal, as the manual's tables give their codes; wider ones in hex.
std::string field_value(uint32_t v, unsigned width) {
    // Three bits hold at most 7, where decimal and hex digits agree; a 4-bit field holding 10 is
    // printed as 0xa.
    if (width <= 3)
        return std::to_string(v);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

std::string register_line(uint32_t base, const Register &r) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-10s %s ", r.name(), hex32(base + r.offset()).c_str());
    std::string line = head;
    // A write-only register is not peeked, and its line ends here without its fields.
    if (r.is_write_only())
        return line + "write-only\n";
    // One peek serves the whole line, so the fields agree with the value printed before them.
    const uint32_t value = r.peek();
    line += "= " + hex32(value);
    for (const Register::FieldInfo &f : r.fields()) {
        line += "  " + f.name + "=";
        line += f.access == Access::WriteOnly
                    ? std::string("write-only")
                    : field_value(Field(f.bits).of(value), f.bits.width());
    }
    return line + "\n";
}

// What a block holds, for its line in the list.
std::string block_contents(const BlockRow &b) {
    // The casts give null for a null model too, which then falls through to the last answer.
    if (const auto *bank = dynamic_cast<const RegisterBank *>(b.model)) {
        const size_t n = bank->registers().size();
        return std::to_string(n) + (n == 1 ? " register" : " registers");
    }
    if (dynamic_cast<const UnmodelledBlock *>(b.model))
        return "not modelled: reads give what was written";
    return "a board device: no register list";
}

} // namespace

// In address order, as the data sheet's map has them.
std::string register_blocks_text(const std::vector<BlockRow> &blocks) {
    std::vector<const BlockRow *> sorted;
    for (const BlockRow &b : blocks)
        sorted.push_back(&b);
    std::sort(sorted.begin(), sorted.end(),
              [](const BlockRow *a, const BlockRow *b) { return a->base < b->base; });
    std::string text;
    for (const BlockRow *row : sorted) {
        const BlockRow &b = *row;
        char line[128];
        const std::string what = block_contents(b);
        std::snprintf(line, sizeof line, "%-22s %s  %s\n", b.name, hex32(b.base).c_str(),
                      what.c_str());
        text += line;
    }
    return text;
}

std::optional<std::string> register_block_text(const std::vector<BlockRow> &blocks,
                                               std::string_view name) {
    // The first block with a matching name is the one shown. A block without registers still gets
    // a text, so null tells the caller that the name itself is unknown.
    for (const BlockRow &b : blocks) {
        if (!same_name(b.name, name))
            continue;
        const auto *bank = dynamic_cast<const RegisterBank *>(b.model);
        std::string text = std::string(b.name) + " at " + hex32(b.base);
        if (!bank)
            return text + ": no register list; x/x reads it as the CPU would, without effects\n";
        text += ":\n";
        std::vector<const Register *> sorted;
        for (const Register &r : bank->registers())
            sorted.push_back(&r);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Register *x, const Register *y) { return x->offset() < y->offset(); });
        for (const Register *r : sorted)
            text += register_line(b.base, *r);
        return text;
    }
    return std::nullopt;
}

std::string register_monitor(const std::vector<BlockRow> &blocks, std::string_view command) {
    command = trimmed(command);
    if (command == "regs")
        return register_blocks_text(blocks);
    // A blank must follow the word, so "regsUART0" is an unknown command. substr(5) drops "regs"
    // and that blank, and the second trim any further ones: "regs   uart0" leaves "uart0". The
    // name can't be empty here, as the first trim has already turned "regs " into "regs".
    if (command.starts_with("regs ") || command.starts_with("regs\t")) {
        const std::string_view name = trimmed(command.substr(5));
        if (std::optional<std::string> text = register_block_text(blocks, name))
            return *text;
        return "no block named \"" + std::string(name) + "\"; monitor regs lists them\n";
    }
    // A command of nothing but blanks is empty by now and gets the help without a complaint.
    if (command == "help" || command.empty())
        return kHelp;
    return "unknown monitor command \"" + std::string(command) + "\"\n" + kHelp;
}

} // namespace vorn
