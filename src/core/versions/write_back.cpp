#include "core/versions/write_back.h"

#include <fmt/format.h>

#include <cerrno>

#include "base/path_text.h"
#include "core/fossil/fossil_queries.h"
#include "core/record/in_place_writes.h"
#include "core/record/record.h"
#include "core/support/sha256.h"
#include "core/vault/vault_lock.h"
#include "platform/document_file.h"
#include "platform/file_lease.h"
#include "platform/replacement_file.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The new file's name in the document's folder: short, whatever the
// document's name, and telling a user who finds one left by a killed
// restore where it came from. No document is ever named so: it holds no
// extension a document has.
constexpr const char* kNewFilePrefix = ".tarnwick-restore-";

// How often the document may change under a write-back before it gives up.
constexpr int kRounds = 10;

// What one try of the write-back came to.
enum class Outcome {
  written,
  // The document changed since its content was secured: secure it again.
  changed,
  // A rename would change the document: it is written in place.
  in_place,
};

bool same_file(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

std::optional<platform::FileInfo> regular_at(const fs::path& file) {
  auto info = platform::link_info(file);
  if (!info || info->kind != platform::FileKind::regular) return std::nullopt;
  return *info;
}

// What a failed write-back says: the document, whether it was changed, and
// the version that holds what it held.
Error write_back_error(Error e, const fs::path& file, const std::optional<HeldState>& held,
                       bool untouched) {
  if (!held) return std::move(e).context(fmt::format("写回失败:{}", path_text(file)));
  return std::move(e).context(
      untouched
          ? fmt::format("写回失败:{}(文件未改动,原内容存于 v{})", path_text(file), held->version)
          : fmt::format("写回失败:{}(原内容存于 v{})", path_text(file), held->version));
}

// The last look before the document is replaced: its name still holds the
// file opened as `doc`, and that still holds what `held` saw.
bool unchanged_since(const fs::path& file, int doc, const HeldState& held) {
  auto at_name = regular_at(file);
  auto open = platform::open_file_info(doc);
  return at_name && open && same_file(*at_name, *open) && still_holds(doc, *open, held);
}

// Whether the folder's sticky bit refuses us the rename over the document:
// only its owner, the folder's, or root may.
bool sticky_refuses(const fs::path& folder, const platform::FileInfo& doc) {
  auto dir = platform::file_info(folder);
  if (!dir || (dir->mode & 01000) == 0) return false;
  const uint32_t me = platform::own_user();
  return me != 0 && doc.owner != me && dir->owner != me;
}

class WriteBack {
 public:
  WriteBack(const VaultPaths& paths, const WriteBackTarget& target)
      : paths_(paths), target_(target) {}

  Result<WriteBackReport> run(std::optional<HeldState> held) {
    for (int round = 0; round < kRounds; ++round) {
      TW_TRY_ASSIGN(auto outcome, try_once(held));
      if (outcome == Outcome::written) return std::move(report_);
      TW_TRY_ASSIGN(auto history, fossil_file_history(paths_.checkout, target_.key));
      TW_TRY_ASSIGN(held, secure_disk_state(paths_, target_.file, target_.key, std::move(history)));
    }
    return Error(fmt::format("磁盘现状在恢复期间不断变化,未写回:{}", path_text(target_.file)));
  }

 private:
  fs::path folder() const { return target_.file.parent_path(); }
  std::string name() const { return target_.file.filename().string(); }

  Result<Outcome> try_once(const std::optional<HeldState>& held) {
    if (!regular_at(target_.file)) {
      // Something that is no document (a folder) fails the write itself.
      if (platform::link_info(target_.file)) {
        return write_back_error(Error::from_errno(EISDIR), target_.file, held, true);
      }
      return write_new(held);
    }
    // A document came to be there since its content was secured.
    if (!held) return Outcome::changed;
    auto doc = platform::open_regular_file(target_.file, platform::Links::refuse);
    if (!doc || !unchanged_since(target_.file, doc->get(), *held)) return Outcome::changed;
    auto opened = platform::open_file_info(doc->get());
    if (!opened) return Outcome::changed;
    // A document its user made read-only is not replaced either: writing
    // it in place then fails, and says so.
    if (opened->links == 1 && platform::may_write(target_.file) &&
        !sticky_refuses(folder(), *opened)) {
      TW_TRY_ASSIGN(auto outcome, write_by_rename(*held, doc->get()));
      if (outcome != Outcome::in_place) return outcome;
    }
    // No descriptor of ours may stand in the way of the write lease.
    doc->reset();
    return write_in_place(*held);
  }

  // No document at the path: a new one, which takes nobody's place.
  Result<Outcome> write_new(const std::optional<HeldState>& held) {
    auto made = platform::ReplacementFile::create(folder(), kNewFilePrefix, 0666);
    if (!made) return write_back_error(std::move(made).error(), target_.file, held, true);
    if (Status w = made->write(target_.bytes); !w) {
      return write_back_error(std::move(w).error(), target_.file, held, true);
    }
    if (Status placed = made->place_new(name()); !placed) {
      if (placed.error().errno_value() == EEXIST) return Outcome::changed;
      return write_back_error(std::move(placed).error(), target_.file, held, true);
    }
    return Outcome::written;
  }

  // The document `doc` (one name) replaced by a new file renamed over it.
  Result<Outcome> write_by_rename(const HeldState& held, int doc) {
    auto made = platform::ReplacementFile::create(folder(), kNewFilePrefix, 0600);
    // A folder that takes no new file of ours: the document itself is written.
    if (!made) return Outcome::in_place;
    platform::ReplacementFile& replacement = *made;
    if (!replacement.take_attributes_of(doc)) return Outcome::in_place;
    if (Status w = replacement.write(target_.bytes); !w) {
      return write_back_error(std::move(w).error(), target_.file, held, true);
    }
    if (!replacement.keep_taken_mode()) return Outcome::in_place;
    if (!unchanged_since(target_.file, doc, held)) return Outcome::changed;
    auto placed = replacement.place_over(name());
    if (!placed) {
      const int err = placed.error().errno_value();
      // Refused by the folder, or the document is a mount point of its own.
      if (err == EPERM || err == EACCES || err == EBUSY || err == EXDEV) {
        return Outcome::in_place;
      }
      if (err == ENOENT) return Outcome::changed;
      return write_back_error(std::move(placed).error(), target_.file, held, true);
    }
    // What stood at the name until now, read once more: an editor may have
    // saved into it after the last look, and may still be writing. After a
    // plain rename that is the document's file, still open here.
    const bool exchanged = *placed == platform::Placement::exchanged;
    platform::UniqueFd displaced;
    if (exchanged) {
      auto opened_displaced = replacement.open_displaced();
      // What stood there in the end is no file we can read: it stays under
      // our name, untouched.
      if (!opened_displaced) {
        replacement.keep();
        return Outcome::written;
      }
      displaced = std::move(*opened_displaced);
    }
    platform::ReplacementFile* kept_as = exchanged ? &replacement : nullptr;
    auto read = platform::read_once_unwritten(exchanged ? displaced.get() : doc,
                                              kMaxRecordBytes + 1, kLateSaveWait);
    if (!read) {
      if (exchanged) replacement.keep();
      return std::move(read).error().context(
          fmt::format("已写回 {},但无法再读被替换的原文件{}", path_text(target_.file),
                      exchanged ? ",它留在 " + path_text(replacement.path()) : ""));
    }
    if (!read->finished) {
      TW_TRY(secure_unfinished_save(read->text, held, kept_as));
      return Outcome::written;
    }
    if (sha256_hex(read->text) != held.hash) {
      TW_TRY_ASSIGN(auto version, secure_late_save(read->text, kept_as));
      report_.late_saves.push_back(LateSave{version, LateSave::Unfinished::no, {}});
    }
    replacement.remove();
    return Outcome::written;
  }

  // `text` in a new file of ours beside the document, left there.
  Result<fs::path> keep_copy(const std::string& text) {
    TW_TRY_ASSIGN(auto copy, platform::ReplacementFile::create(folder(), kNewFilePrefix, 0600));
    TW_TRY(copy.write(text));
    copy.keep();
    return copy.path();
  }

  // A save that reached the replaced file after the last look, stored as a
  // safety version of its own: its number. Should that fail, the text stays
  // in a file of ours beside the document, which the error names: the file
  // it was saved into when it still stands under our name (`displaced`),
  // else a copy.
  Result<size_t> secure_late_save(const std::string& text, platform::ReplacementFile* displaced) {
    Recorder recorder(paths_, RecorderUse::single);
    auto stored = recorder.record_text(target_.file, text, kSafetySource, std::string(kSafetyNote));
    if (stored) return newest_version_number(paths_, target_.key);
    fs::path kept;
    if (displaced != nullptr) {
      displaced->keep();
      kept = displaced->path();
    } else {
      auto copy = keep_copy(text);
      if (!copy) {
        return std::move(stored).error().context(
            fmt::format("已写回 {},但写回时另一程序对它的保存未能存为版本,也无法另存",
                        path_text(target_.file)));
      }
      kept = std::move(*copy);
    }
    return std::move(stored).error().context(
        fmt::format("已写回 {},但写回时另一程序对它的保存未能存为版本,已另存为 {}",
                    path_text(target_.file), path_text(kept)));
  }

  // A save another program still wrote into the replaced file when the wait
  // for it ended: what it holds by then is stored, and the file it goes on
  // into stays under our name (`displaced`); after a plain rename, which
  // left that file no name, a copy of what it holds does.
  Status secure_unfinished_save(const std::string& text, const HeldState& held,
                                platform::ReplacementFile* displaced) {
    size_t version = held.version;
    if (sha256_hex(text) != held.hash) {
      TW_TRY_ASSIGN(version, secure_late_save(text, displaced));
    }
    if (displaced != nullptr) {
      displaced->keep();
      report_.late_saves.push_back(
          LateSave{version, LateSave::Unfinished::replaced_file_kept, displaced->path()});
      return ok();
    }
    auto copy = keep_copy(text);
    if (!copy) {
      return std::move(copy).error().context(fmt::format(
          "已写回 {},但写回时另一程序仍在写被替换的文件;它此刻的内容存于 v{},副本未能另存",
          path_text(target_.file), version));
    }
    report_.late_saves.push_back(
        LateSave{version, LateSave::Unfinished::copy_kept, std::move(*copy)});
    return ok();
  }

  // Into the document itself, where a rename would change it: under the
  // vault lock, and a write lease where the kernel grants one.
  Result<Outcome> write_in_place(const HeldState& held) {
    auto doc = platform::DocumentFile::open(target_.file);
    if (!doc) return write_back_error(std::move(doc).error(), target_.file, held, true);
    std::optional<VaultLock> lock;
    {
      auto taken = lock_vault(paths_);
      if (!taken) return write_back_error(std::move(taken).error(), target_.file, held, true);
      lock.emplace(std::move(*taken));
    }
    // While the lease is held every other open of the document waits, until
    // the write is read back: an editor's save lands after it, and no
    // recording reads it half written. Without one (the document open
    // elsewhere, another user's, a file system that grants none) the write
    // is counted, so that a recording that read the document meanwhile
    // reads it again under the lock.
    auto lease = platform::FileLease::take(doc->fd(), platform::LeaseKind::write);
    std::optional<InPlaceWriteMark> mark;
    if (!lease) {
      auto begun = InPlaceWriteMark::begin(paths_, *lock);
      if (!begun) return write_back_error(std::move(begun).error(), target_.file, held, true);
      mark.emplace(std::move(*begun));
    }
    // The last look, on the open file, right before the first byte.
    if (!unchanged_since(target_.file, doc->fd(), held)) return Outcome::changed;
    if (Status room = doc->make_room(target_.bytes.size()); !room) {
      return write_back_error(std::move(room).error(), target_.file, held, true);
    }
    if (Status w = doc->write_over(target_.bytes); !w) {
      // The old text goes back where it was: its blocks are still the file's.
      const bool put_back = static_cast<bool>(doc->write_over(held.text));
      doc->give_back_room();
      return write_back_error(std::move(w).error(), target_.file, held, put_back);
    }
    if (auto written = doc->info()) (void)doc->move_time_past(*written);
    // A lease broken meanwhile may have been taken back by the kernel before
    // the write was done, and whoever waited on it may have read it half
    // written: the write is counted after all.
    if (lease && !lease->unbroken()) {
      if (auto counted = InPlaceWriteMark::begin(paths_, *lock)) counted->end();
    }
    TW_TRY_ASSIGN(auto now, doc->read());
    if (lease) lease->release();
    if (mark) mark->end();
    if (now == target_.bytes) return Outcome::written;
    // Another program wrote into it at the same time: what it holds now is
    // stored, and the restore fails.
    lock.reset();
    auto stored = record_file(paths_, target_.file, kSafetySource, std::string(kSafetyNote),
                              RecordShortcut::skipped);
    const std::string what = fmt::format("写回后 {} 与恢复的 v{} 不同(写入时另一程序也改了它)",
                                         path_text(target_.file), target_.version);
    if (!stored) {
      return std::move(stored).error().context(
          fmt::format("{}:写回前的内容存于 v{},现在的内容未能存档", what, held.version));
    }
    TW_TRY_ASSIGN(auto number, newest_version_number(paths_, target_.key));
    return Error(
        fmt::format("{}:现在的内容存于 v{},写回前的内容存于 v{}", what, number, held.version));
  }

  const VaultPaths& paths_;
  const WriteBackTarget& target_;
  WriteBackReport report_;
};

}  // namespace

Result<WriteBackReport> write_back(const VaultPaths& paths, const WriteBackTarget& target,
                                   std::optional<HeldState> held) {
  return WriteBack(paths, target).run(std::move(held));
}

}  // namespace tw
