/*
 * Feeds the file through one buffer. fill compacts away the bytes already taken and reads until a
 * lookahead's worth is in view. take then runs a scanner over that view and advances only when the
 * step matches. A read error is kept and makes every later step fail.
 */
#include "core/lists/splice_window.h"

#include <cstring>

namespace tw {

Result<std::optional<SpliceWindow>> SpliceWindow::open(const std::filesystem::path& path) {
  TW_TRY_ASSIGN(auto file, platform::FileReader::open(path));
  if (!file) return std::optional<SpliceWindow>();
  TW_TRY_ASSIGN(auto info, file->info());
  SpliceWindow window;
  window.size_ = info.size;
  window.file_.emplace(std::move(*file));
  // Twice the view: refilling moves at most one view's worth of bytes.
  window.buffer_.reserve(2 * kLookahead);
  return std::optional<SpliceWindow>(std::move(window));
}

std::string_view SpliceWindow::view() const {
  return std::string_view(buffer_).substr(start_);
}

bool SpliceWindow::fill() {
  if (error_) return false;
  // No read happens while a full lookahead is still in view, so most steps cost no system call.
  if (ended_ || buffer_.size() - start_ >= kLookahead) return true;
  buffer_.erase(0, start_);
  start_ = 0;
  // Reads may return fewer bytes than asked, so this loops until the lookahead is reached or a
  // zero-byte read marks the end.
  while (!ended_ && buffer_.size() < kLookahead) {
    const size_t have = buffer_.size();
    buffer_.resize(2 * kLookahead);
    auto got = file_->read(buffer_.data() + have, buffer_.size() - have);
    // Shrinks the buffer back to what actually arrived; a failed read adds nothing.
    buffer_.resize(have + (got ? *got : 0));
    if (!got) {
      error_ = std::move(got).error();
      return false;
    }
    if (*got == 0) ended_ = true;
  }
  return true;
}

bool SpliceWindow::take(const std::function<bool(SpliceScanner&)>& step) {
  if (!fill()) return false;
  SpliceScanner in(view());
  if (!step(in)) return false;
  // A failed step moves nothing, so another step can be tried from the same place.
  taken_ += in.pos();
  start_ += in.pos();
  return true;
}

bool SpliceWindow::take(std::string_view literal) {
  return take([literal](SpliceScanner& in) { return in.literal(literal); });
}

bool SpliceWindow::at_end() {
  // fill runs first, so a file ending exactly at the edge of the view is seen to have ended.
  return fill() && ended_ && view().empty();
}

}  // namespace tw
