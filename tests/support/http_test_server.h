// A web server of our own for the tests: HTTP, or HTTPS with a certificate
// made on the spot, on 127.0.0.1 only. Each path answers as the test scripts
// it (status, headers, body, a missing length, a wait, a stall, a cut), and
// every request is logged with its headers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tw::test {

// How one path answers.
struct HttpRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the length
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  bool send_length = true;             // false: the body ends when the connection closes
  std::chrono::milliseconds delay{0};  // before anything is sent
  bool never_answer = false;           // silent until the server stops
  std::optional<size_t> hold_after;    // these many body bytes, then wait for release()
  std::optional<size_t> cut_after;     // these many body bytes, then the connection closes
};

// A 200 (or `status`) answer with `body`.
HttpRoute body_route(std::string body, int status = 200);
// A redirect to `location`.
HttpRoute redirect_route(std::string location, int status = 302);

struct LoggedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // The value of header `name` (lower case), if sent.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpTestServer {
 public:
  enum class Tls { off, on };
  // Listens on a free port of 127.0.0.1. With TLS, makes a key and a
  // self-signed certificate for 127.0.0.1 and writes the certificate into
  // `cert_dir` (cert_file()).
  explicit HttpTestServer(Tls tls = Tls::off, const std::filesystem::path& cert_dir = {});
  // Stops: held and silent answers end, every connection closes.
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // "http://127.0.0.1:PORT" (or https) followed by `path`.
  std::string url(std::string_view path) const;
  const std::filesystem::path& cert_file() const { return cert_file_; }

  // Scripts `path` (the request target without its query); unknown paths
  // answer 404.
  void route(const std::string& path, HttpRoute route);
  // Lets the answers of `path` that wait at hold_after go on, now and later.
  void release(const std::string& path);

  std::vector<LoggedRequest> requests() const;
  // The requests for `path` so far.
  size_t hits(const std::string& path) const;
  // Waits until `count` requests for `path` have arrived.
  bool wait_for_hits(const std::string& path, size_t count) const;

 private:
  class Connection;
  void accept_loop();
  void serve(int fd);
  // Waits until `done()` or the server stops (or `until` passes); true
  // when `done()`.
  template <class Pred>
  bool wait(std::unique_lock<std::mutex>& lock, Pred done,
            std::chrono::steady_clock::time_point until);

  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  std::filesystem::path cert_file_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, HttpRoute> routes_;
  std::set<std::string> released_;
  std::vector<LoggedRequest> log_;
  std::set<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tw::test
