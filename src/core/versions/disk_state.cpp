/*
 * Makes sure what a document holds on disk is stored as a version before a restore overwrites it,
 * and later checks that the disk still holds it. secure_disk_state reads the file between two
 * metadata looks and compares it with the newest stored version. When they differ, it records a
 * safety version, rereads the history and tries again, until they match or kSafetyRounds is spent.
 * The HeldState it returns is what still_holds compares against, by metadata first and by hash
 * after.
 */
#include "core/versions/disk_state.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "core/fossil/fossil_commands.h"
#include "core/record/record.h"
#include "core/support/sha256.h"
#include "core/vault/vault_key.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A replaced file (another device or inode) counts as changed, and so does a write within the same
// second that moved the nanoseconds.
bool same_file_state(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.kind == b.kind && a.size == b.size && a.mtime_s == b.mtime_s &&
         a.mtime_ns == b.mtime_ns && a.device == b.device && a.inode == b.inode;
}

// How often the disk state may change under a restore before it gives up
// instead of chasing an editor that saves without pause.
constexpr int kSafetyRounds = 10;

}  // namespace

Result<std::optional<HeldState>> secure_disk_state(const VaultPaths& paths, const fs::path& file,
                                                   const std::string& key,
                                                   std::vector<HistoryRow> history) {
  for (int round = 0; round < kSafetyRounds; ++round) {
    auto before = platform::link_info(file);
    if (!before || before->kind != platform::FileKind::regular) {
      return std::optional<HeldState>();
    }
    TW_TRY_ASSIGN(auto disk, platform::read_file(file));
    auto after = platform::link_info(file);
    // Written while it was read: read again.
    if (!after || !same_file_state(*before, *after)) continue;

    if (!history.empty()) {
      TW_TRY_ASSIGN(auto stored,
                    fossil_cat(paths.checkout, key_to_native_path(key), history.front().uuid));
      if (stored == disk) {
        std::string hash = sha256_hex(disk);
        return std::optional(HeldState{*after, std::move(disk), std::move(hash), history.size()});
      }
    }
    // Recording makes the disk text the newest version, so the next round's read normally matches
    // it; the version number returned is the history's count.
    TW_TRY(
        record_file(paths, file, kSafetySource, std::string(kSafetyNote), RecordShortcut::skipped));
    TW_TRY_ASSIGN(auto again, fossil_file_history(paths.checkout, key));
    history = std::move(again);
  }
  return Error(
      fmt::format("磁盘现状在恢复期间不断变化,未能存为安全快照,未写回:{}", path_text(file)));
}

bool still_holds(int fd, const platform::FileInfo& now, const HeldState& held) {
  if (same_file_state(now, held.info)) return true;
  auto disk = platform::read_all_at(fd, kMaxRecordBytes + 1);
  return disk && sha256_hex(*disk) == held.hash;
}

Result<size_t> newest_version_number(const VaultPaths& paths, const std::string& key) {
  TW_TRY_ASSIGN(auto history, fossil_file_history(paths.checkout, key));
  return history.size();
}

}  // namespace tw
