// A variable of this process's environment set for a scope, and put back as it was after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace vorn::testing {

class ScopedVariable {
  public:
    // `value` nullptr: unset for the scope.
    ScopedVariable(std::string name, const char *value) : name_(std::move(name)) {
        if (const char *was = std::getenv(name_.c_str()))
            before_ = was;
        put(value);
    }
    ~ScopedVariable() { put(before_ ? before_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

  private:
    void put(const char *value) const {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> before_;
};

} // namespace vorn::testing
