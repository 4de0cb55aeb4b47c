// A block's interrupt requests as the chip's table joins them: each output the table names
// for the block, heard as the source it drives. A model test then checks its numbers.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "board/core/mmio_device.h"
#include "board/core/signal.h"
#include "board/machine/s3c44b0x.h"

namespace vorn::testing {

// `heard(source, pulse)` on each request: a pulse, or a level rising or falling (`level`).
struct HeardRequest {
    unsigned source;
    bool pulse, level;
};

inline void listen_to_requests(MmioDevice &model, const chip::Block &block,
                               std::function<void(const HeardRequest &)> heard) {
    for (const chip::Interrupt &request : chip::kInterrupts) {
        if (request.block != &block)
            continue;
        Line *line = model.output(request.output);
        if (!line)
            throw std::logic_error("the model has no output " + std::string(request.output));
        line->listen([heard, line, source = unsigned(request.source)](bool level) {
            heard({source, line->pulsed(level), level});
        });
    }
}

// Only the pulses, as the sources they drive.
inline void listen_to_pulses(MmioDevice &model, const chip::Block &block,
                             std::function<void(unsigned source)> heard) {
    listen_to_requests(model, block, [heard](const HeardRequest &r) {
        if (r.pulse)
            heard(r.source);
    });
}

} // namespace vorn::testing
