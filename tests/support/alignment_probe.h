// Whether a test's board checks alignment as checked_board.h sets it: an unaligned word load
// run on it must stop it with the check's fault. (What the check reports, and its other
// settings: AlignmentCheckTest.)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/core/memory_layout.h"
#include "support/host_call.h"

namespace vorn::testing {

// `ldr r0, [r0]; bx lr`, in internal SRAM above what the image uses, called on a word one
// byte past a word boundary: the image's first instruction.
inline constexpr uint32_t kAlignmentProbeCode = layout::kSramBase + 0x1F00;
inline constexpr uint32_t kAlignmentProbeAddress = layout::kImageBase + 1;

inline void expect_alignment_fault(Board &board) {
    constexpr uint32_t kLdrR0 = 0xE5900000, kBxLr = 0xE12FFF1E;
    board.memory().write32(kAlignmentProbeCode, kLdrR0);
    board.memory().write32(kAlignmentProbeCode + 4, kBxLr);
    try {
        call_address(board, kAlignmentProbeCode, {kAlignmentProbeAddress});
    } catch (const std::runtime_error &) { // the call ends with the fault
    }
    ASSERT_TRUE(board.fault()) << "an unaligned load ran unchecked";
    char read[48];
    std::snprintf(read, sizeof read, "unaligned 4-byte read of 0x%08x", kAlignmentProbeAddress);
    EXPECT_NE(board.fault()->message.find(read), std::string::npos) << board.fault()->message;
    EXPECT_EQ(board.fault()->pc, kAlignmentProbeCode);
    EXPECT_EQ(board.fault()->address, kAlignmentProbeAddress);
}

// A fixture whose board the probe faults on purpose: its check of no fault at the end is
// left out.
template <class Fixture> class AlignmentProbed : public Fixture {
  protected:
    void TearDown() override {}
};

} // namespace vorn::testing
