// The file of the one-entry splice (hashcache_splice.h, beside it) in its
// writer's exact layout, taken step by step through one small buffer however
// large the file is: every first touch of a memory page costs a fault, which
// is dear on a virtual machine, so a file of megabytes is never held whole
// for the pass that checks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/lists/splice_scanner.h"
#include "platform/file_reader.h"

namespace tw {

class SpliceWindow {
 public:
  // Steps see at least this much of the text ahead, or all that is left: a
  // step that does not match with that much in view does not match at all.
  static constexpr size_t kLookahead = 64 * 1024;

  // The file's window; nothing when the file does not exist. Open errors
  // come as the system gives them.
  static Result<std::optional<SpliceWindow>> open(const std::filesystem::path& path);

  // Runs `step` on the text from the current place; when it matches (returns
  // true), the window moves past what it consumed. What a step sees is valid
  // only until the next call. False also after a read error (error()).
  bool take(const std::function<bool(SpliceScanner&)>& step);
  // Takes `literal` when the text goes on with it.
  bool take(std::string_view literal);

  // True when every byte has been taken and the file has ended.
  bool at_end();

  // The read error that stopped the window, if one did: then the text was not
  // found wanting, only not read.
  const std::optional<Error>& error() const { return error_; }
  // How many bytes have been taken.
  uint64_t offset() const { return taken_; }
  // How long the file was when opened.
  uint64_t size() const { return size_; }

  // The open file, for copying parts of it on.
  const platform::FileReader* file() const { return file_ ? &*file_ : nullptr; }

 private:
  SpliceWindow() = default;
  // Reads until kLookahead bytes are in view or the file has ended; false
  // after a read error.
  bool fill();
  std::string_view view() const;

  std::optional<platform::FileReader> file_;
  std::string buffer_;  // bytes read but not yet taken, from start_
  size_t start_ = 0;
  bool ended_ = false;
  uint64_t taken_ = 0;
  uint64_t size_ = 0;
  std::optional<Error> error_;
};

}  // namespace tw
