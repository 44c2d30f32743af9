#include "cli/command_tree.h"

#include "base/decimal.h"
#include "base/utf8.h"

namespace tw::cli {
namespace {

// Text arguments must be valid UTF-8; paths may be any bytes.
const CLI::Validator kText(
    [](std::string& value) -> std::string {
      return is_valid_utf8(value) ? std::string() : "argument is not valid UTF-8";
    },
    "", "TEXT");

// Decimal digits with an optional "+"; no sign, octal or hex forms.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  return parse_uint64(s, LeadingPlus::accept);
}

const CLI::Validator kUnsigned(
    [](std::string& value) -> std::string {
      return parse_unsigned(value) ? std::string() : "invalid digit found in string";
    },
    "", "UINT");

// An option read back through its results rather than a bound variable.
CLI::Option* unbound_option(CLI::App& cmd, const std::string& name, const std::string& help) {
  return cmd.add_option(name, help);
}

CLI::Option* unbound_flag(CLI::App& cmd, const std::string& name, const std::string& help) {
  return cmd.add_flag(name, help);
}

CLI::App* subcommand(CLI::App& parent, const char* name, const char* about, bool hidden = false) {
  CLI::App* sub = parent.add_subcommand(name, about);
  if (hidden) sub->group("");
  return sub;
}

CLI::Option* positional_path(CLI::App& cmd, const char* id, const char* value_name, bool required,
                             const char* help = "") {
  CLI::Option* o = unbound_option(cmd, id, help)->type_name(value_name);
  if (required) o->required();
  return o;
}

CLI::Option* text_option(CLI::App& cmd, const char* flag, const char* value_name,
                         const char* help = "") {
  return unbound_option(cmd, flag, help)->type_name(value_name)->check(kText);
}

// Adds the `help` entry that prints the help of the named subcommands.
void add_help_entry(CLI::App& cmd) {
  // Everything after `help` is a subcommand name, even one that is also a
  // sibling of `help`.
  cmd.add_subcommand("help", "Print this message or the help of the given subcommand(s)")
      ->prefix_command();
}

std::string text_of(const CLI::App& cmd, const char* name) {
  return cmd.get_option(name)->as<std::string>();
}

std::optional<std::string> optional_text(const CLI::App& cmd, const char* name) {
  const CLI::Option* o = cmd.get_option(name);
  if (o->count() == 0) return std::nullopt;
  return o->as<std::string>();
}

std::optional<Path> optional_path(const CLI::App& cmd, const char* name) {
  auto s = optional_text(cmd, name);
  if (!s) return std::nullopt;
  return Path(*s);
}

bool flag(const CLI::App& cmd, const char* name) {
  return cmd.get_option(name)->count() > 0;
}

}  // namespace

std::unique_ptr<CLI::App> cli_command(const std::string& program_name) {
  auto root = std::make_unique<CLI::App>("Markdown 文档历史回溯工具", program_name);
  root->set_version_flag("-V,--version", program_name + " " + kProgramVersion);
  root->require_subcommand(0, 1);

  subcommand(*root, "init", "初始化 vault(默认 ~/.tarnwick)");
  positional_path(*subcommand(*root, "register", "登记:加入守望名单(不存内容)"), "path", "PATH",
                  true);
  positional_path(
      *subcommand(*root, "watch", "守望目录:递归纳入其下所有纯文本(初始全量基线,每个文件先记 v1)"),
      "path", "PATH", true);
  positional_path(*subcommand(*root, "unwatch", "取消守望目录(其下文件名单条目一并移除;历史保留)"),
                  "path", "PATH", true);

  CLI::App* ignore = subcommand(*root, "ignore", "忽略名单管理(目录名,任何深度)");
  ignore->require_subcommand(0, 1);
  positional_path(*subcommand(*ignore, "add", "添加忽略目录名(如 node_modules:任何深度都不再纳入)"),
                  "name", "NAME", true)
      ->check(kText);
  positional_path(*subcommand(*ignore, "remove", "移除一条忽略"), "name", "NAME", true)
      ->check(kText);
  subcommand(*ignore, "list", "查看忽略名单");
  add_help_entry(*ignore);

  CLI::App* record = subcommand(*root, "record", "存证:内容有变化才提交,幂等");
  positional_path(*record, "path", "PATH", true);
  text_option(*record, "--src", "SRC")->default_str("manual");
  text_option(*record, "--note", "NOTE");

  CLI::App* log = subcommand(*root, "log", "时间线:全局(缺省)或单文件");
  positional_path(*log, "path", "PATH", false);
  unbound_option(*log, "-n,--n", "")->type_name("N")->check(kUnsigned)->default_str("20");
  unbound_flag(*log, "--all", ("显示被隐藏的记录(隐藏只是展示层过滤,不影响 vN 编号)"));

  CLI::App* files =
      subcommand(*root, "files", "文件清单:所有有历史的文件(--all 含全部记录都被隐藏的文件)");
  unbound_flag(*files, "--all", "");

  CLI::App* name = subcommand(*root, "name", "给某条历史记录命名(或 --clear 清除命名)");
  positional_path(*name, "path", "PATH", true);
  text_option(*name, "--at", "AT")->required();
  text_option(*name, "--set", "SET", "命名(≤60 字,不含 | 与换行)");
  unbound_flag(*name, "--clear", "");

  for (const auto& [cmd, about] :
       {std::pair{"hide", "隐藏某条历史记录(默认时间线不再显示,可 unhide 恢复)"},
        std::pair{"unhide", "恢复显示某条被隐藏的记录"},
        std::pair{"show", "打印某历史版本内容(不动磁盘)"}}) {
    CLI::App* sub = subcommand(*root, cmd, about);
    positional_path(*sub, "path", "PATH", true);
    text_option(*sub, "--at", "AT")->required();
  }

  CLI::App* diff = subcommand(*root, "diff", "对比:缺省=最新快照 vs 磁盘现状");
  positional_path(*diff, "path", "PATH", true);
  text_option(*diff, "--at", "AT");
  text_option(*diff, "--from", "FROM");
  text_option(*diff, "--to", "TO");

  CLI::App* restore =
      subcommand(*root, "restore", "恢复到指定版本(缺省弹交互选择器;恢复前自动安全快照)");
  positional_path(*restore, "path", "PATH", true);
  text_option(*restore, "--at", "AT");
  unbound_option(*restore, "--out", "")->type_name("OUT");

  positional_path(*subcommand(*root, "blame", "行级溯源"), "path", "PATH", true);

  CLI::App* ui =
      subcommand(*root, "ui",
                 "打开图形界面(tarnwick-gui);可带文件路径直达其历史页,或两个文件直达对比视图; "
                 "找不到 GUI 时回退 fossil 时间线浏览器");
  positional_path(*ui, "a", "A", false,
                  "路径A:单路径=直达该文件的历史页(缺省=清单首页);GUI 缺席回退 fossil 时忽略");
  positional_path(*ui, "b", "B", false, "路径B:与路径A同给 → 两个文件,直达 GUI 文本对比视图");
  text_option(*ui, "--app", "APP",
              "宿主白牌标识(需求017,vantrel 集成契约):如 `vantrel`——GUI 以宿主品牌观感 "
              "呈现(标题栏 logo/标题、窗口图标、隐藏工具自身设置)。仅支持单文件直连, "
              "与双路径互斥。原样透传给 GUI 启动参数。");
  text_option(*ui, "--theme", "THEME",
              "宿主主题 dark|light(需求017):GUI 本次会话按它渲染(不写自身偏好); "
              "缺省用 GUI 自身主题偏好(默认跟随系统)");

  subcommand(*root, "status", "vault 状态");
  subcommand(*root, "scan", "立即补录扫描(平时由守护进程周期执行)");
  CLI::App* start = subcommand(*root, "start", "启动后台守护进程(名单监听 + 周期补录)");
  unbound_flag(*start, "--boot", ("开机自启专用:跳过就绪等待与打印,缩短 logon 闪窗"))->group("");
  subcommand(*root, "stop", "停止守护进程");

  CLI::App* autostart =
      subcommand(*root, "autostart", "开机自启管理(XDG 自启动项;GUI 设置页同一实现)");
  autostart->require_subcommand(0, 1);
  subcommand(*autostart, "on", "开机自动启动守护进程(写 XDG 自启动项,无需管理员)");
  subcommand(*autostart, "off", "取消开机自启");
  subcommand(*autostart, "status", "查看当前状态");
  add_help_entry(*autostart);

  subcommand(*root, "daemon", "守护进程主循环(start 的载体;前台运行,供调试)", true);
  subcommand(*root, "migrate",
             "品牌迁移(需求023):~/.ombrel → ~/.tarnwick 搬家 + fossil 锚点修复,幂等; "
             "正常情况下三个进程入口已自动调,安装程序装完显式跑一次兜底",
             true);
  add_help_entry(*root);
  return root;
}

CliCommand to_cli_command(const CLI::App& root) {
  const CLI::App& c = *root.get_subcommands().front();
  const std::string& name = c.get_name();
  if (name == "init") return InitCmd{};
  if (name == "register") return RegisterCmd{Path(text_of(c, "path"))};
  if (name == "watch") return WatchCmd{Path(text_of(c, "path"))};
  if (name == "unwatch") return UnwatchCmd{Path(text_of(c, "path"))};
  if (name == "ignore") {
    const CLI::App& a = *c.get_subcommands().front();
    if (a.get_name() == "add") return IgnoreCmd{IgnoreAdd{text_of(a, "name")}};
    if (a.get_name() == "remove") return IgnoreCmd{IgnoreRemove{text_of(a, "name")}};
    return IgnoreCmd{IgnoreList{}};
  }
  if (name == "record") {
    return RecordCmd{Path(text_of(c, "path")), optional_text(c, "--src").value_or("manual"),
                     optional_text(c, "--note")};
  }
  if (name == "log") {
    const auto n = optional_text(c, "-n");
    return LogCmd{optional_path(c, "path"), n ? parse_unsigned(*n).value_or(20) : 20,
                  flag(c, "--all")};
  }
  if (name == "files") return FilesCmd{flag(c, "--all")};
  if (name == "name") {
    return NameCmd{Path(text_of(c, "path")), text_of(c, "--at"), optional_text(c, "--set"),
                   flag(c, "--clear")};
  }
  if (name == "hide") return HideCmd{Path(text_of(c, "path")), text_of(c, "--at")};
  if (name == "unhide") return UnhideCmd{Path(text_of(c, "path")), text_of(c, "--at")};
  if (name == "show") return ShowCmd{Path(text_of(c, "path")), text_of(c, "--at")};
  if (name == "diff") {
    return DiffCmd{Path(text_of(c, "path")), optional_text(c, "--at"), optional_text(c, "--from"),
                   optional_text(c, "--to")};
  }
  if (name == "restore") {
    return RestoreCmd{Path(text_of(c, "path")), optional_text(c, "--at"),
                      optional_path(c, "--out")};
  }
  if (name == "blame") return BlameCmd{Path(text_of(c, "path"))};
  if (name == "ui") {
    return UiCmd{optional_path(c, "a"), optional_path(c, "b"), optional_text(c, "--app"),
                 optional_text(c, "--theme")};
  }
  if (name == "status") return StatusCmd{};
  if (name == "scan") return ScanCmd{};
  if (name == "start") return StartCmd{flag(c, "--boot")};
  if (name == "stop") return StopCmd{};
  if (name == "autostart") {
    const std::string& a = c.get_subcommands().front()->get_name();
    if (a == "on") return AutostartCmd{AutostartAction::on};
    if (a == "off") return AutostartCmd{AutostartAction::off};
    return AutostartCmd{AutostartAction::status};
  }
  if (name == "daemon") return DaemonCmd{};
  return MigrateCmd{};
}

}  // namespace tw::cli
