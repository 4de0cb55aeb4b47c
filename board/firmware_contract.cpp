/*
 * Compares an ELF image's symbols with a table of what the host reads and releases their addresses
 * only if all agree. mismatch judges one symbol and problem_with stops at the first that fails.
 * Check does this once, on construction, and keeps either the problem or the addresses for later
 * calls.
 */
#include "board/firmware_contract.h"

namespace vorn::contract {

namespace {

// The last column points to the member of Addresses to fill, so one table serves both the check
// and the look-up. The size of 0 given for functions is not compared.
constexpr Symbol kSymbols[] = {
    {"tracks", SymbolKind::Object, kTracks *kTrackRecordSize, &Addresses::tracks},
    {"ticks", SymbolKind::Object, 2, &Addresses::ticks},
    {"slot_number", SymbolKind::Object, 1, &Addresses::slot_number},
    {"flag", SymbolKind::Object, 1, &Addresses::flag},
    {"volume", SymbolKind::Object, 1, &Addresses::volume},
    {"font", SymbolKind::Object, kFontBytes, &Addresses::font},
    {"isr_timer0", SymbolKind::Function, 0, &Addresses::isr_timer0},
    {"keypad_wait_any_keyup", SymbolKind::Function, 0, &Addresses::keypad_wait_any_keyup},
    {"fatalerror", SymbolKind::Function, 0, &Addresses::fatalerror},
};

// Why the image's symbol is not what the host reads, or "" if it is.
std::string mismatch(const ElfImage &image, const Symbol &wanted) {
    const ElfSymbol *found = image.find(wanted.name);
    const std::string name = std::string("`") + wanted.name + "`";
    if (!found)
        return "has no " + name;
    const bool function = wanted.kind == SymbolKind::Function;
    if (found->function != function)
        return "has " + name + " as " + (found->function ? "code" : "data") + ", not as " +
               (function ? "code" : "data");
    if (!function && found->size != wanted.size)
        return "has " + name + " of " + std::to_string(found->size) +
               " bytes, where the host reads " + std::to_string(wanted.size);
    return "";
}

} // namespace

std::span<const Symbol> symbols() {
    return kSymbols;
}

std::optional<std::string> problem_with(const ElfImage &image) {
    for (const Symbol &s : kSymbols)
        if (std::string why = mismatch(image, s); !why.empty())
            return image.path() + " " + why;
    return std::nullopt;
}

Check::Check(const ElfImage &image) : problem_(problem_with(image)) {
    if (problem_)
        return;
    // find cannot come back empty here, because problem_with has already found every symbol in
    // this image.
    for (const Symbol &s : kSymbols)
        addresses_.*s.address = image.find(s.name)->value;
}

const std::string &Check::problem() const {
    // Static, so the reference returned stays valid after the call.
    static const std::string kNone;
    return problem_ ? *problem_ : kNone;
}

const Addresses &Check::require(std::string_view feature) const {
    if (problem_)
        throw ContractError(std::string(feature) + " needs Vorn's firmware: " + *problem_);
    return addresses_;
}

} // namespace vorn::contract
