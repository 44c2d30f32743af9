#include "core/fossil/fossil_answer.h"

#include <algorithm>

#include "base/unicode_text.h"

namespace tw {
namespace {

bool mentions_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
  });
}

}  // namespace

FossilAnswer fossil_answer(const std::vector<std::string>& args, unsigned exit_code,
                           std::string_view out, std::string_view err) {
  const std::string_view sub = args.empty() ? std::string_view() : std::string_view(args.front());
  // A command that exited 0 did its work and must not run twice (a commit run
  // again finds nothing to commit); "sql" alone reports a failed query with
  // exit code 0, and running a query again changes nothing.
  if (exit_code == 0 && sub != "sql") return FossilAnswer::other;
  // SQLite's own texts for SQLITE_BUSY and SQLITE_LOCKED.
  if (mentions_any(err, {"database is locked", "database table is locked"})) {
    return FossilAnswer::locked;
  }
  // "cat" and "annotate" read an artifact in many statements, each on its
  // own: a commit that lands between two of them turns the older versions
  // into deltas of the new one, and the rest of the read then finds bytes it
  // cannot make sense of. Read again, everything is whole; a damaged
  // repository gives the same answer every time.
  if (exit_code != 0 && (sub == "cat" || sub == "annotate") &&
      mentions_any(err,
                   {"could not parse manifest", "cannot parse manifest", "missing artifact"})) {
    return FossilAnswer::torn;
  }
  if (exit_code == 0) return FossilAnswer::other;
  const std::string_view said = trim_white_space(err).empty() ? out : err;
  if (mentions_any(said, {"knows nothing about"})) return FossilAnswer::unknown_file;
  if (mentions_any(said, {"none of the selected files have changed"})) {
    return FossilAnswer::nothing_selected_changed;
  }
  if (mentions_any(said, {"nothing has changed"})) return FossilAnswer::nothing_changed;
  return FossilAnswer::other;
}

ErrorKind error_kind_of(FossilAnswer answer) {
  switch (answer) {
    case FossilAnswer::nothing_changed:
      return ErrorKind::nothing_changed;
    case FossilAnswer::nothing_selected_changed:
      return ErrorKind::nothing_selected_changed;
    case FossilAnswer::unknown_file:
      return ErrorKind::not_found;
    case FossilAnswer::other:
    case FossilAnswer::locked:
    case FossilAnswer::torn:
      break;
  }
  return ErrorKind::other;
}

bool is_nothing_changed(const Error& e) {
  return e.kind() == ErrorKind::nothing_changed || e.kind() == ErrorKind::nothing_selected_changed;
}

}  // namespace tw
