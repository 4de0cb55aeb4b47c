// The board's second serial port through the vorn command: a program talking on UART1 has its
// lines printed headless where UART0's text goes, each marked as UART1's.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

TEST(SerialConsoleCliTest, AProgramOnUart1HasItsLinesPrintedMarkedAsUart1s) {
    testing::TestDirectory dir("vorn-serial-console");
    testing::write_plain_image(dir.path() / "uart1.elf", /*on_uart1*/ true);
    const testing::CommandResult r = testing::run_in(
        dir.path(),
        "'" VORN_CLI "' run --headless --no-demo --seconds 0.1 --out o --image uart1.elf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("[UART1] ") + testing::kPlainGreeting), std::string::npos)
        << r.out;
    // Once: not also as UART0's text.
    EXPECT_EQ(r.out.find(testing::kPlainGreeting), r.out.rfind(testing::kPlainGreeting)) << r.out;
}

} // namespace
} // namespace vorn
