#include "cli/progress_line.h"

#include <fmt/format.h>

#include <iostream>
#include <memory>

#include "platform/terminal.h"

namespace tw::cli {
namespace {

// A batch quicker than this shows nothing; a drawn line changes at most this
// often.
constexpr std::chrono::milliseconds kFirstDraw{500};
constexpr std::chrono::milliseconds kRedraw{100};

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, Clock clock)
    : out_(out), clock_(std::move(clock)), start_(clock_()), last_draw_(start_) {}

void ProgressLine::update(uint64_t done, uint64_t total) {
  const auto now = clock_();
  if (done >= total) {
    // "\r" and erase-to-end: the next line starts on a clean row.
    if (drawn_) out_ << "\r\033[K" << std::flush;
    drawn_ = false;
    return;
  }
  if (now - start_ < kFirstDraw || (drawn_ && now - last_draw_ < kRedraw)) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  out_ << fmt::format("\r\033[K  进度 {}/{} 个文件({:.1f} 个/秒)", done, total,
                      seconds > 0 ? static_cast<double>(done) / seconds : 0.0)
       << std::flush;
  drawn_ = true;
  last_draw_ = now;
}

BatchProgress ProgressLine::on_stderr() {
  if (!platform::stderr_is_terminal()) return {};
  auto line =
      std::make_shared<ProgressLine>(std::cerr, [] { return std::chrono::steady_clock::now(); });
  return [line](uint64_t done, uint64_t total) { line->update(done, total); };
}

}  // namespace tw::cli
