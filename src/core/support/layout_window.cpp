/*
 * Feeds JsonLayout steps either from a file, a bounded buffer at a time, or from a whole text held
 * in memory. Each take first refills so that at least kLookahead bytes lie ahead of the read
 * position, unless the input has ended. It then runs the step on that view and advances by exactly
 * what the step consumed, so a refused step leaves the position unchanged. A read error is kept in
 * error_, and from then on every fill, take and at_end fails.
 */
#include "core/support/layout_window.h"

#include <cstring>

namespace tw {

Result<std::optional<LayoutWindow>> LayoutWindow::open(const std::filesystem::path& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return std::move(file).error();
  if (!*file) return std::optional<LayoutWindow>();
  auto info = (*file)->info();
  if (!info) return std::move(info).error();
  LayoutWindow window;
  window.size_ = info->size;
  window.file_.emplace(std::move(**file));
  // Twice the view: refilling moves at most one view's worth of bytes.
  window.buffer_.reserve(2 * kLookahead);
  return std::optional<LayoutWindow>(std::move(window));
}

LayoutWindow LayoutWindow::over(std::string_view text) {
  LayoutWindow window;
  window.text_ = text;
  window.size_ = text.size();
  // With ended_ set and no file_, fill never reads, and view serves text_ from taken_ onward.
  window.ended_ = true;
  return window;
}

std::string_view LayoutWindow::view() const {
  if (!file_) return text_.substr(taken_);
  return std::string_view(buffer_).substr(start_);
}

bool LayoutWindow::fill() {
  if (error_) return false;
  if (ended_ || buffer_.size() - start_ >= kLookahead) return true;
  // Drops the bytes already taken, so the buffer holds only unread bytes and appends after them.
  buffer_.erase(0, start_);
  start_ = 0;
  while (!ended_ && buffer_.size() < kLookahead) {
    const size_t have = buffer_.size();
    buffer_.resize(2 * kLookahead);
    auto got = file_->read(buffer_.data() + have, buffer_.size() - have);
    buffer_.resize(have + (got ? *got : 0));
    if (!got) {
      error_ = std::move(got).error();
      return false;
    }
    if (*got == 0) ended_ = true;
  }
  return true;
}

bool LayoutWindow::take(const std::function<bool(JsonLayout&)>& step) {
  if (!fill()) return false;
  JsonLayout in(view());
  if (!step(in)) return false;
  taken_ += in.pos();
  // taken_ counts from the start of the input, while start_ counts within the buffer and is reset
  // by each refill.
  if (file_) start_ += in.pos();
  return true;
}

bool LayoutWindow::take(std::string_view literal) {
  return take([literal](JsonLayout& in) { return in.literal(literal); });
}

bool LayoutWindow::at_end() {
  return fill() && ended_ && view().empty();
}

}  // namespace tw
