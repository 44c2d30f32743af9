// The desktop program's HTTP client: what it leaves to the children the
// program starts while a transfer runs (WebKit starts its web processes
// with every descriptor not closed on exec).
#include "app/update/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/http_test_server.h"

namespace tw::gui::update {
namespace {

namespace fs = std::filesystem;

// The inode numbers of this process's TCP sockets.
std::set<std::string> tcp_socket_inodes() {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      // The tenth field is the inode.
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      inodes.insert(field);
    }
  }
  return inodes;
}

// Every TCP socket of this process that a child started now would inherit.
std::string inheritable_sockets() {
  const std::set<std::string> tcp = tcp_socket_inodes();
  std::string found;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    // "socket:[INODE]"
    if (ec || target.rfind("socket:[", 0) != 0) continue;
    if (tcp.count(target.substr(8, target.size() - 9)) == 0) continue;
    const int fd = std::stoi(e.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) found += " " + std::to_string(fd);
  }
  return found;
}

class CheckingSink : public BodySink {
 public:
  Status begin(std::optional<uint64_t>) override { return ok(); }
  Status piece(std::string_view) override {
    seen += inheritable_sockets();
    return ok();
  }
  std::string seen;
};

TEST(HttpClient, ItsConnectionsAreClosedInChildren) {
  test::HttpTestServer server;
  server.route("/big", test::body_route(std::string(1 << 20, 'x')));
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "fetched whole");
    CheckingSink sink;
    if (streamed) {
      const StreamRequest request{server.url("/big"), "test", milliseconds(5000),
                                  milliseconds(5000)};
      EXPECT_FALSE(stream_body({}, request, sink).has_value());
    } else {
      // A reply read whole: its connection may stay open in the cache.
      const HttpRequest request{server.url("/big"), {}, std::nullopt, milliseconds(5000)};
      auto replies = fetch_all({}, {request}, SteadyClock::now() + milliseconds(5000));
      ASSERT_TRUE(replies.front()) << replies.front().error().render();
    }
    EXPECT_EQ(sink.seen + inheritable_sockets(), "");
  }
}

}  // namespace
}  // namespace tw::gui::update
