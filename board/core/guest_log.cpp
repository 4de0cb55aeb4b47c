#include "board/core/guest_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vorn {

namespace {

// A message and where it comes from, as one key.
template <typename... Words> std::string site_key(const std::string &message, Words... words) {
    std::string key = message;
    key += '\0';
    (key.append(reinterpret_cast<const char *>(&words), sizeof words), ...);
    return key;
}

// A report's text with the values it names left out, its site kept.
std::string text_shape(const std::string &text) {
    size_t site = text.rfind("; at ");
    if (site == std::string::npos)
        site = text.rfind("; in the code from ");
    const size_t end = site == std::string::npos ? text.size() : site;
    std::string out;
    for (size_t i = 0; i < end; ++i) {
        out += text[i];
        if (text[i] == '0' && i + 1 < end && text[i + 1] == 'x') {
            out += 'x';
            for (i += 2; i < end && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
            }
            --i;
        }
    }
    return out + text.substr(end);
}

} // namespace

std::string written_value(uint32_t value, unsigned size) {
    const unsigned digits = 2 * (size >= 4 ? 4 : size);
    if (digits < 8)
        value &= (1u << (4 * digits)) - 1;
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", int(digits), value);
    return text;
}

void GuestLog::once(const std::string &message, const std::string &detail) {
    keep(message, detail, here());
}

void GuestLog::once_at(uint32_t pc, const std::string &message, const std::string &detail) {
    keep(message, detail, ReportSite{pc, true});
}

bool GuestLog::First::operator==(const First &o) const {
    return owner == o.owner && kind == o.kind && site.has_value() == o.site.has_value() &&
           (!site || (site->address == o.site->address && site->exact == o.site->exact));
}

size_t GuestLog::FirstHash::operator()(const First &f) const {
    const uint64_t at = f.site ? uint64_t(f.site->address) << 1 | f.site->exact : ~0ull;
    return std::hash<const void *>()(f.owner) ^ std::hash<uint64_t>()(at * 64 + f.kind);
}

size_t GuestLog::AskedHash::operator()(const Asked &a) const {
    const uint64_t at = uint64_t(a.access.block) << 32 | (a.access.address ^ a.access.write);
    return std::hash<const void *>()(a.owner) ^ std::hash<uint64_t>()(at * 64 + a.kind);
}

bool GuestLog::first_here(const void *owner, unsigned kind) {
    const std::optional<AccessInBlock> access = sites_.access ? sites_.access() : std::nullopt;
    if (!access)
        return firsts_.insert(First{owner, kind, here()}).second;
    const Asked asked{owner, kind, *access};
    // A register made to report on every access asks from the same block again and again.
    if (last_asked_all_ && asked == last_asked_)
        return false;
    Found &found = asked_[asked];
    last_asked_ = asked;
    last_asked_all_ = found.all;
    if (found.all)
        return false;
    const std::optional<ReportSite> site = here();
    if (site && site->exact &&
        std::find(found.sites.begin(), found.sites.end(), site->address) == found.sites.end()) {
        found.sites.push_back(site->address);
        found.repeats = 0;
    } else {
        ++found.repeats;
    }
    // Without an instruction of its own, the report is the block's, whichever makes it. Where
    // several instructions may make it, the values they store tell them apart; one that has
    // not shown after many accesses from its block never will.
    constexpr unsigned kRepeatsForAll = 16;
    found.all = !site || !site->exact || !sites_.sites_in_block ||
                found.sites.size() >= sites_.sites_in_block(*access) ||
                found.repeats >= kRepeatsForAll;
    last_asked_all_ = found.all;
    return firsts_.insert(First{owner, kind, site}).second;
}

void GuestLog::keep(const std::string &message, const std::string &detail,
                    std::optional<ReportSite> site) {
    const std::string key =
        site ? site_key(message, site->address, site->exact) : site_key(message);
    if (!reported_.insert(key).second)
        return;
    Report report{message, detail, site};
    // A snapshot's messages were made before: the text tells them, the values written aside
    // (a repeat names the value of its own first time since the load).
    if (!loaded_.empty() && loaded_.count(text_shape(text(report))))
        return;
    unwritten_.push_back(std::move(report));
    if (echo_)
        std::fprintf(stderr, "board: %s\n", messages().back().c_str());
}

std::string GuestLog::text(const Report &report) const {
    std::string text = report.message + report.detail;
    if (!report.site)
        return text;
    text += report.site->exact ? "; at " : "; in the code from ";
    if (sites_.describe)
        return text + sites_.describe(report.site->address);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08x", report.site->address);
    return text + address;
}

const std::vector<std::string> &GuestLog::messages() const {
    for (const Report &report : unwritten_)
        messages_.push_back(text(report));
    unwritten_.clear();
    return messages_;
}

bool GuestLog::contains(const std::string &fragment) const {
    for (const auto &m : messages())
        if (m.find(fragment) != std::string::npos)
            return true;
    return false;
}

void GuestLog::save_state(StateWriter &out) const {
    out.u32(uint32_t(messages().size()));
    for (const std::string &m : messages_)
        out.text(m);
}

void GuestLog::load_state(StateReader &in) {
    std::vector<std::string> messages(in.count(4));
    for (std::string &m : messages)
        m = in.text();
    unwritten_.clear();
    messages_ = std::move(messages);
    loaded_.clear();
    for (const std::string &m : messages_)
        loaded_.insert(text_shape(m));
    firsts_.clear();
    asked_.clear();
    last_asked_all_ = false;
    reported_.clear();
}

} // namespace vorn
