// A register block (or board device) the board does not model yet: it keeps the words written
// to it and reads them back, and logs the first access so that the gap is visible. Its outputs
// (the interrupt requests the chip's table gives it) are there, wired, and never raised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/core/signal.h"

namespace vorn {

class UnmodelledBlock : public MmioDevice {
  public:
    UnmodelledBlock(std::string name, GuestLog &log) : name_(std::move(name)), log_(log) {}

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    void reset() override { words_.clear(); }
    void save_state(StateWriter &out) const override;
    void load_state(StateReader &in) override;
    // Made when first asked for: "<name>.<output>".
    Line *output(std::string_view name) override;
    // The words written, by offset (an older snapshot's block that is modelled now).
    const std::unordered_map<uint32_t, uint32_t> &words() const { return words_; }

  private:
    std::string name_;
    GuestLog &log_;
    std::unordered_map<uint32_t, uint32_t> words_;
    std::vector<std::unique_ptr<Line>> outputs_;
};

} // namespace vorn
