// The first and the second comparison in the real window, for
// bench/compare.sh: starts `tarnwick-gui` on one document through WebKit's
// WebDriver (as the window tests do), leaves it idle, then picks its oldest
// version as L and its newest as R with the pointer, as a user does (a row's
// chips show only while it is hovered). Each time runs from the click that
// fills the second slot to the frame after the diff editor first marks an
// inserted line; then the comparison is closed and the same pair picked again
// in the same window. Prints "FIRST_NS SECOND_NS".
//
//   compare_window_bench WEBDRIVER PROGRAM DOCUMENT [IDLE_MS]
//
// The environment (TARNWICK_HOME, the display) is the caller's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "gui_window/web_driver.h"

namespace {

using namespace std::chrono_literals;
using tw::test::WebDriver;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "compare_window_bench: " << what << "\n";
  std::exit(1);
}

template <class T>
T need(tw::Result<T> r, const std::string& what) {
  if (!r) fail(what + ": " + r.error().render());
  return std::move(*r);
}

void need(const tw::Status& s, const std::string& what) {
  if (!s) fail(what + ": " + s.error().render());
}

// Polls `done` until it holds; a broken build must not hang the benchmark.
template <class F>
void wait_for(F done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) fail("timed out waiting for " + what);
    std::this_thread::sleep_for(20ms);
  }
}

// The version row whose number badge reads `seq`, sessions opened on the way;
// empty while there is none.
std::string version_row(WebDriver& d, const std::string& seq) {
  auto row = d.script("const seq = " + nlohmann::json(seq).dump() + ";" + R"(
    for (const caret of document.querySelectorAll('.sess-caret')) {
      if (caret.textContent === '▸') caret.click();
    }
    for (const row of document.querySelectorAll('.vl-row:not(.vl-sess):not(.disk-row)')) {
      const badge = row.querySelector('.badge.seq');
      if (badge && badge.textContent === seq) return row;
    }
    return null;
  )");
  if (!row || !row->is_object() || row->empty()) return "";
  return row->begin()->get<std::string>();
}

// Hovers `row` and clicks its chip `css`, as a user points at the row first.
void pick(WebDriver& d, const std::string& row, const std::string& css) {
  need(d.hover(row), "hovering a row");
  const auto chips = need(d.find_all(css, row), "finding " + css);
  if (chips.size() != 1) fail("no single " + css + " in the row");
  need(d.click(chips.front()), "clicking " + css);
}

// From the next click in the page to the frame after the diff editor marks an
// inserted line, in `window.__compared` (milliseconds).
constexpr const char* kArmTimer = R"(
  window.__compared = null;
  const marked = () => document.querySelector('.diff-editor .editor.modified .line-insert');
  document.addEventListener('click', (e) => {
    const t0 = e.timeStamp;
    const done = () => requestAnimationFrame(() => (window.__compared = performance.now() - t0));
    if (marked()) return done();
    const seen = new MutationObserver(() => {
      if (!marked()) return;
      seen.disconnect();
      done();
    });
    seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  }, { capture: true, once: true });
)";

// One comparison: L on v1, then the timed click of R on v2. Nanoseconds.
long long compare_once(WebDriver& d) {
  std::string v1, v2;
  wait_for([&] { return !(v1 = version_row(d, "v1")).empty(); }, "the row v1");
  pick(d, v1, ".chip-left");
  wait_for([&] { return !(v2 = version_row(d, "v2")).empty(); }, "the row v2");
  need(d.script(kArmTimer), "arming the timer");
  pick(d, v2, ".chip-right");
  double ms = -1;
  wait_for(
      [&] {
        auto t = d.script("return window.__compared;");
        if (t && t->is_number()) ms = t->get<double>();
        return ms >= 0;
      },
      "the comparison");
  return static_cast<long long>(ms * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: compare_window_bench WEBDRIVER PROGRAM DOCUMENT [IDLE_MS]\n";
    return 2;
  }
  const std::chrono::milliseconds idle(argc == 5 ? std::atol(argv[4]) : 4000);
  // The window takes WebDriver's control only when asked to.
  ::setenv("TARNWICK_AUTOMATION", "1", 1);
  auto driver = need(WebDriver::start(argv[1]), "starting the driver");
  need(driver->open(argv[2], {argv[3]}), "opening the window");
  wait_for([&] { return !version_row(*driver, "v2").empty(); }, "the version list");
  std::this_thread::sleep_for(idle);

  const long long first = compare_once(*driver);
  const auto close = need(driver->find_all(".diff-bar .diff-tools .icon-btn"), "the close button");
  if (close.size() != 1) fail("no single close button");
  need(driver->click(close.front()), "closing the comparison");
  wait_for([&] { return need(driver->find_all(".diff-editor"), "the editor").empty(); },
           "the comparison to close");
  const long long second = compare_once(*driver);
  std::printf("%lld %lld\n", first, second);
  return 0;
}
