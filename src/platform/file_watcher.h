// Watching folders for changes: the facility the daemon builds on. The
// watcher runs a thread of its own and hands every event or error to a
// handler, one item at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tw::platform {

enum class WatchEventKind { any, access, create, modify, remove, other };

// Something happened to `paths` (absolute: the watched folder joined with
// the name the system reported). An event of kind `other` without paths is
// the overflow signal: events were lost and a full rescan is needed.
struct WatchEvent {
  WatchEventKind kind = WatchEventKind::any;
  std::vector<std::filesystem::path> paths;
};

// A problem the watcher met while running; `text` is shown as it is.
struct WatchError {
  std::string text;
};

using WatchItem = std::variant<WatchEvent, WatchError>;

enum class WatchMode { recursive, non_recursive };

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Starts watching `path`; the error's message is the watcher's error text.
  virtual Status watch(const std::filesystem::path& path, WatchMode mode) = 0;
  // Stops watching `path`; unknown paths are ignored.
  virtual void unwatch(const std::filesystem::path& path) = 0;
  // Keeps the folder `path` and everything below it out of every recursive
  // watch, now and as folders appear; no event is reported from there.
  virtual void exclude(const std::filesystem::path& path) = 0;
};

// Called on the watcher's thread for every item; must not block for long.
using WatchHandler = std::function<void(WatchItem)>;

// The watcher of this system (inotify). Dropping it ends its thread; after
// that the handler is never called again.
Result<std::unique_ptr<FileWatcher>> create_file_watcher(WatchHandler handler);

}  // namespace tw::platform
