#include "board/chip/system_config.h"

namespace vorn {

SystemConfig::SystemConfig(GuestLog &log)
    : RegisterBank("syscfg", log),
      syscfg_(define(SYSCFG, "SYSCFG")
                  .reset_value(0x1)
                  .field("SE", 0)
                  .unmodelled("CM", {2, 1}, {0},
                              "no cache (10 is reserved); the 8 KB stay internal SRAM")
                  .field("WE", 3)
                  .field("RSE", 4)
                  .field("DA", 5)),
      cm_(syscfg_.field("CM")) {
    define(NCACHBE0, "NCACHBE0").field("START", {15, 0}).field("END", {31, 16});
    define(NCACHBE1, "NCACHBE1").field("START", {15, 0}).field("END", {31, 16});
}

} // namespace vorn
