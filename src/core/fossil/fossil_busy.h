// Telling a Fossil answer that only says the repository was busy from a real
// failure: a busy answer is worth running the same command again, a real one
// is reported at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

enum class FossilBusy {
  no,      // an answer of its own: the command's work, or a real failure
  locked,  // another process held the repository ("database is locked")
  torn,    // a read in several steps met a commit that rewrote what it read
};

// What the run of `args` that ended with `exit_code` and wrote `err` on its
// standard error says about the repository.
FossilBusy fossil_busy(const std::vector<std::string>& args, unsigned exit_code,
                       std::string_view err);

}  // namespace tw
