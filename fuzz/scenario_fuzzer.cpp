// Any text as a scenario file: the parser either gives a scenario, or throws with one line
// naming the problem.
#include <cstdint>
#include <exception>
#include <string_view>

#include "support/fuzz_input.h"
#include "tools/vorn/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        const auto scenario = vorn::parse_scenario(text, "fuzz.scenario");
        (void)scenario;
    } catch (const std::exception &e) {
        vorn::fuzz::expect_one_line(e.what(), "scenario");
    }
    return 0;
}
