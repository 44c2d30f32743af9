/*
 * Builds the CLI11 command tree that parses the command line into a CliCommand. Each command's
 * describe adds its subcommand and binds options through value_option, which hands the raw first
 * string to a setter, so CLI11 converts nothing and validators such as kText and kUnsigned do all
 * the checking. add<Cmd> keeps a command's fields in a shared_ptr owned by its subcommand's
 * callback, which copies them into the caller's `parsed` once that subcommand has been parsed.
 * cli_command walks kCommands to add every subcommand, or only the one named by `only`, and
 * subcommand_named looks words up in the same table.
 */
#include "cli/command_tree.h"

#include <functional>
#include <memory>

#include "base/decimal.h"
#include "base/utf8.h"

namespace tw::cli {
namespace {

// Text arguments must be valid UTF-8; paths may be any bytes.
const CLI::Validator kText(
    [](std::string& value) -> std::string {
      // An empty string tells CLI11 the value passed; any other string is the error message it
      // reports for that argument.
      return is_valid_utf8(value) ? std::string() : "argument is not valid UTF-8";
    },
    "", "TEXT");

// Decimal digits with an optional "+"; no sign, octal or hex forms.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  // So "+5" reads as 5, while "-5", "0x5" or any other non-digit form yields nullopt.
  return parse_uint64(s, LeadingPlus::accept);
}

// Refuses -n values that parse_unsigned cannot read, using the same rule the -n callback applies.
const CLI::Validator kUnsigned(
    [](std::string& value) -> std::string {
      return parse_unsigned(value) ? std::string() : "invalid digit found in string";
    },
    "", "UINT");

// An option (or positional) whose value, as given, goes to `take` once
// parsed; CLI11 converts nothing.
CLI::Option* value_option(CLI::App& cmd, const std::string& name, const std::string& help,
                          std::function<void(const std::string&)> take) {
  // The callback uses only the first collected value and always returns true, so any refusal of a
  // value must come from a validator attached to the option.
  return cmd.add_option(
      name,
      [take = std::move(take)](const CLI::results_t& values) {
        take(values.front());
        return true;
      },
      help);
}

// `field` (text or path, plain or optional) takes the value as given.
template <class Field>
std::function<void(const std::string&)> into(Field& field) {
  // Captures `field` by reference, so it must outlive the parse; add<Cmd> arranges that by keeping
  // the fields in a shared_ptr held by the subcommand callback. Assignment turns the string into a
  // path or an engaged optional as the field's type requires.
  return [&field](const std::string& value) { field = value; };
}

// A flag that sets `field` when given at all, whatever value follows it
// ("--all=false" too); set up as CLI11 sets up its own flags.
CLI::Option* flag(CLI::App& cmd, const std::string& name, const std::string& help, bool& field) {
  CLI::Option* o = cmd.add_option(
      name,
      [&field](const CLI::results_t&) {
        field = true;
        return true;
      },
      help);
  o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Zero expected values lets "--all" stand alone without taking the next word as its value.
  o->expected(0);
  o->required(false);
  return o;
}

CLI::App* subcommand(CLI::App& parent, const char* name, const char* about, bool hidden = false) {
  CLI::App* sub = parent.add_subcommand(name, about);
  // An empty group hides the subcommand from the help list while it still parses; daemon and
  // migrate use this.
  if (hidden) sub->group("");
  return sub;
}

template <class Field>
CLI::Option* positional_path(CLI::App& cmd, const char* id, const char* value_name, bool required,
                             Field& field, const char* help = "") {
  // Positionals and options share value_option: an id without a leading dash makes CLI11 treat it
  // as positional, and type_name sets the shown value name.
  CLI::Option* o = value_option(cmd, id, help, into(field))->type_name(value_name);
  if (required) o->required();
  return o;
}

template <class Field>
CLI::Option* text_option(CLI::App& cmd, const char* flag, const char* value_name, Field& field,
                         const char* help = "") {
  // Every text option gets the UTF-8 check; paths, added through positional_path or a plain
  // value_option, get none.
  return value_option(cmd, flag, help, into(field))->type_name(value_name)->check(kText);
}

// Adds the `help` entry that prints the help of the named subcommands.
void add_help_entry(CLI::App& cmd) {
  // Everything after `help` is a subcommand name, even one that is also a
  // sibling of `help`.
  cmd.add_subcommand("help", "Print this message or the help of the given subcommand(s)")
      ->prefix_command();
}

// The path and --at of hide, unhide and show.
CLI::App* selector_command(CLI::App& parent, const char* name, const char* about, Path& path,
                           std::string& at) {
  CLI::App* sub = subcommand(parent, name, about);
  // Both path and --at are required, so selecting hide, unhide or show without either one is a
  // usage error.
  positional_path(*sub, "path", "PATH", true, path);
  text_option(*sub, "--at", "AT", at)->required();
  return sub;
}

// Adds command `Cmd`, its fields living as long as the tree; a parse that
// selects it leaves it in `parsed`. Nested subcommands finish before their
// parent, so a group's action is set when its own callback runs.
template <class Cmd>
void add(CLI::App& parent, CliCommand& parsed) {
  // Shared so that the callback's copy keeps the fields alive as long as the tree, while the
  // option setters bound in describe write into them by reference.
  auto fields = std::make_shared<Cmd>();
  // The copy into `parsed` runs when this subcommand's parse completes, after its option setters
  // have run; for ignore and autostart the nested callbacks have set action by then.
  fields->describe(parent)->callback([fields, &parsed] { parsed = *fields; });
}

}  // namespace

CLI::App* InitCmd::describe(CLI::App& parent) {
  return subcommand(parent, "init", "初始化 vault(默认 ~/.tarnwick)");
}

CLI::App* RegisterCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "register", "登记:加入守望名单(不存内容)");
  positional_path(*cmd, "path", "PATH", true, path);
  return cmd;
}

CLI::App* WatchCmd::describe(CLI::App& parent) {
  CLI::App* cmd =
      subcommand(parent, "watch", "守望目录:递归纳入其下所有纯文本(初始全量基线,每个文件先记 v1)");
  positional_path(*cmd, "path", "PATH", true, path);
  return cmd;
}

CLI::App* UnwatchCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "unwatch", "取消守望目录(其下文件名单条目一并移除;历史保留)");
  positional_path(*cmd, "path", "PATH", true, path);
  return cmd;
}

CLI::App* IgnoreCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "ignore", "忽略名单管理(目录名,任何深度)");
  // Zero or one nested subcommand, so a bare `ignore` still selects IgnoreCmd with action left as
  // default-constructed.
  cmd->require_subcommand(0, 1);
  CLI::App* adding = subcommand(*cmd, "add", "添加忽略目录名(如 node_modules:任何深度都不再纳入)");
  // The name positional writes the whole IgnoreAdd into action as it is parsed, so add needs no
  // subcommand callback of its own.
  value_option(*adding, "name", "", [this](const std::string& name) { action = IgnoreAdd{name}; })
      ->type_name("NAME")
      ->required()
      ->check(kText);
  CLI::App* remove = subcommand(*cmd, "remove", "移除一条忽略");
  value_option(*remove, "name", "",
               [this](const std::string& name) { action = IgnoreRemove{name}; })
      ->type_name("NAME")
      ->required()
      ->check(kText);
  // list has no arguments to carry a setter, so its subcommand callback sets the action instead.
  subcommand(*cmd, "list", "查看忽略名单")->callback([this] { action = IgnoreList{}; });
  add_help_entry(*cmd);
  return cmd;
}

CLI::App* RecordCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "record", "存证:内容有变化才提交,幂等");
  positional_path(*cmd, "path", "PATH", true, path);
  // default_str only affects the help text; the "manual" initializer in RecordCmd is what applies
  // when --src is absent.
  text_option(*cmd, "--src", "SRC", src)->default_str("manual");
  text_option(*cmd, "--note", "NOTE", note);
  return cmd;
}

CLI::App* LogCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "log", "时间线:全局(缺省)或单文件");
  positional_path(*cmd, "path", "PATH", false, path);
  // value_or(20) puts the default back if the value cannot be parsed.
  value_option(*cmd, "-n,--n", "",
               [this](const std::string& value) { n = parse_unsigned(value).value_or(20); })
      ->type_name("N")
      ->check(kUnsigned)
      ->default_str("20");
  flag(*cmd, "--all", ("显示被隐藏的记录(隐藏只是展示层过滤,不影响 vN 编号)"), all);
  return cmd;
}

CLI::App* FilesCmd::describe(CLI::App& parent) {
  CLI::App* cmd =
      subcommand(parent, "files", "文件清单:所有有历史的文件(--all 含全部记录都被隐藏的文件)");
  flag(*cmd, "--all", "", all);
  return cmd;
}

CLI::App* NameCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "name", "给某条历史记录命名(或 --clear 清除命名)");
  positional_path(*cmd, "path", "PATH", true, path);
  text_option(*cmd, "--at", "AT", at)->required();
  text_option(*cmd, "--set", "SET", set, "命名(≤60 字,不含 | 与换行)");
  flag(*cmd, "--clear", "", clear);
  return cmd;
}

CLI::App* HideCmd::describe(CLI::App& parent) {
  return selector_command(parent, "hide", "隐藏某条历史记录(默认时间线不再显示,可 unhide 恢复)",
                          path, at);
}

CLI::App* UnhideCmd::describe(CLI::App& parent) {
  return selector_command(parent, "unhide", "恢复显示某条被隐藏的记录", path, at);
}

CLI::App* ShowCmd::describe(CLI::App& parent) {
  return selector_command(parent, "show", "打印某历史版本内容(不动磁盘)", path, at);
}

CLI::App* DiffCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "diff", "对比:缺省=最新快照 vs 磁盘现状");
  positional_path(*cmd, "path", "PATH", true, path);
  text_option(*cmd, "--at", "AT", at);
  text_option(*cmd, "--from", "FROM", from);
  text_option(*cmd, "--to", "TO", to);
  return cmd;
}

CLI::App* RestoreCmd::describe(CLI::App& parent) {
  CLI::App* cmd =
      subcommand(parent, "restore", "恢复到指定版本(缺省弹交互选择器;恢复前自动安全快照)");
  positional_path(*cmd, "path", "PATH", true, path);
  text_option(*cmd, "--at", "AT", at);
  // --out is a path, so unlike --at it gets no UTF-8 check.
  value_option(*cmd, "--out", "", into(out))->type_name("OUT");
  return cmd;
}

CLI::App* BlameCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "blame", "行级溯源");
  positional_path(*cmd, "path", "PATH", true, path);
  return cmd;
}

CLI::App* UiCmd::describe(CLI::App& parent) {
  CLI::App* cmd =
      subcommand(parent, "ui",
                 "打开图形界面(tarnwick-gui);可带文件路径直达其历史页,或两个文件直达对比视图; "
                 "找不到 GUI 时回退 fossil 时间线浏览器");
  positional_path(*cmd, "a", "A", false, a,
                  "路径A:单路径=直达该文件的历史页(缺省=清单首页);GUI 缺席回退 fossil 时忽略");
  positional_path(*cmd, "b", "B", false, b, "路径B:与路径A同给 → 两个文件,直达 GUI 文本对比视图");
  text_option(*cmd, "--app", "APP", app,
              "宿主白牌标识(需求017,vantrel 集成契约):如 `vantrel`——GUI 以宿主品牌观感 "
              "呈现(标题栏 logo/标题、窗口图标、隐藏工具自身设置)。仅支持单文件直连, "
              "与双路径互斥。原样透传给 GUI 启动参数。");
  text_option(*cmd, "--theme", "THEME", theme,
              "宿主主题 dark|light(需求017):GUI 本次会话按它渲染(不写自身偏好); "
              "缺省用 GUI 自身主题偏好(默认跟随系统)");
  return cmd;
}

CLI::App* StatusCmd::describe(CLI::App& parent) {
  return subcommand(parent, "status", "vault 状态");
}

CLI::App* ScanCmd::describe(CLI::App& parent) {
  return subcommand(parent, "scan", "立即补录扫描(平时由守护进程周期执行)");
}

CLI::App* StartCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "start", "启动后台守护进程(名单监听 + 周期补录)");
  // Grouped into "" so --boot is hidden from start's help but still accepted.
  flag(*cmd, "--boot", ("开机自启专用:跳过就绪等待与打印,缩短 logon 闪窗"), boot)->group("");
  return cmd;
}

CLI::App* StopCmd::describe(CLI::App& parent) {
  return subcommand(parent, "stop", "停止守护进程");
}

CLI::App* AutostartCmd::describe(CLI::App& parent) {
  CLI::App* cmd = subcommand(parent, "autostart", "开机自启管理(XDG 自启动项;GUI 设置页同一实现)");
  // Zero or one nested subcommand; with none, action keeps its status default.
  cmd->require_subcommand(0, 1);
  for (const auto& [name, about, set] :
       {std::tuple{"on", "开机自动启动守护进程(写 XDG 自启动项,无需管理员)", AutostartAction::on},
        std::tuple{"off", "取消开机自启", AutostartAction::off},
        std::tuple{"status", "查看当前状态", AutostartAction::status}}) {
    // set is copied by init-capture because the tuples it binds to live only as long as the loop,
    // while the callback runs later during parsing.
    subcommand(*cmd, name, about)->callback([this, set = set] { action = set; });
  }
  add_help_entry(*cmd);
  return cmd;
}

CLI::App* DaemonCmd::describe(CLI::App& parent) {
  return subcommand(parent, "daemon", "守护进程主循环(start 的载体;前台运行,供调试)", true);
}

CLI::App* MigrateCmd::describe(CLI::App& parent) {
  return subcommand(parent, "migrate",
                    "品牌迁移(需求023):~/.ombrel → ~/.tarnwick 搬家 + fossil 锚点修复,幂等; "
                    "正常情况下三个进程入口已自动调,安装程序装完显式跑一次兜底",
                    true);
}

namespace {

// add is the instantiated add<Cmd>, so one table drives both building the tree and looking names
// up.
struct Listed {
  const char* name;  // as its describe() names it
  void (*add)(CLI::App&, CliCommand&);
};

// In the order the help lists them.
constexpr Listed kCommands[] = {
    {"init", add<InitCmd>},       {"register", add<RegisterCmd>}, {"watch", add<WatchCmd>},
    {"unwatch", add<UnwatchCmd>}, {"ignore", add<IgnoreCmd>},     {"record", add<RecordCmd>},
    {"log", add<LogCmd>},         {"files", add<FilesCmd>},       {"name", add<NameCmd>},
    {"hide", add<HideCmd>},       {"unhide", add<UnhideCmd>},     {"show", add<ShowCmd>},
    {"diff", add<DiffCmd>},       {"restore", add<RestoreCmd>},   {"blame", add<BlameCmd>},
    {"ui", add<UiCmd>},           {"status", add<StatusCmd>},     {"scan", add<ScanCmd>},
    {"start", add<StartCmd>},     {"stop", add<StopCmd>},         {"autostart", add<AutostartCmd>},
    {"daemon", add<DaemonCmd>},   {"migrate", add<MigrateCmd>},
};

}  // namespace

std::unique_ptr<CLI::App> cli_command(const std::string& program_name, CliCommand& parsed,
                                      std::string_view only) {
  auto root = std::make_unique<CLI::App>("Markdown 文档历史回溯工具", program_name);
  // -V and --version print the program name with kProgramVersion as CLI11's version request.
  root->set_version_flag("-V,--version", program_name + " " + kProgramVersion);
  // Zero subcommands is accepted here, so a bare call parses without error and leaves `parsed`
  // untouched for the caller to judge.
  root->require_subcommand(0, 1);
  for (const Listed& command : kCommands) {
    // An `only` that matches no entry leaves the root with no subcommands at all.
    if (only.empty() || only == command.name) command.add(*root, parsed);
  }
  // The help entry is added only to the full tree, never to a single-command root.
  if (only.empty()) add_help_entry(*root);
  return root;
}

std::optional<std::string_view> subcommand_named(std::string_view word) {
  for (const Listed& command : kCommands) {
    // Returns the table's own string literal, so the view stays valid after `word` is gone.
    if (word == command.name) return command.name;
  }
  return std::nullopt;
}

}  // namespace tw::cli
