// The shadow checkout is only a copy of what the repository holds. What it
// still has of documents that are gone is cleared when it stands in the way
// of a recording: a folder where a document's copy goes (the document
// replaced a folder of its name), a copy where a folder goes (a folder
// replaced a document of its name), an add whose commit never came.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/vault/vault_paths.h"

namespace tw {

// Makes the place of `key`'s shadow copy usable: the copies in the way are
// removed, and the removal of the documents they stood for, which are gone
// from disk since their place now holds another kind, is committed (one
// check-in each, in `source`'s name, as `user`); their versions stay. An
// error when a document in the way is still on disk. Callers hold the vault
// lock. True when anything was in the way.
Result<bool> clear_shadow_place(const VaultPaths& paths, const std::string& key,
                                std::string_view source, const std::optional<std::string>& user);

// Undoes the adds whose commit never came of documents that are gone from
// disk (their copies removed), so that nothing pending stays behind for
// ever. Failures are left for the next time. Callers hold the vault lock.
void undo_adds_of_gone_documents(const VaultPaths& paths);

}  // namespace tw
