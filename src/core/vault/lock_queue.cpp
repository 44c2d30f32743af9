/*
 * Keeps the waiting line's ticket files in the folder root_, beside the vault lock. A waiter calls
 * wait_in_line repeatedly: the first successful call creates its ticket and later calls refresh
 * the ticket's mtime. someone_ahead compares the ticket names and deletes the tickets it finds
 * dead along the way. leave, which the destructor also runs, deletes the waiter's own ticket.
 */
#include "core/vault/lock_queue.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "platform/files.h"
#include "platform/process_status.h"
#include "platform/wall_clock.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "lock.q-";
// A ticket not shown alive for this long belongs to a waiter that is gone.
constexpr std::chrono::seconds kTicketLife{5};

// The pid inside "lock.q-<time>-<pid>-<random>", or 0.
pid_t ticket_pid(std::string_view name) {
  // The time is skipped up to the first '-', and the digits up to the second '-' are taken; for
  // example, lock.q-…-4711-ab12 gives 4711. A malformed field leaves pid at 0.
  const size_t first = name.find('-', kPrefix.size());
  if (first == std::string_view::npos) return 0;
  const size_t second = name.find('-', first + 1);
  if (second == std::string_view::npos) return 0;
  pid_t pid = 0;
  std::from_chars(name.data() + first + 1, name.data() + second, pid);
  return pid;
}

bool ticket_alive(const fs::path& path, std::string_view name) {
  // A ticket is alive only when its process exists and its file was touched within kTicketLife, so
  // a ticket that is no longer refreshed expires even while its pid is in use.
  if (!platform::process_exists(ticket_pid(name))) return false;
  auto info = platform::file_info(path);
  if (!info) return false;
  const auto age = platform::since_unix_epoch() -
                   (std::chrono::seconds(info->mtime_s) + std::chrono::nanoseconds(info->mtime_ns));
  return age < kTicketLife;
}

}  // namespace

LockQueue::LockQueue(fs::path root) : root_(std::move(root)) {}

LockQueue::~LockQueue() {
  leave();
}

bool LockQueue::someone_ahead() {
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only ticket files count, and never this waiter's own ticket.
    if (name.compare(0, kPrefix.size(), kPrefix) != 0 || name == ticket_) continue;
    // Names sort by arrival: the time is zero-padded.
    if (!ticket_.empty() && name > ticket_) continue;
    if (ticket_alive(it->path(), name)) return true;
    (void)platform::remove_file(it->path());
  }
  return false;
}

void LockQueue::wait_in_line() {
  if (ticket_.empty()) {
    // Nanoseconds zero-padded to 20 digits make string order match time order, and the pid and
    // random suffix keep two tickets made at the same instant apart. When the exclusive create
    // fails, ticket_ stays empty and the next call tries again.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::since_unix_epoch()).count();
    const std::string name =
        fmt::format("{}{:020}-{}-{}", kPrefix, ns, platform::own_pid(), platform::random_hex(4));
    if (auto made = platform::create_exclusive(root_ / name, "");
        made && *made == platform::CreateOutcome::created) {
      ticket_ = name;
    }
    return;
  }
  // Showing life: a ticket of a waiter that stopped refreshing expires.
  const auto now = platform::since_unix_epoch();
  // The fraction is passed as nanoseconds; for example, now = 12.25 s gives 12 seconds and
  // 250000000 nanoseconds.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  (void)platform::set_mtime(root_ / ticket_, secs.count(),
                            static_cast<uint32_t>((now - secs).count() % 1000000000));
}

void LockQueue::leave() {
  if (ticket_.empty()) return;
  (void)platform::remove_file(root_ / ticket_);
  ticket_.clear();
}

}  // namespace tw
