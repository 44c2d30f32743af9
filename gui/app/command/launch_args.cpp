#include "app/command/launch_args.h"

#include <fmt/format.h>

#include <optional>

#include "base/utf8.h"
#include "platform/files.h"

namespace tw::gui {
namespace {

constexpr const char* kWhiteLabelPair = "白牌模式(--app)仅支持单文件直连";

// The kind of the entry at `path`, links followed; nothing when its metadata
// cannot be read.
std::optional<platform::FileKind> kind_of(const std::string& path) {
  auto info = platform::file_info(path);
  if (!info) return std::nullopt;
  return info->kind;
}

std::string join(const std::vector<std::string>& pieces, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    if (i > begin) out += ' ';
    out += pieces[i];
  }
  return out;
}

void decide_pair(LaunchState& state, const std::string& a, const std::string& b) {
  auto checked = check_compare_paths(a, b);
  if (auto* target = std::get_if<CompareTarget>(&checked)) {
    state.compare = std::move(*target);
  } else {
    state.error = std::get<std::string>(std::move(checked));
  }
}

// Paths with blanks that arrived unquoted come in several pieces: the first
// split where both halves exist decides.
void rejoin_pair(LaunchState& state, const std::vector<std::string>& pieces) {
  for (size_t k = 1; k < pieces.size(); ++k) {
    const std::string left = join(pieces, 0, k);
    if (!kind_of(left)) continue;
    const std::string right = join(pieces, k, pieces.size());
    if (!kind_of(right)) continue;
    decide_pair(state, left, right);
    return;
  }
  state.error =
      fmt::format("用法: tarnwick ui <路径A> <路径B>——两个文件(收到 {} 段,无法还原为两个有效路径)",
                  pieces.size());
}

}  // namespace

std::variant<CompareTarget, std::string> check_compare_paths(const std::string& a,
                                                             const std::string& b) {
  const auto ka = kind_of(a);
  if (!ka) return fmt::format("路径不存在: {}", lossy_utf8(a));
  const auto kb = kind_of(b);
  if (!kb) return fmt::format("路径不存在: {}", lossy_utf8(b));
  // Each test reads the metadata afresh, as the entries may change meanwhile.
  const auto folder = [](const std::string& p) {
    return kind_of(p) == platform::FileKind::directory;
  };
  const bool fa = folder(a), fb = folder(b);
  if (fa && fb) return std::string("不支持比较文件夹,请选择两个文件");
  if (fa || fb) return std::string("须为两个文件");
  if (kind_of(a) == platform::FileKind::regular && kind_of(b) == platform::FileKind::regular) {
    return CompareTarget{"file", a, b};
  }
  return std::string("须为两个文件");
}

LaunchState parse_launch_args(const std::vector<std::string>& args) {
  LaunchState state;
  std::vector<std::string> pieces;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--theme" || arg == "--app") {
      // The next argument is the value whatever it is; none clears the field.
      std::optional<std::string> value;
      if (i + 1 < args.size()) value = lossy_utf8(args[++i]);
      (arg == "--theme" ? state.theme : state.app) = std::move(value);
    } else if (arg.size() >= 2 && arg[0] == '-') {
      continue;  // any other option is ignored
    } else {
      pieces.push_back(arg);
    }
  }
  if (pieces.size() == 1) {
    state.file = pieces[0];
  } else if (pieces.size() >= 2 && state.app) {
    state.error = kWhiteLabelPair;
  } else if (pieces.size() == 2) {
    decide_pair(state, pieces[0], pieces[1]);
  } else if (pieces.size() > 2) {
    rejoin_pair(state, pieces);
  }
  return state;
}

}  // namespace tw::gui
