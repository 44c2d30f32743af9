// What a successful parse of the command line yields: one variant per
// subcommand, in the order the help lists them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tw::cli {

using Path = std::filesystem::path;

// Each command says whether its arm opens the vault before running.
struct InitCmd {
  static constexpr bool kOpensVault = false;
};
struct RegisterCmd {
  static constexpr bool kOpensVault = true;
  Path path;
};
struct WatchCmd {
  static constexpr bool kOpensVault = true;
  Path path;
};
struct UnwatchCmd {
  static constexpr bool kOpensVault = true;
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
  IgnoreAction action;
};
struct RecordCmd {
  static constexpr bool kOpensVault = true;
  Path path;
  std::string src = "manual";
  std::optional<std::string> note;
};
struct LogCmd {
  static constexpr bool kOpensVault = false;
  std::optional<Path> path;
  uint64_t n = 20;
  bool all = false;
};
struct FilesCmd {
  static constexpr bool kOpensVault = false;
  bool all = false;
};
struct NameCmd {
  static constexpr bool kOpensVault = true;
  Path path;
  std::string at;
  std::optional<std::string> set;
  bool clear = false;
};
struct HideCmd {
  static constexpr bool kOpensVault = true;
  Path path;
  std::string at;
};
struct UnhideCmd {
  static constexpr bool kOpensVault = true;
  Path path;
  std::string at;
};
struct ShowCmd {
  static constexpr bool kOpensVault = false;
  Path path;
  std::string at;
};
struct DiffCmd {
  static constexpr bool kOpensVault = false;
  Path path;
  std::optional<std::string> at;
  std::optional<std::string> from;
  std::optional<std::string> to;
};
struct RestoreCmd {
  static constexpr bool kOpensVault = true;
  Path path;
  std::optional<std::string> at;
  std::optional<Path> out;
};
struct BlameCmd {
  static constexpr bool kOpensVault = false;
  Path path;
};
// Opens the vault only on its fallback road, so it does that itself.
struct UiCmd {
  static constexpr bool kOpensVault = false;
  std::optional<Path> a;
  std::optional<Path> b;
  std::optional<std::string> app;
  std::optional<std::string> theme;
};
struct StatusCmd {
  static constexpr bool kOpensVault = false;
};
struct ScanCmd {
  static constexpr bool kOpensVault = true;
};
struct StartCmd {
  static constexpr bool kOpensVault = false;
  bool boot = false;
};
struct StopCmd {
  static constexpr bool kOpensVault = false;
};

enum class AutostartAction { on, off, status };
struct AutostartCmd {
  static constexpr bool kOpensVault = false;
  AutostartAction action = AutostartAction::status;
};
struct DaemonCmd {
  static constexpr bool kOpensVault = false;
};
struct MigrateCmd {
  static constexpr bool kOpensVault = false;
};

using CliCommand =
    std::variant<InitCmd, RegisterCmd, WatchCmd, UnwatchCmd, IgnoreCmd, RecordCmd, LogCmd, FilesCmd,
                 NameCmd, HideCmd, UnhideCmd, ShowCmd, DiffCmd, RestoreCmd, BlameCmd, UiCmd,
                 StatusCmd, ScanCmd, StartCmd, StopCmd, AutostartCmd, DaemonCmd, MigrateCmd>;

}  // namespace tw::cli
