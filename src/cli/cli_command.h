// What a successful parse of the command line yields: one variant per
// subcommand, in the order the help lists them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace CLI {
// Forward-declared so each describe can take and return CLI11 apps by reference and pointer
// without this header including the library.
class App;
}

namespace tw::cli {

using Path = std::filesystem::path;

// Each command says whether its arm opens the vault before running, and
// describes itself (command_tree.cpp): `describe` adds its subcommand under
// `parent`, with every option and argument bound straight into its fields.
struct InitCmd {
  // False, so dispatch runs init with ctx.vault null and opens nothing beforehand.
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
};
struct RegisterCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  // Stored as given by the required PATH positional, relative or not.
  Path path;
};
struct WatchCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
};
struct UnwatchCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
};

struct IgnoreAdd {
  std::string name;
};
struct IgnoreRemove {
  std::string name;
};
struct IgnoreList {};
using IgnoreAction = std::variant<IgnoreAdd, IgnoreRemove, IgnoreList>;

struct IgnoreCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  // Filled by whichever of add, remove or list is parsed: add and remove set it from their name
  // argument, list from its callback.
  IgnoreAction action;
};
struct RecordCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
  // Applies when --src is absent; the tree's default_str only repeats it in the help.
  std::string src = "manual";
  // Empty when --note is absent, which differs from a note given as an empty string.
  std::optional<std::string> note;
};
struct LogCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  std::optional<Path> path;
  // Applies when -n is absent; the -n callback also falls back to 20 for a value it cannot parse.
  uint64_t n = 20;
  bool all = false;
};
struct FilesCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  bool all = false;
};
struct NameCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
  std::string at;
  // The tree makes neither --set nor --clear required and does not exclude one from the other.
  std::optional<std::string> set;
  bool clear = false;
};
struct HideCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
  std::string at;
};
struct UnhideCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
  std::string at;
};
struct ShowCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  Path path;
  std::string at;
};
struct DiffCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  Path path;
  // All three are optional; the handler refuses --from without --to or the reverse, and otherwise
  // diffs --at or the first history row against the disk.
  std::optional<std::string> at;
  std::optional<std::string> from;
  std::optional<std::string> to;
};
struct RestoreCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
  Path path;
  std::optional<std::string> at;
  // No UTF-8 check is applied to --out, unlike --at.
  std::optional<Path> out;
};
struct BlameCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  Path path;
};
// Opens the vault only on its fallback road, so it does that itself.
struct UiCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  std::optional<Path> a;
  // Positionals fill in order, so a single path lands in a and leaves b empty.
  std::optional<Path> b;
  std::optional<std::string> app;
  std::optional<std::string> theme;
};
struct StatusCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
};
struct ScanCmd {
  static constexpr bool kOpensVault = true;
  CLI::App* describe(CLI::App& parent);
};
struct StartCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  // Set only by --boot, which the tree hides from start's help.
  bool boot = false;
};
struct StopCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
};

enum class AutostartAction { on, off, status };
struct AutostartCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
  // Stays status when autostart is given without a nested subcommand, which the tree permits.
  AutostartAction action = AutostartAction::status;
};
struct DaemonCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
};
struct MigrateCmd {
  static constexpr bool kOpensVault = false;
  CLI::App* describe(CLI::App& parent);
};

using CliCommand =
    std::variant<InitCmd, RegisterCmd, WatchCmd, UnwatchCmd, IgnoreCmd, RecordCmd, LogCmd, FilesCmd,
                 NameCmd, HideCmd, UnhideCmd, ShowCmd, DiffCmd, RestoreCmd, BlameCmd, UiCmd,
                 StatusCmd, ScanCmd, StartCmd, StopCmd, AutostartCmd, DaemonCmd, MigrateCmd>;

}  // namespace tw::cli
