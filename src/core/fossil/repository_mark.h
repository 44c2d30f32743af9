// What tells whether the repository file changed, read without opening it as
// a database: the file's identity, size and time, and the change counter
// SQLite keeps in its header and moves with every write transaction.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// The mark of the repository at `repo`: equal marks mean no write reached
// the file between the two reads. Nothing when it cannot be told: the file
// is unreadable, not an SQLite file in rollback-journal mode (a write-ahead
// log leaves the counter alone), or a journal lies beside it.
std::optional<std::string> repository_mark(const std::filesystem::path& repo);

}  // namespace tw
