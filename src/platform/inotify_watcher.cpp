#include "platform/inotify_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/unique_fd.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// Every change that can matter to a document; IN_ACCESS is left out on
// purpose: reads change nothing and would flood the queue.
constexpr uint32_t kEventMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;

void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Absolute, with repeated separators, "." names and a trailing separator
// removed. ".." is kept: the kernel resolves it through links, a lexical
// rule would not.
fs::path normalize(const fs::path& path) {
  std::string s = path.string();
  if (s.empty() || s[0] != '/') {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) s = cwd.string() + "/" + s;
  }
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view name(s.data() + i, j - i);
    if (!name.empty() && name != ".") {
      out += '/';
      out += name;
    }
    i = j + 1;
  }
  return out.empty() ? fs::path("/") : fs::path(out);
}

bool is_within(const std::string& path, const std::string& base) {
  if (path.size() < base.size() || path.compare(0, base.size(), base) != 0) return false;
  if (path.size() == base.size()) return true;
  return base == "/" || path[base.size()] == '/';
}

// Errors from adding a watch below the top folder that only mean the folder
// went away or cannot be read: that folder is skipped, the walk goes on.
bool is_skippable(int err) {
  return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == ELOOP;
}

Error add_watch_error(int err, const fs::path& path) {
  if (err == ENOSPC) return Error(std::string(kWatchLimit));
  if (err == ENOENT) return Error(ErrorKind::not_found, watch_error_text(kWatchNoPath, {path}));
  return Error::from_errno(err);
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(WatchHandler handler, UniqueFd inotify_fd, UniqueFd wake_fd)
      : handler_(std::move(handler)), fd_(std::move(inotify_fd)), wake_fd_(std::move(wake_fd)) {}

  // Must not run on the watcher's own thread (from the handler): it joins it.
  ~InotifyWatcher() override {
    stop_.store(true);
    uint64_t one = 1;
    // Failure is impossible short of overflowing the counter; the flag
    // alone still ends the thread at its next wake-up.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
  }

  Status start() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return Error::from_errno(e.code().value());
    }
    pthread_setname_np(thread_.native_handle(), "tw-watcher");
    return ok();
  }

  Status watch(const fs::path& path, WatchMode mode) override {
    if (path.empty()) return Error(ErrorKind::not_found, watch_error_text(kWatchNoPath, {path}));
    fs::path abs = normalize(path);
    struct stat st;
    if (::stat(abs.c_str(), &st) != 0) {
      int err = errno;
      if (err == ENOENT) return Error(ErrorKind::not_found, watch_error_text(kWatchNoPath, {abs}));
      return Error::from_errno(err);
    }
    bool is_dir = S_ISDIR(st.st_mode);
    if (!is_dir && !S_ISREG(st.st_mode)) {
      return Error(watch_error_text(kWatchNotFileOrDir, {abs}));
    }
    bool tree = mode == WatchMode::recursive && is_dir;

    std::lock_guard lock(mu_);
    const std::string key = abs.string();
    // Watching again walks again: a folder that was deleted and made anew,
    // or missed, gets its watch back; descriptors already held are kept.
    if (auto it = roots_.find(key); it != roots_.end() && it->second.mode != mode) drop_root(key);
    roots_[key] = Root{mode, tree};
    Status added =
        add_tree(abs, {key}, tree, /*top_is_root=*/true, /*top_is_file=*/!is_dir, nullptr);
    if (!added) drop_root(key);
    return added;
  }

  void unwatch(const fs::path& path) override {
    if (path.empty()) return;
    std::lock_guard lock(mu_);
    drop_root(normalize(path).string());
  }

  void exclude(const fs::path& path) override {
    if (path.empty()) return;
    Excluded ex{normalize(path).string(), std::nullopt};
    // Known by its inode as well: a bind mount shows the same folder under
    // another name that no link resolves to.
    struct stat st;
    if (::stat(ex.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ex.id = {st.st_dev, st.st_ino};
    std::lock_guard lock(mu_);
    excluded_.push_back(std::move(ex));
  }

 private:
  struct Root {
    WatchMode mode;
    bool tree;  // recursive, and a folder: folders that appear get watches
  };

  // One watched inode: a folder, or a file watched on its own.
  struct Watched {
    fs::path path;
    // The roots (keys of roots_) this watch exists for; dropped with the last.
    std::set<std::string> owners;
  };

  // Adds a watch for `top` and, when `recursive`, for every folder below it,
  // links never followed. `top_is_root`: `top` was named by the caller, so a
  // link there is followed and every failure on it is an error; otherwise a
  // `top` that vanished is skipped. `top_is_file`: a file watched on its
  // own. With `report`, every entry found below `top` is reported as
  // created. Only the watch limit and unexpected system errors end the walk.
  Status add_tree(const fs::path& top, const std::set<std::string>& owners, bool recursive,
                  bool top_is_root, bool top_is_file, std::vector<WatchItem>* report) {
    std::unordered_set<int> seen;  // a bind mount can loop a tree back on itself
    std::vector<fs::path> pending{top};
    bool first = true;
    while (!pending.empty()) {
      fs::path dir = std::move(pending.back());
      pending.pop_back();
      bool follow = first && top_is_root;
      uint32_t mask = kEventMask;
      if (!follow) mask |= IN_DONT_FOLLOW;
      if (!(first && top_is_file)) mask |= IN_ONLYDIR;
      int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), mask);
      if (wd < 0) {
        int err = errno;
        if (first && top_is_root) return add_watch_error(err, dir);
        if (err == ENOSPC || !is_skippable(err)) return add_watch_error(err, dir);
        first = false;
        continue;
      }
      first = false;
      if (!seen.insert(wd).second) continue;
      Watched& w = dirs_[wd];
      // The kernel hands back the same descriptor for the same folder: the
      // latest walk names it, so a folder that moved gets its new path.
      w.path = dir;
      w.owners.insert(owners.begin(), owners.end());
      if (!recursive) continue;
      list_into(dir, follow, pending, report);
    }
    return ok();
  }

  // Puts the sub-folders of `dir` on `pending`; reports every entry when
  // asked. A folder that cannot be read is left as it is.
  void list_into(const fs::path& dir, bool follow, std::vector<fs::path>& pending,
                 std::vector<WatchItem>* report) {
    UniqueFd opened(
        ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!opened) return;
    DIR* d = ::fdopendir(opened.get());
    if (d == nullptr) return;
    const int dfd = opened.release();  // closedir closes it
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        is_dir = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      fs::path child = dir / name;
      if (is_excluded(child)) continue;
      if (is_dir && is_excluded_folder(dfd, e->d_name)) continue;
      if (report) report->push_back(WatchEvent{WatchEventKind::create, {child}});
      if (is_dir) pending.push_back(std::move(child));
    }
    ::closedir(d);
  }

  bool is_excluded(const fs::path& path) const {
    for (const Excluded& ex : excluded_) {
      if (is_within(path.native(), ex.path)) return true;
    }
    return false;
  }

  // Whether the folder `name` in the open folder `dfd` is an excluded one
  // under another name; a mount point gives the mounted folder's inode.
  bool is_excluded_folder(int dfd, const char* name) const {
    bool any = false;
    for (const Excluded& ex : excluded_) any = any || ex.id.has_value();
    if (!any) return false;
    struct stat st;
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    for (const Excluded& ex : excluded_) {
      if (ex.id && ex.id->first == st.st_dev && ex.id->second == st.st_ino) return true;
    }
    return false;
  }

  // Removes `key` from every watch; watches left without owners end.
  void drop_root(const std::string& key) {
    if (roots_.erase(key) == 0) return;
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      it->second.owners.erase(key);
      if (it->second.owners.empty()) {
        ::inotify_rm_watch(fd_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A folder left the tree of `owners`: it and everything below stop
  // belonging to them. Moved within the tree, it is added again on IN_MOVED_TO.
  void drop_subtree(const std::string& path, const std::set<std::string>& owners) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (is_within(it->second.path.string(), path)) {
        for (const std::string& o : owners) it->second.owners.erase(o);
        if (it->second.owners.empty()) {
          ::inotify_rm_watch(fd_.get(), it->first);
          it = dirs_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }

  std::set<std::string> recursive_owners(const Watched& w) const {
    std::set<std::string> out;
    for (const std::string& o : w.owners) {
      auto r = roots_.find(o);
      if (r != roots_.end() && r->second.tree) out.insert(o);
    }
    return out;
  }

  // Turns one record into items and keeps the tables in line with it.
  void process(const struct inotify_event& ev, std::vector<WatchItem>& items) {
    if (ev.mask & IN_Q_OVERFLOW) {
      if (auto e = inotify_event_for(ev.mask, {})) items.push_back(std::move(*e));
      rewalk_roots(items);
      return;
    }
    auto it = dirs_.find(ev.wd);
    if (it == dirs_.end()) return;  // a watch already dropped; its last records
    fs::path path = it->second.path;
    if (ev.len > 0 && ev.name[0] != '\0') path /= std::string_view(ev.name);
    if (auto e = inotify_event_for(ev.mask, path)) items.push_back(std::move(*e));

    if (ev.mask & (IN_IGNORED | IN_DELETE_SELF)) {
      // The kernel has ended (or is ending) this watch on its own.
      dirs_.erase(it);
      return;
    }
    if (!(ev.mask & IN_ISDIR) || ev.len == 0) return;
    std::set<std::string> owners = recursive_owners(it->second);
    if (owners.empty() || is_excluded(path) || is_excluded_folder(AT_FDCWD, path.c_str())) return;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
      // Whatever the folder already holds was put there before its watch
      // existed; report it, as tools fill folders at once.
      Status added = add_tree(path, owners, true, /*top_is_root=*/false,
                              /*top_is_file=*/false, &items);
      if (!added) items.push_back(WatchError{added.error().render()});
    } else if (ev.mask & IN_MOVED_FROM) {
      drop_subtree(path.string(), owners);
    }
  }

  // After an overflow, folders may have appeared unseen; the receiver
  // rescans anyway, so only the watches are brought back, without reports.
  void rewalk_roots(std::vector<WatchItem>& items) {
    for (const auto& [key, root] : roots_) {
      if (!root.tree) continue;
      Status added =
          add_tree(key, {key}, true, /*top_is_root=*/true, /*top_is_file=*/false, nullptr);
      // A root that is gone has nothing left to watch.
      if (!added && added.error().kind() != ErrorKind::not_found) {
        items.push_back(WatchError{added.error().render()});
      }
    }
  }

  // Waits a little before trying again after a failure that may repeat,
  // waking early when the watcher is dropped.
  void back_off() {
    struct pollfd p = {wake_fd_.get(), POLLIN, 0};
    ::poll(&p, 1, 100);
  }

  void deliver(std::vector<WatchItem>& items) {
    for (WatchItem& item : items) {
      if (stop_.load()) return;
      handler_(std::move(item));
    }
  }

  void drain() {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0) {
        int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN) return;
        std::vector<WatchItem> items{WatchError{Error::from_errno(err).render()}};
        deliver(items);
        back_off();
        return;
      }
      if (n == 0) return;
      std::vector<WatchItem> items;
      {
        std::lock_guard lock(mu_);
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
          const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
          process(*ev, items);
          off += sizeof(struct inotify_event) + ev->len;
        }
      }
      // Outside the lock, so that a handler may call watch() or unwatch().
      deliver(items);
      if (stop_.load()) return;
    }
  }

  void run() {
    struct pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    while (!stop_.load()) {
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        int err = errno;
        if (err == EINTR) continue;
        std::vector<WatchItem> items{WatchError{Error::from_errno(err).render()}};
        deliver(items);
        back_off();
        continue;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) drain();
    }
  }

  WatchHandler handler_;
  // Closed only after the thread that reads them has been joined.
  UniqueFd fd_;
  UniqueFd wake_fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex mu_;                          // guards roots_ and dirs_: callers' threads and ours
  std::map<std::string, Root> roots_;      // by watched path
  std::unordered_map<int, Watched> dirs_;  // by watch descriptor
  // Folders kept out of recursive watches, by path and by device and inode.
  struct Excluded {
    std::string path;
    std::optional<std::pair<dev_t, ino_t>> id;
  };
  std::vector<Excluded> excluded_;
};

}  // namespace

std::string watch_error_text(std::string_view message, const std::vector<fs::path>& paths) {
  std::string out(message);
  if (paths.empty()) return out;
  out += " about [";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, paths[i].string());
  }
  out += ']';
  return out;
}

std::optional<WatchEvent> inotify_event_for(uint32_t mask, const fs::path& path) {
  if (mask & IN_Q_OVERFLOW) return WatchEvent{WatchEventKind::other, {}};
  WatchEventKind kind;
  if (mask & (IN_CREATE | IN_MOVED_TO)) {
    kind = WatchEventKind::create;
  } else if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    // After IN_MOVE_SELF or IN_UNMOUNT the path no longer names what was
    // watched.
    kind = WatchEventKind::remove;
  } else if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
    kind = WatchEventKind::modify;
  } else if (mask & IN_ACCESS) {
    kind = WatchEventKind::access;
  } else if (mask & IN_IGNORED) {
    return std::nullopt;
  } else {
    kind = WatchEventKind::other;
  }
  return WatchEvent{kind, {path}};
}

Result<std::unique_ptr<FileWatcher>> create_file_watcher(WatchHandler handler) {
  UniqueFd fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd) return Error::from_errno(errno);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return Error(std::string(kWatchWakeup));
  auto watcher =
      std::make_unique<InotifyWatcher>(std::move(handler), std::move(fd), std::move(wake));
  TW_TRY(watcher->start());
  return std::unique_ptr<FileWatcher>(std::move(watcher));
}

}  // namespace tw::platform
