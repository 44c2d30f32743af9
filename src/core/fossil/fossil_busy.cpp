#include "core/fossil/fossil_busy.h"

#include <algorithm>

namespace tw {
namespace {

bool mentions_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
  });
}

}  // namespace

FossilBusy fossil_busy(const std::vector<std::string>& args, unsigned exit_code,
                       std::string_view err) {
  const std::string_view sub = args.empty() ? std::string_view() : std::string_view(args.front());
  // A command that exited 0 did its work and must not run twice (a commit run
  // again finds nothing to commit); "sql" alone reports a failed query with
  // exit code 0, and running a query again changes nothing.
  if (exit_code == 0 && sub != "sql") return FossilBusy::no;
  // SQLite's own texts for SQLITE_BUSY and SQLITE_LOCKED.
  if (mentions_any(err, {"database is locked", "database table is locked"})) {
    return FossilBusy::locked;
  }
  // "cat" and "annotate" read an artifact in many statements, each on its
  // own: a commit that lands between two of them turns the older versions
  // into deltas of the new one, and the rest of the read then finds bytes it
  // cannot make sense of. Read again, everything is whole; a damaged
  // repository gives the same answer every time.
  if (exit_code != 0 && (sub == "cat" || sub == "annotate") &&
      mentions_any(err,
                   {"could not parse manifest", "cannot parse manifest", "missing artifact"})) {
    return FossilBusy::torn;
  }
  return FossilBusy::no;
}

}  // namespace tw
