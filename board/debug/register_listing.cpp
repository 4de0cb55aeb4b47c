#include "board/debug/register_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board/core/hex_text.h"
#include "board/core/registers.h"

namespace vorn {

namespace {

constexpr char kHelp[] = "monitor regs          the register blocks\n"
                         "monitor regs BLOCK    a block's registers and fields, e.g. regs UART0\n";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Small fields in decimal, as the manual's tables give their codes; wider ones in hex.
std::string field_value(uint32_t v, unsigned width) {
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
    if (r.is_write_only())
        return line + "write-only\n";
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

} // namespace

std::string register_blocks_text(const std::vector<BlockRow> &blocks) {
    std::string text;
    for (const BlockRow &b : blocks) {
        char line[96];
        const auto *bank = dynamic_cast<const RegisterBank *>(b.model);
        const std::string what = bank ? std::to_string(bank->registers().size()) + " registers"
                                      : std::string("no register list");
        std::snprintf(line, sizeof line, "%-22s %s  %s\n", b.name, hex32(b.base).c_str(),
                      what.c_str());
        text += line;
    }
    return text;
}

std::optional<std::string> register_block_text(const std::vector<BlockRow> &blocks,
                                               std::string_view name) {
    for (const BlockRow &b : blocks) {
        if (!same_name(b.name, name))
            continue;
        const auto *bank = dynamic_cast<const RegisterBank *>(b.model);
        std::string text = std::string(b.name) + " at " + hex32(b.base);
        if (!bank)
            return text + ": no register list; x/x reads it as the CPU would, without effects\n";
        text += ":\n";
        for (const Register &r : bank->registers())
            text += register_line(b.base, r);
        return text;
    }
    return std::nullopt;
}

std::string register_monitor(const std::vector<BlockRow> &blocks, std::string_view command) {
    command = trimmed(command);
    if (command == "regs")
        return register_blocks_text(blocks);
    if (command.starts_with("regs ") || command.starts_with("regs\t")) {
        const std::string_view name = trimmed(command.substr(5));
        if (std::optional<std::string> text = register_block_text(blocks, name))
            return *text;
        return "no block named \"" + std::string(name) + "\"; monitor regs lists them\n";
    }
    if (command == "help" || command.empty())
        return kHelp;
    return "unknown monitor command \"" + std::string(command) + "\"\n" + kHelp;
}

} // namespace vorn
