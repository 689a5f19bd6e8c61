/*
 * Sets or unsets one environment variable while the object lives: the constructor saves the old
 * value and the destructor puts it back.
 */
#pragma once

// Sets an environment variable for one scope and restores it afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace OstrelTesting {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // An unset variable leaves old_ empty, so the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace OstrelTesting
