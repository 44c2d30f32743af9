#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bound_child.h"
#include "platform/unique_fd.h"
#include "support/eventually.h"
#include "support/other_user.h"
#include "support/private_mounts.h"
#include "support/subreaper.h"
#include "support/test_support.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using tw::test::ScopedEnv;
using tw::test::Subreaper;
using tw::test::TempDir;
using tw::test::write_script;
using tw::test::write_text;

ChildSpec shell(const std::string& script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  return spec;
}

ProcessOutput run_ok(const ChildSpec& spec) {
  auto out = run_captured(spec);
  if (!out) ADD_FAILURE() << "start failed: " << out.error().render();
  return out ? std::move(*out) : ProcessOutput{};
}

// Moves this process into `dir` for one test and back afterwards.
class CwdGuard {
 public:
  explicit CwdGuard(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~CwdGuard() { fs::current_path(saved_); }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  fs::path saved_;
};

// Puts `fd` in place of descriptor `target` until dropped.
class FdSwap {
 public:
  FdSwap(int target, int fd) : target_(target), saved_(::dup(target)) { ::dup2(fd, target); }
  ~FdSwap() { ::dup2(saved_.get(), target_); }
  FdSwap(const FdSwap&) = delete;
  FdSwap& operator=(const FdSwap&) = delete;

 private:
  int target_;
  UniqueFd saved_;
};

// Every capture behaves the same whether or not the child ends with us.
class ProcessCapture : public ::testing::TestWithParam<ChildLife> {
 protected:
  static ChildSpec child(const std::string& script) {
    ChildSpec spec = shell(script);
    spec.life = GetParam();
    return spec;
  }
};

INSTANTIATE_TEST_SUITE_P(Lives, ProcessCapture,
                         ::testing::Values(ChildLife::independent, ChildLife::ends_with_parent),
                         [](const ::testing::TestParamInfo<ChildLife>& info) {
                           return info.param == ChildLife::independent ? "Independent"
                                                                       : "EndsWithParent";
                         });

TEST_P(ProcessCapture, CollectsBothStreamsExactly) {
  const ProcessOutput out = run_ok(child("printf 'a\\000b\\r\\n\\377'; printf ' err \\n\\n' >&2"));
  EXPECT_EQ(out.exit_code, 0u);
  EXPECT_EQ(out.out, std::string("a\0b\r\n\xff", 6));
  EXPECT_EQ(out.err, " err \n\n");
}

TEST_P(ProcessCapture, EmptyOutputIsEmpty) {
  const ProcessOutput out = run_ok(child(":"));
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "");
}

// Megabytes on both pipes, switching streams several times: a parent that
// reads one pipe to its end before the other blocks the child forever.
TEST_P(ProcessCapture, SeveralMegabytesOnBothPipesDoNotDeadlock) {
  const ProcessOutput out =
      run_ok(child("head -c 4000000 /dev/zero | tr '\\000' e >&2;"
                   "head -c 3000000 /dev/zero | tr '\\000' o;"
                   "head -c 2000000 /dev/zero | tr '\\000' E >&2;"
                   "head -c 1000000 /dev/zero | tr '\\000' O"));
  EXPECT_EQ(out.exit_code, 0u);
  ASSERT_EQ(out.out.size(), 4000000u);
  ASSERT_EQ(out.err.size(), 6000000u);
  EXPECT_EQ(std::count(out.out.begin(), out.out.begin() + 3000000, 'o'), 3000000);
  EXPECT_EQ(std::count(out.out.begin() + 3000000, out.out.end(), 'O'), 1000000);
  EXPECT_EQ(std::count(out.err.begin(), out.err.begin() + 4000000, 'e'), 4000000);
  EXPECT_EQ(std::count(out.err.begin() + 4000000, out.err.end(), 'E'), 2000000);
}

TEST_P(ProcessCapture, ExitCodes) {
  struct Case {
    const char* script;
    unsigned code;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(run_ok(child(c.script)).exit_code, c.code);
  }
}

// Ignored signals stay ignored across exec; a child must not inherit our
// ignored SIGPIPE.
TEST_P(ProcessCapture, ChildStartsWithDefaultSigpipe) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  const ProcessOutput out = run_ok(child("kill -PIPE $$; exit 0"));
  ::sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(out.exit_code, 128u + SIGPIPE);
}

TEST_P(ProcessCapture, RunsInTheGivenFolder) {
  TempDir dir;
  ChildSpec spec = child("pwd -P");
  spec.cwd = dir.path();
  EXPECT_EQ(run_ok(spec).out, fs::canonical(dir.path()).string() + "\n");
}

TEST_P(ProcessCapture, MissingWorkingFolderFailsToStart) {
  TempDir dir;
  ChildSpec spec = child("exit 0");
  spec.cwd = dir / "missing";
  EXPECT_FALSE(run_captured(spec).ok());
}

// A folder reached through a descriptor of ours runs the child there, even
// moved away: a child that ends with us sees it under a private name of its
// own. One that is covered by a mount, or deleted, starts nothing: the child
// would find the folder by its name and work in another.
TEST_P(ProcessCapture, AFolderReachedThroughADescriptorIsTheChildsOnlyWhileItsNameLeadsThere) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data / "checkout");
  const UniqueFd held(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held);
  const fs::path reach = "/proc/self/fd/" + std::to_string(held.get());
  fs::rename(data, dir / "moved");
  ChildSpec spec = child("pwd -P");
  spec.cwd = reach / "checkout";
  // A system that grants the child no namespaces starts it in the folder
  // itself, as any other child.
  const std::string moved = fs::canonical(dir / "moved" / "checkout").string() + "\n";
  const std::string private_name = (fs::path(kPrivateFolderName) / "checkout").string() + "\n";
  const std::string where = run_ok(spec).out;
  if (GetParam() == ChildLife::ends_with_parent) {
    EXPECT_TRUE(where == private_name || where == moved) << where;
  } else {
    EXPECT_EQ(where, moved);
  }

  fs::create_directories(data / "checkout");
  const auto covered = test::in_private_mounts([&]() -> std::string {
    if (!test::bind_mount(data, dir / "moved")) return "bind mount refused";
    auto ran = run_captured(spec);
    if (ran) return "started in a covered folder: " + ran->out;
    const std::string want = "工作目录已被删除或被别的目录遮盖:" + (reach / "checkout").string();
    return ran.error().render() == want ? "" : ran.error().render();
  });
  if (covered) {
    EXPECT_EQ(*covered, "");
  }

  fs::remove_all(dir / "moved");
  EXPECT_FALSE(run_captured(spec).ok());
}

// A child that ends with us, started in a folder held open, forms names from
// its working folder as Fossil does: replaced midway by a copy at the same
// name, the folder still gets every file, and the copy none. What went
// wrong, or "" when all held; nothing when the system gave the child no
// private name (no namespaces for this user).
std::optional<std::string> replaced_midway(const fs::path& dir) {
  const fs::path data = dir / "data";
  fs::create_directories(data / "checkout");
  const UniqueFd held(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) return "cannot open the folder";
  const fs::path go = dir / "go";
  ChildSpec spec =
      shell("d=$(pwd -P); echo \"$d\" > \"" + (dir / "started").string() + "\"; while [ ! -e \"" +
            go.string() + "\" ]; do sleep 0.01; done; echo late > \"$d/made\"");
  spec.life = ChildLife::ends_with_parent;
  spec.cwd = "/proc/self/fd/" + std::to_string(held.get()) + "/checkout";
  std::optional<Result<ProcessOutput>> ran;
  std::thread child([&] { ran.emplace(run_captured(spec)); });
  const bool started = test::eventually([&] { return fs::exists(dir / "started"); });
  fs::rename(data, dir / "moved");
  fs::create_directories(data / "checkout");
  test::write_text(go, "");
  child.join();
  if (!started || !ran || !ran->ok()) return "the child did not run";
  if ((*ran)->exit_code != 0) return (*ran)->err;
  const std::string where = test::read_text(dir / "started");
  if (where != std::string(kPrivateFolderName) + "/checkout\n") return std::nullopt;
  if (!fs::exists(dir / "moved" / "checkout" / "made")) return "nothing in the folder held";
  if (fs::exists(data / "checkout" / "made")) return "written into the copy";
  return "";
}

TEST(ChildInAHeldFolder, NamesItFormsLeadIntoTheFolderHeldWhenItIsReplacedMidway) {
  TempDir dir;
  const auto failure = replaced_midway(dir.path());
  if (!failure) GTEST_SKIP() << "no namespaces for a child here";
  EXPECT_EQ(*failure, "");
}

// The same for a user without privileges, whose child gets a user namespace
// of its own mapping the user to itself: what it makes is the user's.
TEST(ChildInAHeldFolder, AUserWithoutPrivilegesGetsThePrivateNameToo) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const auto failure = test::as_unprivileged_user([&]() -> std::string {
    // As a program the user starts is: a process that gave up root without
    // an exec keeps its /proc files root's, the user's namespace maps
    // among them.
    ::prctl(PR_SET_DUMPABLE, 1);
    const fs::path mine = dir / "mine";
    fs::create_directory(mine);
    auto got = replaced_midway(mine);
    if (!got) return "skip";
    if (!got->empty()) return *got;
    struct stat made {};
    if (::stat((mine / "moved" / "checkout" / "made").c_str(), &made) != 0) return "no file";
    return made.st_uid == ::geteuid() && made.st_gid == ::getegid() ? "" : "made as another user";
  });
  if (!failure) GTEST_SKIP() << "cannot run as another user here";
  if (*failure == "skip") GTEST_SKIP() << "no user namespaces for this user here";
  EXPECT_EQ(*failure, "");
}

TEST_P(ProcessCapture, EnvironmentSetAndUnset) {
  ScopedEnv env;
  env.set("TW_PROC_KEEP", "keep");
  env.set("TW_PROC_OVER", "parent");
  env.set("TW_PROC_DROP", "drop");
  env.set("TW_PROC_DROPX", "stays");  // shares a prefix with a removed name
  env.unset("TW_PROC_NEW");

  ChildSpec spec = child(
      "printf '%s|%s|%s|%s|%s|' \"${TW_PROC_KEEP-unset}\" \"${TW_PROC_OVER-unset}\" "
      "\"${TW_PROC_DROP-unset}\" \"${TW_PROC_DROPX-unset}\" \"${TW_PROC_NEW-unset}\";"
      "env | grep -c '^TW_PROC_OVER='");
  spec.env_set = {{"TW_PROC_OVER", "child=1"}, {"TW_PROC_NEW", ""}};
  spec.env_unset = {"TW_PROC_DROP"};
  EXPECT_EQ(run_ok(spec).out, "keep|child=1|unset|stays||1\n");

  // The parent's own environment is untouched.
  EXPECT_STREQ(std::getenv("TW_PROC_OVER"), "parent");
  EXPECT_STREQ(std::getenv("TW_PROC_DROP"), "drop");
  EXPECT_EQ(std::getenv("TW_PROC_NEW"), nullptr);
}

// Our own standard input holds unread bytes; the child must see none of them.
TEST_P(ProcessCapture, StandardInputIsDevNull) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const UniqueFd read_end(p[0]);
  {
    const UniqueFd write_end(p[1]);  // closed before the child reads
    ASSERT_EQ(::write(write_end.get(), "leak\n", 5), 5);
  }
  ProcessOutput out;
  {
    FdSwap swap(0, read_end.get());
    out = run_ok(child("readlink /proc/$$/fd/0; cat; echo end"));
  }
  EXPECT_EQ(out.out, "/dev/null\nend\n");
}

TEST_P(ProcessCapture, UnstartableProgramIsAnError) {
  TempDir dir;
  write_text(dir / "plain", "#!/bin/sh\necho no\n");  // not executable
  fs::create_directories(dir / "folder");
  ScopedEnv env;
  env.set("PATH", dir.path().string());
  const std::string programs[] = {
      (dir / "missing").string(), "tw-no-such-program",      "plain",
      (dir / "plain").string(),   (dir / "folder").string(), "",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    ChildSpec spec = child("");
    spec.program = program;
    spec.args.clear();
    auto out = run_captured(spec);
    ASSERT_FALSE(out.ok());
    EXPECT_FALSE(out.error().message().empty());
  }
}

TEST(ResolveProgram, BareNameIsFoundThroughPath) {
  TempDir dir;
  write_text(dir / "a/tool", "not executable");
  fs::create_directories(dir / "b/tool");  // a folder never counts
  write_script(dir / "c/tool", "echo c\n");
  write_script(dir / "d/tool", "echo d\n");
  ScopedEnv env;
  env.set("PATH", "/nonexistent:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                      (dir / "c").string() + ":" + (dir / "d").string());
  auto found = resolve_program("tool");
  ASSERT_TRUE(found.ok()) << found.error().render();
  EXPECT_EQ(*found, (dir / "c/tool").string());

  ChildSpec spec;
  spec.program = "tool";
  EXPECT_EQ(run_ok(spec).out, "c\n");

  EXPECT_FALSE(resolve_program("tw-no-such-tool").ok());
}

TEST(ResolveProgram, EmptyPathElementIsTheCurrentFolder) {
  TempDir parent_dir, child_dir;
  write_script(parent_dir / "tool", "echo parent\n");
  write_script(child_dir / "tool", "echo child\n");
  CwdGuard cwd(parent_dir.path());
  const std::string paths[] = {"", ":/nonexistent", "/nonexistent:", "/nonexistent::/nowhere"};
  for (const std::string& path : paths) {
    SCOPED_TRACE("PATH=" + path);
    ScopedEnv env;
    env.set("PATH", path);
    auto found = resolve_program("tool");
    ASSERT_TRUE(found.ok()) << found.error().render();
    EXPECT_TRUE(fs::path(*found).is_absolute()) << *found;
    EXPECT_TRUE(fs::equivalent(*found, parent_dir / "tool")) << *found;

    // The lookup happens in the parent: the child's folder changes nothing.
    ChildSpec spec;
    spec.program = "tool";
    spec.cwd = child_dir.path();
    EXPECT_EQ(run_ok(spec).out, "parent\n");
  }
}

TEST(ResolveProgram, RelativePathIsMadeAbsoluteAgainstTheParentFolder) {
  TempDir parent_dir, child_dir;
  write_script(parent_dir / "sub/prog", "echo parent\n");
  write_script(child_dir / "sub/prog", "echo child\n");
  CwdGuard cwd(parent_dir.path());
  for (const std::string program : {"sub/prog", "./sub/prog"}) {
    SCOPED_TRACE(program);
    auto found = resolve_program(program);
    ASSERT_TRUE(found.ok()) << found.error().render();
    EXPECT_TRUE(fs::path(*found).is_absolute()) << *found;
    EXPECT_TRUE(fs::equivalent(*found, parent_dir / "sub/prog")) << *found;

    ChildSpec spec;
    spec.program = program;
    spec.cwd = child_dir.path();
    EXPECT_EQ(run_ok(spec).out, "parent\n");
  }
}

TEST(RunInherited, ReturnsTheExitCode) {
  for (const ChildLife life : {ChildLife::independent, ChildLife::ends_with_parent}) {
    SCOPED_TRACE(static_cast<int>(life));
    ChildSpec spec = shell("exit 7");
    spec.life = life;
    auto code = run_inherited(spec);
    ASSERT_TRUE(code.ok()) << code.error().render();
    EXPECT_EQ(*code, 7u);

    ChildSpec missing;
    missing.program = "/nonexistent/tw-prog";
    missing.life = life;
    EXPECT_FALSE(run_inherited(missing).ok());
  }
}

// The child waits for a file that the test creates only after the call has
// returned, so a call that waited for the child would never return.
TEST(SpawnDetached, OwnSessionNullStreamsAndNoInheritedDescriptors) {
  TempDir dir;
  const fs::path report = dir / "report";
  const fs::path go = dir / "go";
  // A descriptor without close-on-exec, which the child must not get.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const int high = 57;
  ASSERT_EQ(::dup2(leaked, high), high);
  ::close(leaked);

  ChildSpec spec = shell(
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2);"
      "if [ -e /proc/$$/fd/57 ]; then fd57=inherited; else fd57=closed; fi;"
      "printf '%s\\n%s\\n' \"$streams\" \"$fd57\" > report.tmp; mv report.tmp report;"
      "i=0; while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done;"
      "echo to-null; exit 5");
  spec.cwd = dir.path();
  auto pid = spawn_detached(spec, DetachedStreams::null);
  ::close(high);
  ASSERT_TRUE(pid.ok()) << pid.error().render();
  ASSERT_GT(*pid, 0);
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  EXPECT_EQ(::getpgid(*pid), *pid);

  write_text(go, "");
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(tw::test::read_text(report), "/dev/null\n/dev/null\n/dev/null\nclosed\n");
}

TEST(SpawnDetached, MissingProgramIsAnError) {
  ChildSpec spec;
  spec.program = "/nonexistent/tw-prog";
  EXPECT_FALSE(spawn_detached(spec, DetachedStreams::null).ok());
}

// The pid a child wrote into `file`, once the file is there.
pid_t wait_for_pid_file(const fs::path& file) {
  tw::test::eventually([&] { return fs::exists(file); });
  return fs::exists(file) ? static_cast<pid_t>(std::stol(tw::test::read_text(file))) : -1;
}

// kill -9 of the parent, while its child runs and it waits for it: a child
// that ends with its parent is killed with it, from the main thread or a
// worker thread alike; an independent one runs on.
TEST(ChildEndsWithParent, KilledParentTakesItsChildAlong) {
  Subreaper subreaper;
  for (const std::string mode : {"bound", "bound-thread", "independent"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    ChildSpec holder;
    holder.program = HOLD_CHILD_BIN;
    holder.args = {mode, "/bin/sh", "-c", "echo $$ > pid.tmp && mv pid.tmp pid; exec sleep 300"};
    holder.cwd = dir.path();
    auto parent = spawn_detached(holder, DetachedStreams::null);
    ASSERT_TRUE(parent.ok()) << parent.error().render();
    const pid_t child = wait_for_pid_file(dir / "pid");
    ASSERT_GT(child, 0) << "the child never started";

    ASSERT_EQ(::kill(*parent, SIGKILL), 0);
    const auto parent_end = tw::test::reap(*parent);
    ASSERT_TRUE(parent_end.has_value());
    EXPECT_TRUE(WIFSIGNALED(*parent_end) && WTERMSIG(*parent_end) == SIGKILL);

    if (mode == "independent") {
      // Still running, now our orphan: end it here.
      int status = 0;
      EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
      ::kill(child, SIGKILL);
      EXPECT_TRUE(tw::test::reap(child).has_value());
      continue;
    }
    const auto child_end = tw::test::reap(child);
    if (!child_end) {
      ::kill(child, SIGKILL);
      (void)tw::test::reap(child);
      ADD_FAILURE() << "the child outlived its parent";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(*child_end) && WTERMSIG(*child_end) == SIGKILL) << *child_end;
  }
}

}  // namespace
}  // namespace tw::platform
