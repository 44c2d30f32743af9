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
#include "core/versions/disk_state.h"
#include "core/versions/version_selector.h"
#include "core/versions/write_back.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRestoreSource = "ombrel-restore";

Result<const HistoryRow*> choose_row(const std::vector<HistoryRow>& history,
                                     const std::optional<std::string>& selector,
                                     RestoreConsole& console) {
  if (selector) return pick_version(*selector, history);
  if (!console.interactive) {
    return Error("非交互终端,无法弹出选择器;请用 --at 指定,如 --at head / --at \"昨天下午\"");
  }
  TW_TRY_ASSIGN(auto picked, console.picker.pick(kRestorePrompt, restore_choices(history)));
  if (picked.kind == PickOutcome::Kind::cancelled) return Error("已取消");
  if (picked.index >= history.size()) {
    return Error(fmt::format("选择器返回了不存在的第 {} 行", picked.index));
  }
  return &history[picked.index];
}

// The path as typed, made absolute without resolving anything.
Result<fs::path> lexical_absolute(const fs::path& path) {
  if (path.is_absolute()) return path.lexically_normal();
  TW_TRY_ASSIGN(auto cwd, platform::current_dir());
  return (cwd / path).lexically_normal();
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

// What the user is told of a save another program made while the text was
// written back.
std::string late_save_notice(const fs::path& file, const LateSave& late) {
  switch (late.unfinished) {
    case LateSave::Unfinished::no:
      return fmt::format("⚠ 写回时另一程序保存了 {},那次保存已另存为安全快照 v{}\n",
                         path_text(file), late.version);
    case LateSave::Unfinished::replaced_file_kept:
      return fmt::format(
          "⚠ 写回时另一程序仍在写 {},等了 {} 秒仍未写完:它此刻的内容存于 v{},被替换的文件留在 {}\n",
          path_text(file), kLateSaveWait.count(), late.version, path_text(late.kept));
    case LateSave::Unfinished::copy_kept:
      return fmt::format(
          "⚠ 写回时另一程序仍在写 {},等了 {} 秒仍未写完:它此刻的内容存于 v{},另存了一份在 {}\n",
          path_text(file), kLateSaveWait.count(), late.version, path_text(late.kept));
  }
  return {};
}

}  // namespace

Status restore_file(const VaultPaths& paths, const fs::path& path,
                    const std::optional<std::string>& selector,
                    const std::optional<fs::path>& out_path, RestoreConsole& console) {
  // In place, the document is written at the path named, never through a
  // link there.
  if (!out_path) {
    TW_TRY_ASSIGN(auto typed, lexical_absolute(path));
    if (auto info = platform::link_info(typed); info && info->kind == platform::FileKind::symlink) {
      return Error(fmt::format("拒绝写回:{} 是符号链接", path_text(typed)));
    }
  }
  TW_TRY_ASSIGN(auto absolute, abs_path(path));
  TW_TRY_ASSIGN(auto key, vault_key(paths, absolute));
  const std::string native = key_to_native_path(key);

  TW_TRY_ASSIGN(auto history, fossil_file_history(paths.checkout, key));
  if (history.empty()) return Error(fmt::format("{} 没有任何历史,无法恢复", key));

  TW_TRY_ASSIGN(auto chosen, choose_row(history, selector, console));
  const HistoryRow& version = *chosen;

  // The document's own path must still be where its folders say: a link
  // there would carry the write-back, or the snapshot, to another file.
  std::optional<Error> foreign = foreign_target(absolute);
  if (foreign && !out_path) return std::move(*foreign);
  std::optional<HeldState> held;
  if (!foreign) {
    TW_TRY_ASSIGN(auto secured, secure_disk_state(paths, absolute, key, history));
    held = std::move(secured);
  }

  TW_TRY_ASSIGN(auto bytes, fossil_cat(paths.checkout, native, version.uuid));

  if (out_path) {
    // Written where the user asked, links and all.
    if (out_path->has_parent_path()) {
      if (auto made = platform::make_dirs(out_path->parent_path()); !made) {
        return std::move(made).error().context(fmt::format("写回失败:{}", path_text(*out_path)));
      }
    }
    if (Status w = platform::write_file(*out_path, bytes); !w) {
      return std::move(w).error().context(fmt::format("写回失败:{}", path_text(*out_path)));
    }
    console.out << fmt::format("✔ 已导出到 {}\n", path_text(*out_path));
    return ok();
  }

  if (auto made = platform::make_dirs(absolute.parent_path()); !made) {
    return std::move(made).error().context(fmt::format("写回失败:{}", path_text(absolute)));
  }
  // Looked at again once the folders exist; the write itself never follows
  // a link at the document.
  if (auto moved = foreign_target(absolute)) return std::move(*moved);
  const WriteBackTarget target{absolute, key, std::move(bytes), version_number(history, chosen)};
  TW_TRY_ASSIGN(auto report, write_back(paths, target, std::move(held)));
  // The document is back: a deletion the scan confirmed no longer holds,
  // and the listings and the daemon take it as a document again at once.
  auto revived = revive_registration(paths, path_text(absolute));

  const std::string when = format_local_time(version.time);
  const std::string note =
      fmt::format("恢复到 {} 的版本 (uuid:{})", when, version.uuid.substr(0, 10));
  // The written file's size and time can repeat a cached pair on a coarse
  // clock, so Fossil compares the content; the newest version's own bytes
  // written back make no new version.
  TW_TRY(record_file(paths, absolute, kRestoreSource, note, RecordShortcut::skipped));
  TW_TRY(std::move(revived));
  for (const LateSave& late : report.late_saves) console.err << late_save_notice(absolute, late);
  console.out << fmt::format("✔ {} 已恢复到 {}(若此前有未入库修改,已另存为安全快照)\n",
                             path_text(absolute), when);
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
