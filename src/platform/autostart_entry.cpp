/*
 * Reads and writes XDG autostart desktop entries. Writing renders the text: exec_value quotes each
 * argument at the Exec= quoting level, then escapes the whole line at the string level.
 * write_file_atomic then puts the file in place. Reading parses only keys of the [Desktop Entry]
 * group. For Exec=, parse_exec_value undoes the string level first and the quoting second, the
 * reverse of the order they were applied. split_environment then peels a leading env prefix off
 * into variables.
 */
#include "platform/autostart_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/user_config.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Compared with the text between '[' and the first ']' of a group header.
constexpr std::string_view kGroup = "Desktop Entry";
// An entry is a few hundred bytes; anything larger is not ours to read whole.
constexpr size_t kMaxEntryBytes = 1 << 20;

// Characters that the Exec= rules reserve outside quotes.
bool needs_quotes(std::string_view arg) {
  // An empty argument is quoted so that it stays an argument as "" instead of vanishing between
  // blanks.
  if (arg.empty()) return true;
  for (char c : arg) {
    // Control characters and DEL.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    if (std::strchr(" \"'\\><~|&;$*?#()`", c) != nullptr) return true;
  }
  return false;
}

// One argument at the quoting level of Exec=.
std::string quote_arg(std::string_view arg, bool always) {
  std::string out;
  // The program (always set) is quoted whatever it holds; other arguments only when needs_quotes
  // finds a reserved character.
  const bool quoted = always || needs_quotes(arg);
  if (quoted) out += '"';
  for (char c : arg) {
    // Percent is doubled inside and outside quotes: 50% becomes 50%%.
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Unquoted arguments never hold these four characters, since needs_quotes lists them all;
    // inside quotes a"b becomes "a\"b".
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// A value at the string level of the file: backslash and line breaks escaped,
// a leading blank kept.
std::string escape_string(std::string_view value) {
  // Applied after quoting, so a quoted "x\$y" is written in the file as "x\\$y".
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Only the first space becomes \s, because parsing trims blanks around a value; later
        // spaces survive as they are.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The string level undone; an unknown escape stays as written, so that the
// quoting level still sees it.
std::string unescape_string(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is copied unchanged.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[i + 1];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // A quoting-level escape such as \$ keeps its backslash here for parse_exec_value to handle.
      default:
        out += '\\';
        out += next;
    }
    ++i;
  }
  return out;
}

// "%%" is a literal percent sign; other field codes stay as written.
std::string unescape_percent(std::string_view arg) {
  std::string out;
  for (size_t i = 0; i < arg.size(); ++i) {
    out += arg[i];
    // "%%" gives "%", while "%f" stays "%f".
    if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
  }
  return out;
}

// NAME=VALUE as env(1) reads it, NAME a portable variable name.
bool is_assignment(std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = arg[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // The first character must be a letter or underscore, and later ones may be digits, so "1X=a"
    // is not an assignment.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<fs::path> autostart_dir() {
  auto config = user_config_dir();
  // Any error from user_config_dir is replaced by this message.
  if (!config) return Error("无法定位自启动目录(XDG_CONFIG_HOME/HOME)");
  return *config / "autostart";
}

// Example: env LANG=C and command /bin/tw --x give env LANG=C "/bin/tw" --x.
std::string exec_value(const std::vector<std::string>& command, const EntryEnvironment& env) {
  std::string line;
  if (!env.empty()) {
    line += "env ";
    for (const auto& [name, value] : env) line += quote_arg(name + "=" + value, false) + " ";
  }
  for (size_t i = 0; i < command.size(); ++i) {
    if (i > 0) line += ' ';
    line += quote_arg(command[i], i == 0);
  }
  return escape_string(line);
}

std::pair<EntryEnvironment, std::vector<std::string>> split_environment(
    std::vector<std::string> args) {
  EntryEnvironment env;
  if (args.empty() || args.front() != "env") return {std::move(env), std::move(args)};
  size_t i = 1;
  // Stops at the first argument that is not an assignment; if every argument is one, the command
  // ends up empty.
  for (; i < args.size() && is_assignment(args[i]); ++i) {
    const size_t eq = args[i].find('=');
    env.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
  return {std::move(env), std::move(args)};
}

std::optional<std::vector<std::string>> parse_exec_value(std::string_view value) {
  // The string level is undone before quotes and blanks are read, matching exec_value's order in
  // reverse.
  const std::string s = unescape_string(value);
  std::vector<std::string> args;
  size_t i = 0;
  const auto blank = [&](size_t at) { return s[at] == ' ' || s[at] == '\t'; };
  while (true) {
    while (i < s.size() && blank(i)) ++i;
    if (i == s.size()) break;
    std::string arg;
    // One argument may mix quoted and unquoted runs: a"b c"d reads as ab cd.
    while (i < s.size() && !blank(i)) {
      if (s[i] != '"') {
        arg += s[i++];
        continue;
      }
      ++i;
      bool closed = false;
      while (i < s.size()) {
        const char c = s[i];
        // Inside quotes only these four characters are escapes; any other backslash is kept
        // literally.
        if (c == '\\' && i + 1 < s.size() && std::strchr("\"`$\\", s[i + 1]) != nullptr) {
          arg += s[i + 1];
          i += 2;
        } else if (c == '"') {
          closed = true;
          ++i;
          break;
        } else {
          arg += c;
          ++i;
        }
      }
      // An unclosed quote rejects the whole value, not just this argument.
      if (!closed) return std::nullopt;
    }
    // Percent doubling is undone last, after the quotes are gone.
    args.push_back(unescape_percent(arg));
  }
  return args;
}

std::string render_autostart_entry(const AutostartEntry& entry) {
  // X-GNOME-Autostart-enabled is always written as true, so a rendered entry can only read back as
  // hidden through Hidden=true.
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_string(entry.name) + "\n";
  // An empty comment is left out and reads back empty.
  if (!entry.comment.empty()) text += "Comment=" + escape_string(entry.comment) + "\n";
  text += "Exec=" + exec_value(entry.command, entry.env) + "\n";
  text += "Terminal=false\nNoDisplay=true\n";
  if (entry.hidden) text += "Hidden=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

AutostartEntry parse_autostart_entry(std::string_view text) {
  AutostartEntry entry;
  bool in_group = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A trailing carriage return is dropped, so CRLF files read like LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header lacking ']' or naming another group ends the group; keys are skipped until a
      // matching header appears again.
      in_group = close != std::string_view::npos && line.substr(1, close - 1) == kGroup;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_group || eq == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    if (key == "Exec") {
      // A later Exec= replaces an earlier one; a broken value leaves both the command and the
      // variables empty.
      std::tie(entry.env, entry.command) =
          split_environment(parse_exec_value(value).value_or(std::vector<std::string>{}));
    } else if (key == "Name") {
      entry.name = unescape_string(value);
    } else if (key == "Comment") {
      entry.comment = unescape_string(value);
    } else if (key == "Hidden") {
      // Once either key hides the entry, later lines cannot clear it.
      entry.hidden = entry.hidden || value == "true";
    } else if (key == "X-GNOME-Autostart-enabled") {
      // GNOME's own switch for an entry that stays on disk.
      entry.hidden = entry.hidden || value == "false";
    }
  }
  return entry;
}

Status write_autostart_entry_file(const fs::path& file, const AutostartEntry& entry) {
  // The base directory rules ask for 0700 on folders they create.
  TW_TRY(make_dirs(file.parent_path(), 0700));
  return write_file_atomic(file, render_autostart_entry(entry));
}

Result<std::optional<AutostartEntry>> read_autostart_entry_file(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file or folder gives an empty optional, not an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<AutostartEntry>();
    return Error::from_errno(errno);
  }
  std::string text;
  char buf[8192];
  // Reading stops once the limit is reached; the rest of a larger file goes unread and what was
  // read is still parsed.
  while (text.size() < kMaxEntryBytes) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return std::optional<AutostartEntry>(parse_autostart_entry(text));
}

Status delete_autostart_entry_file(const fs::path& file) {
  // A missing file or folder counts as already deleted.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return Error::from_errno(errno);
  }
  return ok();
}

}  // namespace tw::platform
