#include "board/trace/vcd_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorn {

namespace {

// Identifiers from the printable range '!'..'~', shortest first.
std::string identifier(unsigned n) {
    std::string id;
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

VcdWriter::VcdWriter(const std::string &path)
    : path_(path), file_(std::fopen(path.c_str(), "w")), buffer_(1 << 20) {
    if (!file_)
        throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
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

void VcdWriter::stamp(uint64_t ns) {
    if (ns < last_ns_)
        ns = last_ns_;
    if (stamped_ && ns == last_ns_)
        return;
    std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(ns));
    last_ns_ = ns;
    stamped_ = true;
}

void VcdWriter::value(const Var &var, uint32_t v) {
    switch (var.kind) {
    case Kind::Wire:
        std::fprintf(file_, "%c%s\n", v ? '1' : '0', var.id.c_str());
        return;
    case Kind::Event:
        if (v)
            std::fprintf(file_, "1%s\n", var.id.c_str());
        return;
    case Kind::Number:
        std::fprintf(file_, "r%u %s\n", unsigned(v), var.id.c_str());
        return;
    }
}

// A real has no unknown value: it keeps its last one through the pause.
void VcdWriter::unknown(const Var &var) {
    if (var.kind == Kind::Wire)
        std::fprintf(file_, "x%s\n", var.id.c_str());
}

void VcdWriter::change(uint64_t ns, unsigned var, uint32_t v) {
    stamp(ns);
    value(vars_[var], v);
}

void VcdWriter::dump_all(uint64_t ns, const std::vector<uint32_t> &values, bool first) {
    if (!header_written_)
        header();
    stamp(ns);
    std::fputs(first ? "$dumpvars\n" : "$dumpon\n", file_);
    for (size_t n = 0; n < vars_.size(); ++n)
        if (vars_[n].kind != Kind::Event)
            value(vars_[n], values[n]);
    std::fputs("$end\n", file_);
}

void VcdWriter::pause(uint64_t ns) {
    stamp(ns);
    std::fputs("$dumpoff\n", file_);
    for (const Var &var : vars_)
        unknown(var);
    std::fputs("$end\n", file_);
}

void VcdWriter::close(uint64_t ns) {
    if (!header_written_)
        header();
    stamp(ns);
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed || !closed)
        throw std::runtime_error(path_ + ": cannot write the trace");
}

} // namespace vorn
