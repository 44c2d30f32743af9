// A canonical, pretty TOML rendering of a parsed document. Layout and
// comments of the source are not kept; every key and value is.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "base/error.h"

namespace tw {

// `doc` as TOML text: keys of every table in byte order, plain keys before
// sub-tables, sub-tables as [a.b] sections and arrays of tables as [[a]]
// sections, arrays of two or more values one element per line. Fails on
// keys or texts that are not UTF-8.
Result<std::string> render_toml(const toml::table& doc);

}  // namespace tw
