// The console's last lines, as the window's pane shows them: UART0's bytes cut into lines at
// line feeds and at the pane's width, carriage returns dropped, tabs to the next multiple of
// eight columns, other control bytes left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vorn::window {

class ConsolePane {
  public:
    ConsolePane(size_t rows, size_t columns) : rows_(rows), columns_(columns) {
        lines_.emplace_back();
    }

    void put(char c);

    // The last rows() lines, the line being sent last (possibly empty).
    const std::deque<std::string> &lines() const { return lines_; }
    size_t rows() const { return rows_; }
    // Goes up with every change of what the pane shows.
    uint64_t revision() const { return revision_; }
    size_t columns() const { return columns_; }

  private:
    void new_line();

    size_t rows_, columns_;
    std::deque<std::string> lines_;
    uint64_t revision_ = 0;
};

} // namespace vorn::window
