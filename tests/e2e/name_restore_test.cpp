// `name`, `hide`, `unhide` and `restore` as a user runs them, the interactive
// picker included, in a real terminal made by tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/test_support.h"

namespace tw::test {
namespace {

class NameRestoreTest : public ::testing::Test {
 protected:
  // Every test starts from a vault in which n.md is recorded twice, so v1 holds "first\n", v2
  // holds "second\n", and the file on disk holds "second\n". The `init` call runs before docs_ is
  // set.
  void SetUp() override {
    RunResult init = run({"init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    fs::create_directories(sb_.root() / "docs");
    // docs_ is made canonical so that doc_ is an absolute path without links. The restore test
    // compares this exact form with the path the program prints.
    docs_ = fs::canonical(sb_.root() / "docs");
    doc_ = docs_ / "n.md";
    write_text(doc_, "first\n");
    // The order matters: the first record becomes v1 and the second becomes v2. Later tests rely
    // on these labels, and on v3 being the next version made.
    ASSERT_EQ(run({"record", "n.md"}).exit_code, 0);
    write_text(doc_, "second\n");
    ASSERT_EQ(run({"record", "n.md"}).exit_code, 0);
  }

  // Runs the program in the documents' folder.
  RunResult run(const std::vector<std::string>& args) {
    // docs_ is still empty only during SetUp's `init` call. For that call the child gets an empty
    // path and so starts in the default folder.
    return run_program(tarnwick_bin(), args, {}, {}, docs_.empty() ? fs::path() : docs_);
  }

  // Success here means exit 0, exactly `out` on stdout and nothing on stderr. args[0] labels each
  // failure with the command name, so args must not be empty.
  void expect_out(const std::vector<std::string>& args, const std::string& out) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }

  // Refusal here means exit 1, nothing on stdout and exactly `err` on stderr.
  void expect_err(const std::vector<std::string>& args, const std::string& err) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, err) << args[0];
  }

  // With `all`, hidden versions are listed too. A failing `log` is recorded as a test failure, but
  // its output, possibly empty, is still returned.
  std::string log(bool all = false) {
    std::vector<std::string> args = {"log", "n.md"};
    if (all) args.push_back("--all");
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  Sandbox sb_;
  fs::path docs_;
  fs::path doc_;
};

// Counts overlapping matches, because the search resumes one byte after each match. For example,
// count_of("aaa", "aa") is 2, and an empty part counts text.size() + 1.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(NameRestoreTest, ANameIsSetShownInTheLogAndCleared) {
  expect_out({"name", "n.md", "--at", "v1", "--set", "初稿"}, "✔ v1 已命名「初稿」\n");
  // The second log() call runs only when the check fails, to show the log's contents.
  EXPECT_NE(log().find("「初稿」"), std::string::npos) << log();
  // White space around the name is neither stored nor printed.
  expect_out({"name", "n.md", "--at", "head", "--set", "  终稿 "}, "✔ v2 已命名「终稿」\n");
  EXPECT_NE(log().find("「终稿」"), std::string::npos) << log();

  // Clearing v1 removes only v1's name; the name on v2 is not checked afterwards.
  expect_out({"name", "n.md", "--at", "v1", "--clear"}, "○ v1 已清除命名\n");
  EXPECT_EQ(log().find("「初稿」"), std::string::npos) << log();
}

TEST_F(NameRestoreTest, TheNameOptionsAreCheckedAfterTheVaultAndThePath) {
  // A missing --set or --clear is reported before the two options are checked against each other.
  expect_err({"name", "n.md", "--at", "v1"}, "✘ 需要 --set <名> 或 --clear\n");
  expect_err({"name", "n.md", "--at", "v1", "--set", "x", "--clear"}, "✘ --set 与 --clear 互斥\n");

  Sandbox empty;  // no vault at all: its absence is reported first
  RunResult r = run({"name", "n.md", "--at", "v1", "--set", "x", "--clear"});
  EXPECT_EQ(r.exit_code, 1);
  // Only the start of the message is compared (rfind at 0); the path that follows it is not.
  EXPECT_EQ(r.err.rfind("✘ vault 不存在", 0), 0u) << r.err;
}

TEST_F(NameRestoreTest, NamesThatFossilWouldReadAsOptionsAreRefusedWithNothingStored) {
  // The --set=value form lets the value itself begin with a dash.
  expect_err({"name", "n.md", "--at", "v1", "--set=--raw"}, "✘ 命名不能以 - 开头\n");
  expect_err({"name", "n.md", "--at", "v1", "--set=-n"}, "✘ 命名不能以 - 开头\n");
  // `log --all` also lists hidden versions, so no version may carry a name mark or a hidden mark
  // after the refusals.
  const std::string shown = log(true);
  EXPECT_EQ(shown.find("「"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("已隐藏"), std::string::npos) << shown;
}

TEST_F(NameRestoreTest, HideAndUnhideTheSameVersion) {
  expect_out({"hide", "n.md", "--at", "v2"}, "✔ v2 已隐藏(log --all 可见,unhide 恢复)\n");
  // Hiding a version that is already hidden succeeds again with the same message.
  expect_out({"hide", "n.md", "--at", "v2"}, "✔ v2 已隐藏(log --all 可见,unhide 恢复)\n");
  const std::string plain = log();
  EXPECT_NE(plain.find("1 条已隐藏"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("v2 "), std::string::npos) << plain;
  EXPECT_NE(log(true).find("(已隐藏)"), std::string::npos) << log(true);

  expect_out({"unhide", "n.md", "--at", "v2"}, "○ v2 已恢复显示\n");
  EXPECT_EQ(log(true).find("已隐藏"), std::string::npos) << log(true);
}

TEST_F(NameRestoreTest, RestoreAfterAnEditKeepsTheEditAsASafetyVersion) {
  write_text(doc_, "edited\n");
  RunResult r = run({"restore", "n.md", "--at", "v1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The message must start with the absolute document path; the version label that follows is not
  // compared.
  EXPECT_EQ(r.out.rfind("✔ " + doc_.string() + " 已恢复到 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("(若此前有未入库修改,已另存为安全快照)\n"), std::string::npos);
  EXPECT_EQ(read_text(doc_), "first\n");
  const std::string shown = log();
  // Four versions: v1 and v2 from SetUp, then one safety version tagged "[ombrel-safety]" and one
  // restore version tagged "[ombrel-restore]".
  EXPECT_NE(shown.find("(共 4 版)"), std::string::npos) << shown;
  EXPECT_EQ(count_of(shown, "[ombrel-safety]"), 1u) << shown;
  EXPECT_EQ(count_of(shown, "[ombrel-restore]"), 1u) << shown;
  // v3 is the safety version, and it holds the edit that was on disk before the restore.
  RunResult safety = run({"show", "n.md", "--at", "v3"});
  EXPECT_EQ(safety.out, "edited\n");
}

TEST_F(NameRestoreTest, RestoreExportsWithOutAndLeavesTheDocument) {
  // The folders "out/deep" do not exist yet; the export has to produce them for the file to be
  // readable afterwards.
  const fs::path target = sb_.root() / "out" / "deep" / "copy.md";
  expect_out({"restore", "n.md", "--at", "v1", "--out", target.string()},
             "✔ 已导出到 " + target.string() + "\n");
  EXPECT_EQ(read_text(target), "first\n");
  // An export changes neither the document on disk nor its history.
  EXPECT_EQ(read_text(doc_), "second\n");
  EXPECT_NE(log().find("(共 2 版)"), std::string::npos) << log();
}

TEST_F(NameRestoreTest, WithoutATerminalTheRestorePickerIsRefused) {
  write_text(doc_, "edited\n");
  // run_program gives the child /dev/null as standard input.
  expect_err({"restore", "n.md"},
             "✘ 非交互终端,无法弹出选择器;请用 --at 指定,如 --at head / --at \"昨天下午\"\n");
  // The refusal happens before anything is written: the edit stays on disk and no safety version
  // is added.
  EXPECT_EQ(read_text(doc_), "edited\n");
  EXPECT_NE(log().find("(共 2 版)"), std::string::npos) << log();
}

// A shell word for `text`.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen). For example,
  // it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A private tmux server (its own socket in the sandbox) running one command in
// a 120x40 terminal; the server ends with the object.
class TmuxTerminal {
 public:
  // Only the socket path is set here; no tmux command runs until start().
  TmuxTerminal(fs::path tmux, const fs::path& folder) : tmux_(std::move(tmux)) {
    socket_ = folder / "tmux.sock";
  }
  // The server is killed only if start() was called, even when that start reported a failure.
  ~TmuxTerminal() {
    if (started_) (void)tmux({"kill-server"});
  }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  RunResult start(const std::string& command) {
    // started_ is set before the call, so the destructor cleans up even a half-made session.
    started_ = true;
    return tmux({"new-session", "-d", "-s", kSession, "-x", "120", "-y", "40", command});
  }

  // Each element is a tmux key name such as "Down", "Enter" or "C-c", or literal text such as "j".
  // A failed send is a test failure.
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", kSession};
    args.insert(args.end(), keys.begin(), keys.end());
    RunResult r = tmux(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", kSession}).out; }

  // The screen once it shows `text`; waits generously, so that a slow
  // machine only makes the test slower.
  std::string wait_for(const std::string& text) {
    std::string shown;
    // `shown` keeps the last captured screen, so a timeout can report what was visible.
    const bool seen = eventually([&] { return (shown = screen()).find(text) != std::string::npos; },
                                 std::chrono::seconds(90));
    if (seen) return shown;
    ADD_FAILURE() << "the terminal never showed \"" << text << "\"; it shows:\n" << shown;
    // On timeout the failure is recorded, but the screen is still returned so that the caller's
    // own checks run.
    return shown;
  }

 private:
  static constexpr const char* kSession = "tw-picker";

  RunResult tmux(const std::vector<std::string>& args) {
    // -u forces UTF-8 output, -f /dev/null skips any user configuration, and -S selects the
    // private socket.
    std::vector<std::string> all = {"-u", "-f", "/dev/null", "-S", socket_.string()};
    all.insert(all.end(), args.begin(), args.end());
    // TMUX is unset so that a test run from inside tmux is not treated as a nested session.
    return run_program(tmux_, all, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, {"TMUX"});
  }

  fs::path tmux_;
  fs::path socket_;
  bool started_ = false;
};

class RestorePickerTest : public NameRestoreTest {
 protected:
  void SetUp() override {
    auto found = platform::resolve_program("tmux");
    // The skip comes before the base SetUp, so no vault is made when tmux is missing.
    if (!found) GTEST_SKIP() << "tmux is not installed";
    tmux_path_ = *found;
    NameRestoreTest::SetUp();
  }

  // Runs `tarnwick restore n.md` in the terminal, then reports its exit code
  // and whether the terminal settings came back unchanged.
  std::string command() {
    const fs::path script = sb_.root() / "picker.sh";
    std::string body = "trap : INT\n";  // Ctrl-C is for the picker, not this shell
    body += "cd " + quoted(docs_.string()) + " || exit 1\n";
    // The terminal settings are saved before the picker runs and compared after it exits. This
    // detects a picker that leaves raw mode behind.
    body += "before=$(stty -g)\n";
    body += quoted(tarnwick_bin().string()) + " restore n.md\n";
    body += "echo \"[exit $?]\"\n";
    body +=
        "if [ \"$(stty -g)\" = \"$before\" ]; then echo '[tty same]'; else echo '[tty changed]'; "
        "fi\n";
    // The sleep keeps the shell and its pane alive so that the final screen can still be captured.
    // The server's kill in ~TmuxTerminal ends it.
    body += "sleep 600\n";
    write_text(script, body);

    // The command in the pane receives these variables explicitly, with this process's values. A
    // variable that is unset here gets a fixed filler value instead.
    auto env = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(name) + "=" + quoted(value ? value : "tarnwick-test");
    };
    return "env " + env("HOME") + " " + env("TARNWICK_HOME") + " " + env("FOSSIL_HOME") + " " +
           env("XDG_CONFIG_HOME") + " " + env("USER") +
           " TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 /bin/sh " + quoted(script.string());
  }

  fs::path tmux_path_;
};

TEST_F(RestorePickerTest, ArrowKeysPickTheFirstVersionInARealTerminal) {
  write_text(doc_, "edited\n");
  TmuxTerminal term(tmux_path_, sb_.root());
  RunResult started = term.start(command());
  ASSERT_EQ(started.exit_code, 0) << started.err;

  // The newest version first, under the cursor; the disk edit is no version.
  const std::string first = term.wait_for("> v 2");
  EXPECT_NE(first.find("选择要恢复到的版本"), std::string::npos) << first;
  // The row that is not selected is indented by two spaces instead of the cursor mark.
  EXPECT_NE(first.find("  v 1  "), std::string::npos) << first;
  term.keys({"Down"});
  term.wait_for("> v 1");
  term.keys({"Enter"});
  // "[tty " is printed only after restore has exited, whatever the outcome.
  const std::string done = term.wait_for("[tty ");
  EXPECT_NE(done.find("[exit 0]"), std::string::npos) << done;
  EXPECT_NE(done.find("[tty same]"), std::string::npos) << done;
  EXPECT_NE(done.find("已恢复到"), std::string::npos) << done;
  // The disk edit made before the picker becomes the one safety version, and the document now
  // holds v1's text.
  EXPECT_EQ(read_text(doc_), "first\n");
  const std::string shown = log();
  EXPECT_EQ(count_of(shown, "[ombrel-safety]"), 1u) << shown;
  EXPECT_EQ(count_of(shown, "[ombrel-restore]"), 1u) << shown;
}

TEST_F(RestorePickerTest, QuittingThePickerWritesNothingAndRestoresTheTerminal) {
  write_text(doc_, "edited\n");
  TmuxTerminal term(tmux_path_, sb_.root());
  ASSERT_EQ(term.start(command()).exit_code, 0);
  term.wait_for("> v 2");
  // "j" moves down like the Down key, and "q" then quits before anything is chosen.
  term.keys({"j", "q"});
  const std::string done = term.wait_for("[tty ");
  EXPECT_NE(done.find("✘ 已取消"), std::string::npos) << done;
  EXPECT_NE(done.find("[exit 1]"), std::string::npos) << done;
  EXPECT_NE(done.find("[tty same]"), std::string::npos) << done;
  EXPECT_EQ(read_text(doc_), "edited\n");
  EXPECT_NE(log().find("(共 2 版)"), std::string::npos) << log();
}

TEST_F(RestorePickerTest, CtrlCCancelsThePickerAndRestoresTheTerminal) {
  // No edit on disk here. Ctrl-C reaches the picker because the script's shell traps INT.
  TmuxTerminal term(tmux_path_, sb_.root());
  ASSERT_EQ(term.start(command()).exit_code, 0);
  term.wait_for("> v 2");
  term.keys({"C-c"});
  const std::string done = term.wait_for("[tty ");
  EXPECT_NE(done.find("✘ 已取消"), std::string::npos) << done;
  EXPECT_NE(done.find("[exit 1]"), std::string::npos) << done;
  EXPECT_NE(done.find("[tty same]"), std::string::npos) << done;
  // The document still holds v2's text: cancelling wrote nothing.
  EXPECT_EQ(read_text(doc_), "second\n");
}

}  // namespace
}  // namespace tw::test
