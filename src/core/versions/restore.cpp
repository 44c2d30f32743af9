#include "core/versions/restore.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "core/fossil/checkin_comment.h"
#include "core/fossil/fossil_commands.h"
#include "core/record/record.h"
#include "core/record/registration.h"
#include "core/support/local_time.h"
#include "core/vault/vault_key.h"
#include "core/versions/version_selector.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSafetySource = "ombrel-safety";
constexpr const char* kSafetyNote = "restore 前快照:磁盘现状与库内最新版不同";
constexpr const char* kRestoreSource = "ombrel-restore";

Result<const HistoryRow*> choose_row(const std::vector<HistoryRow>& history,
                                     const std::optional<std::string>& selector,
                                     RestoreConsole& console) {
  if (selector) return pick_version(*selector, history);
  if (!console.interactive) {
    return Error("非交互终端,无法弹出选择器;请用 --at 指定,如 --at head / --at \"昨天下午\"");
  }
  auto picked = console.picker.pick(kRestorePrompt, restore_choices(history));
  if (!picked) return std::move(picked).error();
  if (picked->kind == PickOutcome::Kind::cancelled) return Error("已取消");
  if (picked->index >= history.size()) {
    return Error(fmt::format("选择器返回了不存在的第 {} 行", picked->index));
  }
  return &history[picked->index];
}

// Whether the disk content is held by the newest version of `key`, read anew.
Result<bool> disk_is_newest(const VaultPaths& paths, const fs::path& file, const std::string& key) {
  auto history = fossil_file_history(paths.checkout, key);
  if (!history) return std::move(history).error();
  if (history->empty()) return false;
  auto disk = platform::read_file(file);
  if (!disk) return std::move(disk).error();
  auto newest = fossil_cat(paths.checkout, key_to_native_path(key), history->front().uuid);
  if (!newest) return std::move(newest).error();
  return *disk == *newest;
}

// Records the disk state as its own version when its bytes differ from the
// newest version, so that writing back never loses an unrecorded edit. The
// comparison is by content: an edit that kept size and modification time
// still counts, and recording is told not to trust them either.
Status safety_snapshot(const VaultPaths& paths, const fs::path& file, const std::string& key,
                       const HistoryRow& newest) {
  auto info = platform::link_info(file);
  if (!info || info->kind != platform::FileKind::regular) return ok();
  auto disk = platform::read_file(file);
  if (!disk) return std::move(disk).error();
  auto stored = fossil_cat(paths.checkout, key_to_native_path(key), newest.uuid);
  if (!stored) return std::move(stored).error();
  if (*disk == *stored) return ok();

  auto recorded =
      record_file(paths, file, kSafetySource, std::string(kSafetyNote), RecordShortcut::skipped);
  if (!recorded) return std::move(recorded).error();
  if (*recorded) return ok();
  // Nothing new for Fossil: fine when another process recorded this very
  // content meanwhile, a refusal to write back in any other case.
  auto held = disk_is_newest(paths, file, key);
  if (!held) return std::move(held).error();
  if (!*held) {
    return Error(fmt::format("磁盘现状未能存为安全快照,未写回:{}", path_text(file)));
  }
  return ok();
}

// The path as typed, made absolute without resolving anything.
Result<fs::path> lexical_absolute(const fs::path& path) {
  if (path.is_absolute()) return path.lexically_normal();
  auto cwd = platform::current_dir();
  if (!cwd) return std::move(cwd).error();
  return (*cwd / path).lexically_normal();
}

// Why writing the document back at `file` could land anywhere but at that
// very path: a link (or a FIFO, a device) at the document, or a folder on the
// way that now resolves elsewhere. Nothing when the document is a regular
// file or missing, below folders that are what they are named.
std::optional<Error> foreign_target(const fs::path& file) {
  if (auto info = platform::link_info(file)) {
    if (info->kind == platform::FileKind::symlink) {
      return Error(fmt::format("拒绝写回:{} 是符号链接", path_text(file)));
    }
    // A folder there fails the write itself ("写回失败"); a FIFO or a device
    // would take the bytes somewhere else, or hold the write for ever.
    if (info->kind == platform::FileKind::other) {
      return Error(fmt::format("拒绝写回:{} 不是普通文件", path_text(file)));
    }
  }
  // The deepest folder on the way that exists; a link there, dangling or
  // not, is met too.
  fs::path folder = file.parent_path();
  while (!platform::link_info(folder) && folder.has_relative_path()) folder = folder.parent_path();
  auto canon = platform::canonical(folder);
  if (!canon || *canon != folder) {
    return Error(fmt::format("拒绝写回:{} 的上级目录 {} 已指向别处({})", path_text(file),
                             path_text(folder), canon ? path_text(*canon) : "无法解析"));
  }
  return std::nullopt;
}

}  // namespace

Status restore_file(const VaultPaths& paths, const fs::path& path,
                    const std::optional<std::string>& selector,
                    const std::optional<fs::path>& out_path, RestoreConsole& console) {
  // In place, the document is written at the path named, never through a
  // link there.
  if (!out_path) {
    auto typed = lexical_absolute(path);
    if (!typed) return std::move(typed).error();
    if (auto info = platform::link_info(*typed);
        info && info->kind == platform::FileKind::symlink) {
      return Error(fmt::format("拒绝写回:{} 是符号链接", path_text(*typed)));
    }
  }
  auto absolute = abs_path(path);
  if (!absolute) return std::move(absolute).error();
  auto key = vault_key(paths, *absolute);
  if (!key) return std::move(key).error();
  const std::string native = key_to_native_path(*key);

  auto history = fossil_file_history(paths.checkout, *key);
  if (!history) return std::move(history).error();
  if (history->empty()) return Error(fmt::format("{} 没有任何历史,无法恢复", *key));

  auto chosen = choose_row(*history, selector, console);
  if (!chosen) return std::move(chosen).error();
  const HistoryRow& version = **chosen;

  // The document's own path must still be where its folders say: a link
  // there would carry the write-back, or the snapshot, to another file.
  std::optional<Error> foreign = foreign_target(*absolute);
  if (foreign && !out_path) return std::move(*foreign);
  if (!foreign) {
    if (Status s = safety_snapshot(paths, *absolute, *key, history->front()); !s) return s;
  }

  auto bytes = fossil_cat(paths.checkout, native, version.uuid);
  if (!bytes) return std::move(bytes).error();

  if (out_path) {
    // Written where the user asked, links and all.
    if (out_path->has_parent_path()) {
      if (auto made = platform::make_dirs(out_path->parent_path()); !made) {
        return std::move(made).error();
      }
    }
    if (Status w = platform::write_file(*out_path, *bytes); !w) {
      return std::move(w).error().context(fmt::format("写回失败:{}", path_text(*out_path)));
    }
    console.out << fmt::format("✔ 已导出到 {}\n", path_text(*out_path));
    return ok();
  }

  if (auto made = platform::make_dirs(absolute->parent_path()); !made) {
    return std::move(made).error();
  }
  // Looked at again once the folders exist; the write itself never follows
  // a link at the document.
  if (auto moved = foreign_target(*absolute)) return std::move(*moved);
  if (Status w = platform::write_file(*absolute, *bytes, platform::Links::refuse); !w) {
    return std::move(w).error().context(fmt::format("写回失败:{}", path_text(*absolute)));
  }
  // The document is back: a deletion the scan confirmed no longer holds,
  // and the listings and the daemon take it as a document again at once.
  auto revived = revive_registration(paths, path_text(*absolute));

  const std::string when = format_local_time(version.time);
  const std::string note =
      fmt::format("恢复到 {} 的版本 (uuid:{})", when, version.uuid.substr(0, 10));
  // The written file's size and time can repeat a cached pair on a coarse
  // clock, so Fossil compares the content; the newest version's own bytes
  // written back make no new version.
  auto recorded = record_file(paths, *absolute, kRestoreSource, note, RecordShortcut::skipped);
  if (!recorded) return std::move(recorded).error();
  if (!revived) return std::move(revived).error();
  console.out << fmt::format("✔ {} 已恢复到 {}(若此前有未入库修改,已另存为安全快照)\n",
                             path_text(*absolute), when);
  return ok();
}

std::vector<std::string> restore_choices(const std::vector<HistoryRow>& newest_first) {
  std::vector<std::string> lines;
  lines.reserve(newest_first.size());
  for (const HistoryRow& row : newest_first) {
    const CommentParts parts = split_comment(row.comment);
    std::string line =
        fmt::format("v{:>2}  {}  [{}]", version_number(newest_first, &row),
                    format_local_time(row.time, "%Y-%m-%d %H:%M"), pad_left(parts.source, 14));
    if (parts.note) {
      std::string note = *parts.note;
      std::replace(note.begin(), note.end(), '\n', ' ');
      line += "  " + note;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tw
