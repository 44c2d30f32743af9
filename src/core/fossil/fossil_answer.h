// What a Fossil run answered, told from its exit code and its words: the one
// place that reads Fossil's texts for meaning. A busy answer is worth running
// the same command again; the others are carried by the error's kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tw {

enum class FossilAnswer {
  other,  // the command's work, or a failure of its own
  // A commit with nothing new: "nothing has changed".
  nothing_changed,
  // The same while other files of the checkout have changes pending: "none
  // of the selected files have changed".
  nothing_selected_changed,
  // The named file is not managed: "knows nothing about".
  unknown_file,
  // Another process held the repository: "database is locked".
  locked,
  // A read in several steps met a commit that rewrote what it read.
  torn,
};

// What the run of `args` that ended with `exit_code` and wrote `out` and
// `err` answered. Fossil gives its reason on standard error, on standard
// output when standard error is blank.
FossilAnswer fossil_answer(const std::vector<std::string>& args, unsigned exit_code,
                           std::string_view out, std::string_view err);

// The kind of the error that reports a failed run with `answer`.
ErrorKind error_kind_of(FossilAnswer answer);

// True when `e` is a commit's answer that it found nothing new, in either
// wording.
bool is_nothing_changed(const Error& e);

}  // namespace tw
