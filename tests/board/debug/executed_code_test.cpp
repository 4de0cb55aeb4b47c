// The bitmap of instructions run, fed blocks directly: exactly the words of each block in the
// image are marked, whatever 64-bit words of the bitmap they span; blocks outside the image
// mark nothing; an observer attached before goes on being told, and is back when it detaches.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/debug/executed_code.h"

namespace vorn {
namespace {

struct Recorded : BlockObserver {
    void entered(uint32_t address, uint32_t size) override { blocks.emplace_back(address, size); }
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
};

TEST(ExecutedCodeTest, MarksExactlyTheWordsOfEachBlockInTheImage) {
    Board board({VORN_ELF, false, false, false});
    const ElfSection *text = board.image().section(".text");
    const ElfSection *sptext = board.image().section(".sptext");
    ASSERT_TRUE(text && sptext);
    ExecutedCode code(board.image());
    std::set<uint32_t> expected;
    auto block = [&](uint32_t address, uint32_t size) {
        code.entered(address, size);
        for (const ElfSection *s : {text, sptext})
            for (uint32_t a = address; a < address + size; a += 4)
                if (a >= s->address && a < s->address + s->size)
                    expected.insert(a);
    };
    const uint32_t end = text->address + text->size;
    block(text->address, 4);                // the first word
    block(text->address + 60 * 4, 8 * 4);   // across the bitmap's first 64-bit word
    block(text->address + 128 * 4, 64 * 4); // a whole word of the bitmap
    block(end - 8, 16);                     // past the section's end
    block(sptext->address + 4, 12);
    block(layout::kIdleLoop, 4);  // the monitor's ROM
    block(text->address - 16, 8); // below the image
    std::mt19937 rng(17);
    std::uniform_int_distribution<uint32_t> word(0, text->size / 4 - 1), length(1, 100);
    for (int i = 0; i < 200; ++i)
        block(text->address + 4 * word(rng), 4 * length(rng));

    for (const ElfSection *s : {text, sptext})
        for (uint32_t a = s->address; a < s->address + s->size; a += 4)
            ASSERT_EQ(code.ran(a), expected.count(a) != 0) << std::hex << a;
    EXPECT_FALSE(code.ran(layout::kIdleLoop));
    EXPECT_FALSE(code.in_image(text->address - 4));
    EXPECT_EQ(code.instructions_run(), expected.size());
    for (const auto &[begin, finish] :
         {std::pair{end - 8, end}, std::pair{text->address + 4, text->address + 60 * 4},
          std::pair{text->address + 100, text->address + 104}}) {
        const auto first = expected.lower_bound(begin);
        EXPECT_EQ(code.any_ran(begin, finish), first != expected.end() && *first < finish)
            << std::hex << begin;
    }
}

TEST(ExecutedCodeTest, ObserversChainAndComeOffInTurn) {
    Board board({VORN_ELF, false, false, false});
    Recorded first;
    board.cpu().set_block_observer(&first);
    {
        ExecutedCode code(board.image());
        code.attach(board.cpu());
        EXPECT_EQ(board.cpu().block_observer(), &code);
        ASSERT_EQ(board.run_for(0.01), RunResult::Completed);
        EXPECT_GT(code.instructions_run(), 0u);
        ASSERT_FALSE(first.blocks.empty());
        for (const auto &[address, size] : first.blocks)
            EXPECT_TRUE(!code.in_image(address) ||
                        (code.ran(address) && code.ran(address + size - 4)))
                << std::hex << address;
    }
    EXPECT_EQ(board.cpu().block_observer(), &first);
    board.cpu().set_block_observer(nullptr);
}

TEST(ExecutedCodeTest, MergesRunsOfTheSameImageOnly) {
    Board board({VORN_ELF, false, false, false});
    const uint32_t base = board.image().section(".text")->address;
    ExecutedCode a(board.image()), b(board.image());
    a.entered(base, 8);
    b.entered(base + 16, 4);
    ASSERT_TRUE(a.merge(b));
    EXPECT_TRUE(a.ran(base) && a.ran(base + 4) && a.ran(base + 16));
    EXPECT_FALSE(a.ran(base + 8));
    EXPECT_EQ(a.instructions_run(), 3u);
}

} // namespace
} // namespace vorn
