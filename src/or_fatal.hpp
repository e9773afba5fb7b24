// Unwraps a result of a start-up step that must not fail.
#pragma once

#include <source_location>
#include <utility>

#include "dremin/result.hpp"
#include "dremin/runtime.hpp"

namespace ravo {

// The value of `result`, or a fatal failure with its message. The report names the position
// of the step that called this, so each failing step is told apart.
template <typename T>
T or_fatal(dremin::Result<T> result, std::source_location where = std::source_location::current()) {
  if (!result) {
    dremin::fatal(result.error().message, where);
  }
  return std::move(result).value();
}

}  // namespace ravo
