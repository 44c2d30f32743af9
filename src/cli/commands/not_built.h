// The error of a command whose feature is not built yet.
#pragma once

#include <fmt/format.h>

#include "base/error.h"

namespace tw::cli {

inline Status not_built(const char* feature) {
  return Error(fmt::format("{}:尚未实现", feature));
}

}  // namespace tw::cli
