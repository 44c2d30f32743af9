// tarnwick-gui in a real window, driven through WebKit's WebDriver: what the
// page shows of a vault made by the real `tarnwick`, read as a user reads it.
// Every reply of the native side reaches the page here, so a field that one
// side names differently from the other shows up as a wrong or empty page.
// Screenshots go to build/gui-shots/pages-*.png for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "support/eventually.h"
#include "support/test_support.h"
#include "web_driver.h"

namespace tw::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

std::string joined(const Texts& texts) {
  std::string out;
  for (const std::string& t : texts) out += "[" + t + "]";
  return out;
}

// One line of `tarnwick log FILE`: "v2   2026-12-14 14:02:22  69581a340b …".
struct Logged {
  std::string seq;   // "v2"
  std::string when;  // "2026-12-14 14:02", to the minute as the page shows it
};

// The versions a log lists, newest first.
std::vector<Logged> logged_versions(const RunResult& log) {
  std::vector<Logged> out;
  std::istringstream lines(log.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[0] != 'v' || !std::isdigit(static_cast<unsigned char>(line[1]))) {
      continue;
    }
    std::istringstream fields(line);
    Logged v;
    std::string day, time;
    fields >> v.seq >> day >> time;
    v.when = day + " " + time.substr(0, 5);
    out.push_back(v);
  }
  return out;
}

class WindowPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page checks for updates and reads the tools menu: never from the
    // network in a test.
    for (const char* var : {"TARNWICK_UPDATE_VANTREL_API", "TARNWICK_UPDATE_VANTREL_DL",
                            "TARNWICK_UPDATE_QZ_API", "TARNWICK_TOOLS_API"}) {
      sb_.env().set(var, "http://127.0.0.1:9/");
    }
    // The page follows the system's language: English in these tests.
    sb_.env().set("LC_ALL", "C.UTF-8");
    sb_.env().unset("LANGUAGE");
    sb_.env().set("TARNWICK_AUTOMATION", "1");
    const RunResult init = tarnwick({"init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    fs::create_directories(sb_.root() / "docs");
    docs_ = fs::canonical(sb_.root() / "docs");
  }

  RunResult tarnwick(const std::vector<std::string>& args) {
    return run_program(tarnwick_bin(), args);
  }

  // Writes `content` to document `name` and records it with the CLI.
  void record(const std::string& name, const std::string& content) {
    write_text(docs_ / name, content);
    const RunResult r = tarnwick({"record", (docs_ / name).string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Starts the program with `args` under the driver.
  void open(const std::vector<std::string>& args) {
    auto driver = WebDriver::start(WEB_DRIVER_BIN);
    ASSERT_TRUE(driver) << driver.error().render();
    driver_ = std::move(*driver);
    const Status opened = driver_->open(fs::path(TARNWICK_BIN_DIR) / "tarnwick-gui", args);
    ASSERT_TRUE(opened) << opened.error().render();
  }

  std::vector<std::string> find(const std::string& css, const std::string& within = "") {
    auto found = driver_->find_all(css, within);
    return found ? *found : std::vector<std::string>{};
  }

  // The text a user sees in the element, blanks as blanks.
  std::string text(const std::string& element) {
    auto t = driver_->text(element);
    if (!t) return "<" + t.error().render() + ">";
    std::string s = *t;
    for (size_t at; (at = s.find("\xC2\xA0")) != std::string::npos;) s.replace(at, 2, " ");
    return s;
  }

  // The visible texts of the elements matching `css`, empty ones left out.
  Texts texts(const std::string& css, const std::string& within = "") {
    Texts out;
    for (const std::string& e : find(css, within)) {
      std::string t = text(e);
      if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
  }

  // Waits until the texts of `css` satisfy `want`; the last look in `seen`.
  template <class F>
  bool shows(const std::string& css, F want, Texts& seen) {
    return eventually([&] {
      seen = texts(css);
      return want(seen);
    });
  }

  void click(const std::string& element) {
    const Status clicked = driver_->click(element);
    EXPECT_TRUE(clicked) << clicked.error().render();
  }

  // Clicks the first element matching `css` once there is one.
  void click_first(const std::string& css) {
    std::vector<std::string> found;
    ASSERT_TRUE(eventually([&] { return !(found = find(css)).empty(); })) << "no " << css;
    click(found.front());
  }

  // The version row (not a session row) whose number badge reads `seq`;
  // sessions are opened on the way, as a user would.
  std::string version_row(const std::string& seq) {
    for (const std::string& caret : find(".sess-caret")) {
      // A list that reloads meanwhile replaces the caret: the next look
      // finds the new one.
      if (text(caret) == "▸") (void)driver_->click(caret);
    }
    for (const std::string& row : find(".vl-row:not(.vl-sess):not(.disk-row)")) {
      const auto badge = find(".badge.seq", row);
      if (badge.size() == 1 && text(badge.front()) == seq) return row;
    }
    return "";
  }

  // Waits until the diff editor draws `base` on its left and `changed` on its
  // right, line by line (empty lines left out), with one line marked as
  // removed on the left and one as added on the right. The editor loads on
  // first use, so this may take a while.
  void expect_one_line_changed(const Texts& base, const Texts& changed) {
    Texts left, right;
    size_t removed = 0, added = 0;
    EXPECT_TRUE(eventually([&] {
      left = texts(".diff-editor .editor.original .view-line");
      right = texts(".diff-editor .editor.modified .view-line");
      removed = find(".diff-editor .editor.original .line-delete").size();
      added = find(".diff-editor .editor.modified .line-insert").size();
      return left == base && right == changed && removed == 1 && added == 1;
    })) << joined(left)
        << " | " << joined(right) << " | marked " << removed << " removed, " << added << " added";
  }

  void shot(const std::string& name) {
    // The driver takes the last frame painted: after a change it may not show
    // it yet, so the picture waits for the page's next two frames.
    (void)driver_->script(
        "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => "
        "r(null))))");
    const Status saved =
        driver_->screenshot(fs::path(TARNWICK_SHOTS_DIR) / ("pages-" + name + ".png"));
    EXPECT_TRUE(saved) << saved.error().render();
  }

  // Clicks the one element matching `css` inside `row`.
  // The row hovered, as a user points at it first: its chips and actions
  // show only then.
  void hover(const std::string& row) {
    const Status moved = driver_->hover(row);
    EXPECT_TRUE(moved) << moved.error().render();
  }

  void click_in_row(const std::string& css, const std::string& row) {
    hover(row);
    const auto found = find(css, row);
    ASSERT_EQ(found.size(), 1u) << css;
    click(found.front());
  }

  // No reply field the page missed has turned into a word on the screen.
  void expect_no_missing_values() {
    const auto body = find("body");
    ASSERT_EQ(body.size(), 1u);
    const std::string page = text(body.front());
    EXPECT_EQ(page.find("undefined"), std::string::npos) << page;
    EXPECT_EQ(page.find("NaN"), std::string::npos) << page;
  }

  // Runs `body` in the page; its value, or null after an error the test reports.
  nlohmann::json run(const std::string& body, const std::vector<std::string>& elements = {}) {
    auto reply = driver_->script(body, elements);
    EXPECT_TRUE(reply) << reply.error().render();
    return reply ? *reply : nlohmann::json();
  }

  // What the page holds of the editor: its set-up having run (it gives the
  // page its worker factory), its script or style sheet asked for, and its
  // elements; with what the body holds besides the page's root. Empty when
  // there is none of it.
  std::string editor_traces() {
    const auto traces = run(R"(
      const editor = /\/assets\/(setup|editor\.worker)-[^/]*\.(js|css)$/;
      const out = [];
      if (window.MonacoEnvironment !== undefined) out.push('editor set up');
      for (const e of document.querySelectorAll('script[src], link[href]')) {
        if (editor.test(e.src || e.href)) out.push('element for ' + (e.src || e.href));
      }
      for (const r of performance.getEntriesByType('resource')) {
        if (editor.test(r.name)) out.push('request for ' + r.name);
      }
      const parts = document.querySelectorAll('[class*="monaco"]').length;
      if (parts > 0) out.push(parts + ' editor elements');
      for (const e of document.body.children) if (e.id !== 'root') out.push('in the body: ' + e.outerHTML.slice(0, 80));
      return out.join('\n');
    )");
    return traces.is_string() ? traces.get<std::string>() : "<" + traces.dump() + ">";
  }

  // From now on the page notes every error, unhandled rejection and logged
  // error or warning; `page_errors` reads them.
  void watch_page_errors() {
    run(R"(
      const seen = (window.__seen = []);
      const text = (v) => (v instanceof Error ? v.name + ': ' + v.message : String(v));
      addEventListener('error', (e) => seen.push('error: ' + e.message));
      addEventListener('unhandledrejection', (e) => seen.push('unhandled rejection: ' + text(e.reason)));
      for (const level of ['error', 'warn']) {
        const log = console[level].bind(console);
        console[level] = (...args) => {
          seen.push(level + ': ' + args.map(text).join(' '));
          log(...args);
        };
      }
    )");
  }

  Texts page_errors() {
    const auto seen = run("return window.__seen;");
    Texts out;
    if (!seen.is_array()) return {"<no log: " + seen.dump() + ">"};
    for (const auto& e : seen) out.push_back(e.get<std::string>());
    return out;
  }

  void TearDown() override {
    // A failed test leaves a picture of what the page showed at its end.
    if (driver_ && HasFailure()) {
      shot(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "-failed");
    }
    driver_.reset();
  }

  Sandbox sb_;
  fs::path docs_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(WindowPages, TheHomeListShowsTheDocumentsOfTheVault) {
  record("notes.md", "# notes\n");
  record("todo.txt", "one\n");
  record("todo.txt", "one\ntwo\n");
  open({});
  std::vector<std::string> rows;
  ASSERT_TRUE(eventually([&] { return (rows = find(".home-row-item")).size() == 2; }))
      << rows.size() << " rows";
  // Each row as a user reads it, cell by cell, with the time of its last
  // version to the minute (the time cell's tooltip); both were recorded
  // within the same second or two, so their order is not part of the check.
  const std::string folder = docs_.string() + "/";
  Texts seen;
  for (const std::string& row : rows) {
    std::string line;
    for (const char* cell : {".row-name", ".row-dir", ".row-count"}) {
      const auto found = find(cell, row);
      line += (found.size() == 1 ? text(found.front()) : "<missing>") + " | ";
    }
    const auto time = find(".row-time", row);
    ASSERT_EQ(time.size(), 1u);
    EXPECT_NE(text(time.front()), "");
    const auto tip = driver_->attribute(time.front(), "title");
    line += tip ? *tip : "<no title>";
    seen.push_back(line);
    const auto title = driver_->attribute(row, "title");
    ASSERT_TRUE(title);
    EXPECT_EQ(fs::path(*title).parent_path(), docs_) << *title;
  }
  std::sort(seen.begin(), seen.end());
  auto last_time = [&](const std::string& name) {
    const auto logged = logged_versions(tarnwick({"log", (docs_ / name).string()}));
    return logged.empty() ? std::string("<not logged>") : logged.front().when;
  };
  EXPECT_EQ(seen, (Texts{"notes.md | " + folder + " | 1 version | " + last_time("notes.md"),
                         "todo.txt | " + folder + " | 2 versions | " + last_time("todo.txt")}));
  EXPECT_TRUE(find(".home-row-item .badge.deleted").empty());
  expect_no_missing_values();
  shot("home");
}

TEST_F(WindowPages, AComparisonOfTwoVersionsShowsTheChangedLine) {
  record("plan.md", "# Plan\nkeep this\nold words\n");
  record("plan.md", "# Plan\nkeep this\nnew words\n");
  open({(docs_ / "plan.md").string()});
  std::string v1, v2;
  ASSERT_TRUE(eventually([&] {
    v1 = version_row("v1");
    v2 = version_row("v2");
    return !v1.empty() && !v2.empty();
  })) << "no rows v1 and v2";
  click_in_row(".chip-left", v1);
  click_in_row(".chip-right", version_row("v2"));
  expect_one_line_changed({"# Plan", "keep this", "old words"},
                          {"# Plan", "keep this", "new words"});
  EXPECT_TRUE(texts(".pane .error").empty()) << joined(texts(".pane .error"));
  // The diff bar names the two versions.
  const auto selects = find(".diff-bar .side-select");
  ASSERT_EQ(selects.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    auto chosen = driver_->script("return arguments[0].selectedOptions[0].text", {selects[i]});
    ASSERT_TRUE(chosen) << chosen.error().render();
    EXPECT_EQ(chosen->get<std::string>().rfind(i == 0 ? "v1 · " : "v2 · ", 0), 0u)
        << chosen->dump();
  }
  expect_no_missing_values();
  shot("diff");
}

TEST_F(WindowPages, TwoFilesFromTheCommandLineShowTheirChangedLine) {
  write_text(docs_ / "left.md", "# Title\nsame line\nold line\n");
  write_text(docs_ / "right.md", "# Title\nsame line\nnew line\n");
  open({(docs_ / "left.md").string(), (docs_ / "right.md").string()});
  expect_one_line_changed({"# Title", "same line", "old line"},
                          {"# Title", "same line", "new line"});
  EXPECT_EQ(texts(".toolbar .brand"), Texts{"left.md ↔ right.md"});
  EXPECT_TRUE(texts(".error").empty()) << joined(texts(".error"));
  expect_no_missing_values();
  shot("compare");
}

TEST_F(WindowPages, TheSettingsPageShowsTheIntervalOfTheConfigFile) {
  const fs::path config = sb_.data() / "config.toml";
  std::string toml = read_text(config);
  const std::string stock = "min_interval_sec = 180";
  ASSERT_NE(toml.find(stock), std::string::npos) << toml;
  toml.replace(toml.find(stock), stock.size(), "min_interval_sec = 300");
  write_text(config, toml);
  open({});
  click_first(".tb-gear");
  std::vector<std::string> sections;
  ASSERT_TRUE(eventually([&] { return !(sections = find(".settings-section")).empty(); }));
  Texts chosen;
  EXPECT_TRUE(eventually([&] {
    chosen = texts(".seg-on", sections.front());
    return !chosen.empty();
  }));
  EXPECT_EQ(chosen, Texts{"5 min"});
  const auto on = find(".seg-on", sections.front());
  ASSERT_EQ(on.size(), 1u);
  const auto title = driver_->attribute(on.front(), "title");
  ASSERT_TRUE(title) << title.error().render();
  EXPECT_EQ(*title, "At most one version every 5 minutes");
  expect_no_missing_values();
  shot("settings");
}

// What is wrong with a bar (arguments[0]) standing between the file view's
// header and its body: empty when it is under the header, across the view,
// above the body, and every row and comparison control in reach is the
// element at its own centre.
constexpr const char* kBarInFlow = R"(
  const out = [];
  const bar = arguments[0].getBoundingClientRect();
  const head = document.querySelector('.file-view > .toolbar').getBoundingClientRect();
  const body = document.querySelector('.file-body').getBoundingClientRect();
  if (Math.abs(bar.top - head.bottom) > 0.5) out.push('bar at ' + bar.top + ', header ends at ' + head.bottom);
  if (bar.left !== head.left || bar.width !== head.width) out.push('bar not across the view');
  if (body.top < bar.bottom - 0.5) out.push('body at ' + body.top + ' under a bar ending at ' + bar.bottom);
  for (const e of document.querySelectorAll('.vl-row, .diff-bar .side-select, .diff-bar button')) {
    const r = e.getBoundingClientRect();
    const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
    if (y < 0 || y > innerHeight) continue;
    const hit = document.elementFromPoint(x, y);
    if (hit !== e && !e.contains(hit)) out.push(e.className + ' under ' + (hit && hit.className));
  }
  return out;
)";

TEST_F(WindowPages, ARestoreFromTheWindowIsShownByTheLog) {
  const fs::path draft = docs_ / "draft.md";
  record("draft.md", "first\n");
  record("draft.md", "first\nsecond\n");
  open({draft.string()});
  std::string v1;
  ASSERT_TRUE(eventually([&] { return !(v1 = version_row("v1")).empty(); }));
  // The row's actions show once the pointer or the focus is on it.
  click(v1);
  std::string restore;
  for (const std::string& b : find(".vl-actions button", version_row("v1"))) {
    auto title = driver_->attribute(b, "title");
    if (title && title->rfind("Restore to v1", 0) == 0) restore = b;
  }
  ASSERT_FALSE(restore.empty()) << "no restore button on v1";
  click(restore);
  click_first(".modal .danger-confirm");
  Texts notice;
  EXPECT_TRUE(shows(
      ".notice", [](const Texts& t) { return !t.empty(); }, notice));
  EXPECT_EQ(notice, Texts{"Restored to v1 (previous content backed up)"});
  // The notice stands between the header and the list, which moves down for
  // it: the first row is whole under it and takes a click at its centre.
  const auto notices = find(".notice");
  if (!notices.empty()) {
    EXPECT_EQ(run(kBarInFlow, {notices.front()}), nlohmann::json::array());
  }

  RunResult log;
  EXPECT_TRUE(eventually([&] {
    log = tarnwick({"log", draft.string()});
    return logged_versions(log).size() == 3;
  })) << log.out
      << log.err;
  const auto versions = logged_versions(log);
  ASSERT_EQ(versions.size(), 3u) << log.out;
  EXPECT_EQ(versions.front().seq, "v3");
  const RunResult shown = tarnwick({"show", draft.string(), "--at", versions.front().seq});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, "first\n");
  EXPECT_EQ(read_text(draft), "first\n");
  // The page reloads and lists the new version.
  EXPECT_TRUE(eventually([&] { return !version_row("v3").empty(); }));
  expect_no_missing_values();
  shot("restore");
}

TEST_F(WindowPages, WithANoticeOrAnErrorStandingEveryRowAndControlTakesItsClick) {
  const fs::path doc = docs_ / "minutes.md";
  for (const char* text : {"a\n", "a\nb\n", "a\nb\nc\n"}) record("minutes.md", text);
  open({doc.string()});
  ASSERT_TRUE(eventually([&] { return !find(".disk-row").empty() && !version_row("v1").empty(); }));
  click_in_row(".chip-left", version_row("v1"));
  click_in_row(".chip-right", find(".disk-row").front());
  ASSERT_TRUE(eventually([&] { return find(".diff-bar .side-select").size() == 2; }));

  click_in_row(".vl-actions .danger", version_row("v2"));
  std::vector<std::string> bar;
  ASSERT_TRUE(eventually([&] { return !(bar = find(".notice")).empty(); }));
  EXPECT_EQ(run(kBarInFlow, {bar.front()}), nlohmann::json::array()) << "with a notice";
  shot("notice-bar");

  // A name the program refuses: the error stands until the next load.
  click_in_row(".vl-actions button[title='Name']", version_row("v1"));
  std::vector<std::string> input;
  ASSERT_TRUE(eventually([&] { return !(input = find(".modal-input")).empty(); }));
  const Status typed = driver_->type(input.front(), "-draft\uE007");
  ASSERT_TRUE(typed) << typed.error().render();
  ASSERT_TRUE(eventually([&] { return !(bar = find(".file-view > .page-bars .error")).empty(); }));
  EXPECT_EQ(texts(".file-view > .page-bars .error"), Texts{"命名不能以 - 开头"});
  EXPECT_EQ(run(kBarInFlow, {bar.front()}), nlohmann::json::array()) << "with an error";
  shot("error-bar");
  click(find(".disk-row").front());
  EXPECT_TRUE(eventually([&] { return !find(".disk-row.vl-active").empty(); }));
}

TEST_F(WindowPages, TheHomeViewAndTheTimelineLoadNoEditor) {
  for (const char* text : {"one\n", "one\ntwo\n", "one\ntwo\nthree\n"}) record("notes.md", text);
  open({});
  ASSERT_TRUE(eventually([&] { return find(".home-row-item").size() == 1; }));
  // Long enough for any loading in the background to have started: the
  // page once fetched the editor a second after it was drawn.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(editor_traces(), "") << "on the home view";
  shot("no-editor-home");

  click_first(".home-row-item");
  ASSERT_TRUE(eventually([&] { return !version_row("v1").empty(); }));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(editor_traces(), "") << "with the timeline";
  shot("no-editor-timeline");

  // The first preview loads it: the check above sees an editor when there is one.
  click(version_row("v2"));
  EXPECT_TRUE(eventually([&] { return !find(".monaco-editor .view-line").empty(); }));
  EXPECT_NE(editor_traces().find("editor set up"), std::string::npos);
}

TEST_F(WindowPages, FiftyClicksThroughTheFileViewLeaveNoPageError) {
  for (const char* text : {"# Plan\nold\n", "# Plan\nnew\n", "# Plan\nnew\nmore\n"}) {
    record("plan.md", text);
  }
  open({(docs_ / "plan.md").string()});
  ASSERT_TRUE(eventually([&] { return !version_row("v3").empty(); }));
  watch_page_errors();
  // Every other round clicks as a script does (as assistive tools do), with
  // no user gesture behind it.
  bool scripted = false;
  auto press = [&](const std::string& element) {
    if (scripted) {
      run("arguments[0].click()", {element});
    } else {
      click(element);
    }
  };
  auto click_in = [&](const std::string& css, const std::string& row) {
    SCOPED_TRACE(css);
    hover(row);
    const auto found = find(css, row);
    ASSERT_EQ(found.size(), 1u) << css;
    press(found.front());
  };
  // Waits for the element, and for it to take a click: an editor just made
  // lays itself out first.
  auto click_where = [&](const std::string& css) {
    SCOPED_TRACE(css);
    std::string last = "no " + css;
    EXPECT_TRUE(eventually([&] {
      const auto found = find(css);
      if (found.empty()) return false;
      if (scripted) return run("arguments[0].click(); return true", {found.front()}) == true;
      const Status clicked = driver_->click(found.front());
      if (!clicked) last = clicked.error().render();
      return static_cast<bool>(clicked);
    })) << last;
  };
  // A round of what a user does in the file view: previews, a comparison
  // picked with the chips, its layout, a click into each editor, and back.
  const std::vector<std::function<void()>> round = {
      [&] { press(version_row("v1")); },
      [&] { click_where(".monaco-editor .view-lines"); },
      [&] { click_where(".disk-row"); },
      [&] { click_in(".chip-left", version_row("v1")); },
      [&] { click_in(".chip-right", version_row("v3")); },
      [&] { click_where(".diff-editor .editor.modified .view-lines"); },
      [&] { click_where(".diff-bar .seg button:not(.seg-on)"); },
      [&] { click_where(".diff-bar .icon-btn[title='Swap sides']"); },
      [&] { press(version_row("v2")); },
      [&] { click_where(".pane-head .back-btn"); },
      [&] { click_where(".diff-bar .icon-btn[title^='Close']"); },
  };
  for (int clicks = 0; clicks < 50; scripted = !scripted) {
    for (const auto& one : round) {
      if (clicks++ == 50) break;
      one();
    }
  }
  EXPECT_TRUE(eventually([&] { return !find(".pane").empty(); }));
  EXPECT_NE(editor_traces().find("editor set up"), std::string::npos);
  EXPECT_EQ(page_errors(), Texts{});
  shot("fifty-clicks");
}

// Parts of a row or bar that show less than their text: a badge or time
// whose text overflows it, or a picker whose chosen label is wider than its
// room, each as "text (room)".
constexpr const char* kCutTexts = R"(
  const out = [];
  const badges = '.badge.seq, .badge.frames, .badge.hidden, .vl-line1 > .row-time';
  for (const e of document.querySelectorAll(badges)) {
    if (e.scrollWidth > e.clientWidth) out.push(e.textContent + ' (' + e.clientWidth + ')');
  }
  for (const sel of document.querySelectorAll('.side-select')) {
    const st = getComputedStyle(sel);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${st.fontStyle} ${st.fontWeight} ${st.fontSize} ${st.fontFamily}`;
    const text = sel.selectedOptions[0].text;
    const room = sel.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
    if (ctx.measureText(text).width > room + 0.5) out.push(text + ' (' + room + ')');
  }
  return out;
)";

// Badges of a row that has no room for them all: each cut one is cut with an
// ellipsis inside the badges' room, a version's name first (down to its mark
// and ellipsis, 2.5 em), then the counts; the number and the time never. Each
// wrong one as "text: what is wrong".
constexpr const char* kBadgesGiveWay = R"(
  const out = [];
  for (const r of document.querySelectorAll('.vl-row')) {
    const room = r.querySelector('.vl-badges');
    if (!room) continue;
    const box = room.getBoundingClientRect();
    const name = r.querySelector('.badge.named');
    const nameGaveWay = !name ||
      name.getBoundingClientRect().width <= 2.5 * parseFloat(getComputedStyle(name).fontSize) + 0.5;
    for (const b of room.querySelectorAll('.badge')) {
      const st = getComputedStyle(b);
      const range = document.createRange();
      range.selectNodeContents(b);
      const inner = b.getBoundingClientRect().width - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
      const cut = range.getBoundingClientRect().width > inner + 0.01;
      if (b.getBoundingClientRect().right > box.right + 0.5) out.push(b.textContent + ': past its room');
      if (cut && st.textOverflow !== 'ellipsis') out.push(b.textContent + ': cut without an ellipsis');
      if (b === name) continue;
      if (cut && b.classList.contains('seq')) out.push(b.textContent + ': the number is cut');
      else if (cut && !nameGaveWay) out.push(b.textContent + ': cut before the name');
    }
    const time = r.querySelector('.vl-line1 > .row-time');
    if (time && time.scrollWidth > time.clientWidth) out.push(time.textContent + ': the time is cut');
  }
  return out;
)";

TEST_F(WindowPages, BadgesGiveWayInOrderAndPickersShowWhole) {
  for (const char* text : {"一\n", "一\n二\n", "一\n二\n三\n", "一\n二\n三\n四\n"}) {
    record("周报.md", text);
  }
  const std::string doc = (docs_ / "周报.md").string();
  ASSERT_EQ(tarnwick({"name", doc, "--at", "v3", "--set", "初稿"}).exit_code, 0);
  ASSERT_EQ(tarnwick({"hide", doc, "--at", "v2"}).exit_code, 0);
  open({doc});
  ASSERT_TRUE(eventually([&] { return !find(".vl-sess").empty(); }));
  // In English, at the window's first size and the list's first width: the
  // chips keep their room at rest, so the badges give way.
  Texts badges;
  EXPECT_TRUE(eventually([&] {
    badges = texts(".vl-sess .badge");
    return badges.size() == 4;
  })) << joined(badges);
  EXPECT_EQ(badges, (Texts{"v1–4", "4 frames", "“初稿”", "1/4 hidden"}));
  EXPECT_EQ(run(kBadgesGiveWay), nlohmann::json::array()) << "in the list, in English";
  shot("badges-en");

  // In Chinese, as a user chooses it in the settings, in a window 900 px wide.
  click_first(".tb-gear");
  std::string chinese;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& b : find(".settings-section .seg button")) {
      if (text(b) == "中文") chinese = b;
    }
    return !chinese.empty();
  }));
  click(chinese);
  click_first(".settings .back-btn");
  const Status resized = driver_->set_window_size(900, 700);
  ASSERT_TRUE(resized) << resized.error().render();
  EXPECT_TRUE(eventually([&] { return run("return innerWidth") == 900; }))
      << run("return innerWidth");

  EXPECT_TRUE(eventually([&] {
    badges = texts(".vl-sess .badge");
    return badges.size() == 4 && badges[1] == "4 帧";
  })) << joined(badges);
  EXPECT_EQ(badges, (Texts{"v1–4", "4 帧", "「初稿」", "1/4 已隐藏"}));
  EXPECT_EQ(run(kCutTexts), nlohmann::json::array()) << "in the list";

  // Two items without a name side by side: both pickers show their choice.
  click_in_row(".chip-left", version_row("v1"));
  click_in_row(".chip-right", find(".disk-row").front());
  std::vector<std::string> selects;
  ASSERT_TRUE(eventually([&] { return (selects = find(".diff-bar .side-select")).size() == 2; }));
  EXPECT_EQ(run("return arguments[0].selectedOptions[0].text", {selects[1]}), "当前版本");
  EXPECT_EQ(run(kCutTexts), nlohmann::json::array()) << "in the comparison bar";
  EXPECT_TRUE(eventually([&] { return !find(".diff-editor .view-line").empty(); }));
  shot("900-zh");
}

TEST_F(WindowPages, ANameWithABidirectionalControlShowsItsBytes) {
  const std::string name = "invoice\u202Egpj.md";
  const std::string shown = "invoice\\xe2\\x80\\xaegpj.md";
  record(name, "total: 12\n");
  open({});
  std::vector<std::string> rows;
  ASSERT_TRUE(eventually([&] { return (rows = find(".home-row-item")).size() == 1; }));
  EXPECT_EQ(texts(".home-row-item .row-name"), Texts{shown});
  const auto title = driver_->attribute(rows.front(), "title");
  ASSERT_TRUE(title) << title.error().render();
  EXPECT_EQ(*title, docs_.string() + "/" + shown);
  shot("bidi-home");
  click(rows.front());
  Texts brand;
  EXPECT_TRUE(shows(
      ".file-view > .toolbar .brand", [&](const Texts& t) { return t == Texts{shown}; }, brand))
      << joined(brand);
  EXPECT_EQ(run("return /[\u202A-\u202E\u2066-\u2069]/.test(document.body.innerText)"), false);
  shot("bidi-file");
}

TEST_F(WindowPages, AVaultFolderWithABidirectionalControlShowsItsBytes) {
  const fs::path vault = sb_.root() / "vault\u202Eatad";
  sb_.env().set("TARNWICK_HOME", vault.string());
  const RunResult init = tarnwick({"init"});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  const std::string shown = (sb_.root() / "vault\\xe2\\x80\\xaeatad").string();
  open({});
  // The daemon's state in the home view names the folder in its tooltip.
  std::vector<std::string> state;
  ASSERT_TRUE(eventually([&] { return !(state = find(".home > .toolbar .stats")).empty(); }));
  const auto tip = driver_->attribute(state.front(), "title");
  ASSERT_TRUE(tip) << tip.error().render();
  EXPECT_EQ(*tip, shown);

  click_first(".tb-gear");
  std::string about;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& b : find(".settings-section button")) {
      if (text(b) == "About & updates…") about = b;
    }
    return !about.empty();
  }));
  click(about);
  const std::string where = ".about .settings-section:last-child .settings-value";
  Texts path;
  EXPECT_TRUE(shows(
      where, [&](const Texts& t) { return t == Texts{shown}; }, path))
      << joined(path);
  const auto value = find(where);
  ASSERT_EQ(value.size(), 1u);
  const auto title = driver_->attribute(value.front(), "title");
  ASSERT_TRUE(title) << title.error().render();
  EXPECT_EQ(*title, shown);
  EXPECT_EQ(run("return /[\u202A-\u202E\u2066-\u2069]/.test(document.body.innerText)"), false);
  shot("bidi-vault");
}
}  // namespace
}  // namespace tw::test
