// Any bytes as the image of `vorn run --image`: a whole board is built on it (the memory
// policy from its sections, the monitor's load, `main`). Either the board is ready to run, or
// the error names the file in one line. Slower per input than elf_image, which covers the
// reading itself.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "board/board.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "elf_board";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vorn::fuzz::InputFile file("image.elf");
    const std::string &path = file.write(data, size);
    try {
        vorn::Board board(vorn::BoardOptions{path});
    } catch (const std::exception &e) {
        vorn::fuzz::expect_one_line(e.what(), kTarget);
        if (!std::string_view(e.what()).starts_with(path))
            vorn::fuzz::finding(kTarget,
                                std::string("a rejection not naming the file: ") + e.what());
    }
    return 0;
}
