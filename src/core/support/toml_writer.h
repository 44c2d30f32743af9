// A canonical, pretty TOML rendering of a parsed document. Layout and
// comments of the source are not kept; every key and value is.
// Not toml++'s toml_formatter: it wraps an array only past a fixed 120
// columns, whatever its length, and writes "[ a ]" with inner blanks and no
// comma after a wrapped array's last element; no format flag changes that.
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
