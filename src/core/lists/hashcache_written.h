// hashcache.json as its own writers left it. Every writer of the cache leaves
// a note with the file it wrote: that file's size and modification time
// (nanoseconds). A file that still has both is the one written, in the exact
// layout with every key once, so a reader may go straight to one entry
// instead of checking all of them; any other change (an edit in place, a
// file put there by another program) shows as another size or time, or as a
// file without the note, and gets the whole check.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "platform/file_reader.h"
#include "platform/files.h"

namespace tw {

// Writes `text`, which must be in the writer's exact layout, through a
// temporary file and a rename, with the note (`last_check` as for
// AtomicFile::commit).
Status write_hashcache_file(const std::filesystem::path& path, std::string_view text,
                            const std::function<Status()>& last_check);

// Leaves the note with the file open as `fd`, whose whole text has been
// written (for a replacement, commit() next). Without the note (a file system
// without extended attributes) the file only gets the whole check when next
// read.
void note_hashcache_written(int fd);

// True when `in`, whose metadata is `info`, is the file exactly as one of our
// writers left it.
bool hashcache_as_written(const platform::FileReader& in, const platform::FileInfo& info);

}  // namespace tw
