// A document a batch could not record, named with the reason, so that every
// report can say which file failed and why.
#pragma once

#include <string>

namespace tw {

struct RecordFailure {
  std::string path;    // the document's path as the batch handled it
  std::string reason;  // the error chain, rendered
  bool operator==(const RecordFailure&) const = default;
};

}  // namespace tw
