/*
 * Turns signal changes into the text of a value change dump. declare() numbers the variables, and
 * those numbers index vars_ and the values given to dump_all(). The header goes straight to stdio,
 * while stamps and changes gather in out_ and follow in large blocks, so the first dump_all() has
 * to come before any change(). Write failures are only noted along the way, and close() throws the
 * first one.
 */
#include "board/trace/vcd_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorn {

namespace {

// Identifiers from the printable range '!'..'~', shortest first.
std::string identifier(unsigned n) {
    std::string id;
    // Base 94, lowest digit first: 0 gives "!", 93 gives "~" and 94 gives "!" followed by a double
    // quote. Testing at the end gives 0 its one character.
    do {
        id += char('!' + n % 94);
        n /= 94;
    } while (n);
    return id;
}

const char *type_name(VcdWriter::Kind kind) {
    switch (kind) {
    case VcdWriter::Kind::Wire:
        return "wire";
    case VcdWriter::Kind::Number:
        return "real";
    case VcdWriter::Kind::Event:
        return "event";
    }
    return "wire";
}

} // namespace

VcdWriter::VcdWriter(const std::string &path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (!file_)
        throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
    // value() tests the size after appending, so the text runs a little past kFlushAt; the slack
    // spares a reallocation there.
    out_.reserve(kFlushAt + 256);
}

VcdWriter::~VcdWriter() {
    if (file_)
        std::fclose(file_);
}

unsigned VcdWriter::declare(const std::string &scope, const std::string &name, Kind kind) {
    const unsigned n = unsigned(vars_.size());
    vars_.push_back({scope, name, identifier(n), kind});
    return n;
}

void VcdWriter::header() {
    std::fputs("$version vorn $end\n$timescale 1ns $end\n", file_);
    std::string scope;
    for (const Var &var : vars_) {
        // Only the previous variable's scope is compared, so a scope returned to later is opened a
        // second time.
        if (var.scope != scope) {
            if (!scope.empty())
                std::fputs("$upscope $end\n", file_);
            scope = var.scope;
            std::fprintf(file_, "$scope module %s $end\n", scope.c_str());
        }
        std::fprintf(file_, "$var %s %u %s %s $end\n", type_name(var.kind),
                     var.kind == Kind::Number ? 64u : 1u, var.id.c_str(), var.name.c_str());
    }
    if (!scope.empty())
        std::fputs("$upscope $end\n", file_);
    std::fputs("$enddefinitions $end\n", file_);
    header_written_ = true;
}

namespace {

// The decimal digits of n, ended by `end`; millions of these a second, so not printf.
void put_number(std::string &out, uint64_t n, char end) {
    // Filled from the back: at most 20 digits for 64 bits, plus `end`.
    char digits[24];
    char *p = digits + sizeof digits;
    *--p = end;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n);
    out.append(p, size_t(digits + sizeof digits - p));
}

void put_line(std::string &out, char first, const std::string &id) {
    out += first;
    out += id;
    out += '\n';
}

} // namespace

void VcdWriter::stamp(uint64_t ns) {
    // Time never runs backwards in the dump: after 500, a change at 480 counts as 500 and needs no
    // new stamp.
    if (ns < last_ns_)
        ns = last_ns_;
    // last_ns_ starts at 0, so stamped_ is what lets a first stamp at 0 through.
    if (stamped_ && ns == last_ns_)
        return;
    out_ += '#';
    put_number(out_, ns, '\n');
    last_ns_ = ns;
    stamped_ = true;
}

void VcdWriter::value(const Var &var, uint32_t v) {
    switch (var.kind) {
    case Kind::Wire:
        put_line(out_, v ? '1' : '0', var.id);
        break;
    case Kind::Event:
        // An event has no level to return to, so a zero writes nothing.
        if (v)
            put_line(out_, '1', var.id);
        break;
    case Kind::Number:
        out_ += 'r';
        put_number(out_, v, ' ');
        out_ += var.id;
        out_ += '\n';
        break;
    }
    if (out_.size() >= kFlushAt)
        flush();
}

void VcdWriter::flush() {
    check(std::fwrite(out_.data(), 1, out_.size(), file_) == out_.size());
    // Cleared even after a failed write, so a full disk cannot make the buffer grow.
    out_.clear();
}

void VcdWriter::sync() {
    if (!header_written_ || !file_)
        return;
    flush();
    check(std::fflush(file_) == 0);
}

// The first failure is kept, with the reason the system gave.
void VcdWriter::check(bool written) {
    if (written || !failure_.empty())
        return;
    failure_ = path_ + ": cannot write: " + std::strerror(errno);
}

void VcdWriter::put(const char *text) {
    out_ += text;
}

// A real has no unknown value: it keeps its last one through the pause.
void VcdWriter::unknown(const Var &var) {
    if (var.kind == Kind::Wire)
        put_line(out_, 'x', var.id);
}

void VcdWriter::change(uint64_t ns, unsigned var, uint32_t v) {
    stamp(ns);
    value(vars_[var], v);
}

void VcdWriter::dump_all(uint64_t ns, const std::vector<uint32_t> &values, bool first) {
    if (!header_written_)
        header();
    stamp(ns);
    put(first ? "$dumpvars\n" : "$dumpon\n");
    // `values` needs an entry up to the last variable that is not an event; events hold no value
    // to restore.
    for (size_t n = 0; n < vars_.size(); ++n)
        if (vars_[n].kind != Kind::Event)
            value(vars_[n], values[n]);
    put("$end\n");
}

void VcdWriter::pause(uint64_t ns) {
    stamp(ns);
    put("$dumpoff\n");
    for (const Var &var : vars_)
        unknown(var);
    put("$end\n");
}

void VcdWriter::close(uint64_t ns) {
    if (!header_written_)
        header();
    stamp(ns);
    flush();
    check(std::fflush(file_) == 0);
    check(std::fclose(file_) == 0);
    // Cleared before the throw, so that the destructor does not close the file again and a later
    // sync() does nothing.
    file_ = nullptr;
    if (!failure_.empty())
        throw std::runtime_error(failure_);
}

} // namespace vorn
