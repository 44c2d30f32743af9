// What of the inotify watcher can be checked without a kernel:
// its error texts and how one inotify record becomes an event.
// create_file_watcher (file_watcher.h) is the entry point.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_watcher.h"

namespace tw::platform {

// The messages a watch error carries, exactly as they are shown.
inline constexpr std::string_view kWatchNoPath = "No path was found.";
inline constexpr std::string_view kWatchNoWatch = "No watch was found.";
inline constexpr std::string_view kWatchLimit = "OS file watch limit reached.";
inline constexpr std::string_view kWatchNotFileOrDir =
    "Input watch path is neither a file nor a directory.";
inline constexpr std::string_view kWatchWakeup = "Failed to create wakeup semaphore.";

// `message`, then, when `paths` is not empty, " about " and the quoted list
// of paths: `No path was found. about ["/a/b"]`.
std::string watch_error_text(std::string_view message,
                             const std::vector<std::filesystem::path>& paths);

// The event for one inotify record with `mask` about `path` (the watched
// folder joined with the reported name); nothing for records that only
// concern the watcher's bookkeeping (IN_IGNORED). IN_Q_OVERFLOW gives an
// event of kind `other` without paths.
std::optional<WatchEvent> inotify_event_for(uint32_t mask, const std::filesystem::path& path);

}  // namespace tw::platform
