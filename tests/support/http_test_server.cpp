/*
 * Serves scripted HTTP or HTTPS answers on a loopback port, one thread per connection. The
 * constructor makes the optional TLS context, binds the socket and starts accept_loop, which hands
 * each accepted socket to serve on a new thread. serve reads the request head, logs it and copies
 * its route under mutex_, then writes the head and body, pausing for delay, never_answer or
 * hold_after on the condition variable changed_. routes_, released_, log_, open_fds_ and stopping_
 * are shared under mutex_. The destructor sets stopping_ and shuts down every open socket, so each
 * wait and each blocked read or write returns before the threads are joined.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/eventually.h"

namespace tw::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The body sits behind a shared pointer, so the copy of a route that serve takes for each request
// shares the text instead of copying it.
HttpRoute body_route(std::string body, int status) {
  HttpRoute route;
  route.status = status;
  route.body = std::make_shared<const std::string>(std::move(body));
  return route;
}

HttpRoute redirect_route(std::string location, int status) {
  HttpRoute route = body_route("moved\n", status);
  route.headers.emplace_back("Location", std::move(location));
  return route;
}

// A linear scan that returns the first match. Names were lowered by parse_head, so `name` must be
// lower case too.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// The key and certificate of an HTTPS server.
struct HttpTestServer::TlsContext {
  SSL_CTX* ctx = nullptr;
  ~TlsContext() { SSL_CTX_free(ctx); }
};

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("http test server: " + what);
}

// The certificate is named as both issuer and subject because it signs itself. X509_add_ext keeps
// its own copy, so the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A P-256 key and a certificate for 127.0.0.1 signed by itself, so that it
// is its own trust anchor; the certificate is written to `cert_path`.
SSL_CTX* make_tls_context(const fs::path& cert_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) fail("key");
  // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()));
  // Valid from an hour before now until a day after.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, so the certificate is self-signed.
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("sign");

  FILE* out = std::fopen(cert_path.c_str(), "w");
  if (out == nullptr || PEM_write_X509(out, cert) != 1) fail("write certificate");
  std::fclose(out);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    fail("tls context");
  }
  // The context holds its own references to the certificate and key, so the local ones can be
  // freed.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

}  // namespace

// One accepted connection: plain or TLS, reads and writes whole buffers.
class HttpTestServer::Connection {
 public:
  // With a null ctx the connection is plain. A failed handshake leaves ok() false, and serve then
  // answers nothing.
  Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (ctx == nullptr) return;
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
      ok_ = false;
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
  }
  bool ok() const { return ok_; }

  // At most `n` bytes; 0 at the end or on an error.
  size_t read(char* buf, size_t n) {
    if (ssl_ != nullptr) {
      const int got = SSL_read(ssl_, buf, static_cast<int>(n));
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
    while (true) {
      const ssize_t got = ::recv(fd_, buf, n, 0);
      // A read interrupted by a signal is retried rather than taken as the end.
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
  }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (ssl_ != nullptr) {
        const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE on this send. Short sends loop
      // until all bytes are out.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // A proper end of the stream (TLS: close_notify); a cut skips this.
  void finish() {
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

HttpTestServer::HttpTestServer(Tls tls, const fs::path& cert_dir) {
  // A client that goes away mid-answer must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (tls == Tls::on) {
    cert_file_ = cert_dir / "loopback-cert.pem";
    tls_ = std::make_unique<TlsContext>();
    tls_->ctx = make_tls_context(cert_file_);
  }
  // Binding port 0 lets the kernel pick a free port, which getsockname then reports.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    fail("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Writing to this pipe is how the destructor wakes accept_loop out of poll.
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) fail("pipe");
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks every read and write in progress.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  (void)!::write(wake_pipe_[1], "x", 1);
  // The acceptor is joined first because it is the only thread that appends to connections_. After
  // the join the vector no longer changes while it is walked.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string HttpTestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void HttpTestServer::route(const std::string& path, HttpRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

void HttpTestServer::release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    released_.insert(path);
  }
  changed_.notify_all();
}

std::vector<LoggedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t HttpTestServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) {
    // The query is dropped before comparing, so "/f?v=2" counts as a hit on "/f".
    return r.target.substr(0, r.target.find('?')) == path;
  });
}

bool HttpTestServer::wait_for_hits(const std::string& path, size_t count) const {
  // This polls hits() through eventually, with its 60 second limit, rather than waiting on
  // changed_.
  return eventually([&] { return hits(path) >= count; });
}

namespace {

// Far enough for any test, near enough for the clock arithmetic.
Clock::time_point forever() {
  return Clock::now() + std::chrono::hours(24);
}

}  // namespace

template <class Pred>
bool HttpTestServer::wait(std::unique_lock<std::mutex>& lock, Pred done, Clock::time_point until) {
  changed_.wait_until(lock, until, [&] { return stopping_ || done(); });
  // A stop always yields false. With the always-false predicates that serve passes, a timeout
  // yields false as well.
  return !stopping_ && done();
}

void HttpTestServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the loop, even when a connection is also pending.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // stopping_ is checked under the same lock the destructor sets it with, so no connection
    // starts once shutdown has begun.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Trailing CR is also stripped. For example, "  text/plain \r" becomes "text/plain".
std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

// The request line and headers of `head` (up to the blank line).
LoggedRequest parse_head(std::string_view head) {
  LoggedRequest request;
  // The request line splits at its first two spaces. "GET /a?b HTTP/1.1" gives method "GET" and
  // target "/a?b".
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.find(' ', sp1 + 1);
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    // An empty line marks the end of the headers.
    if (line_end == std::string_view::npos || line_end == pos) break;
    std::string_view header = head.substr(pos, line_end - pos);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(lower(std::string(header.substr(0, colon))),
                                   trimmed(header.substr(colon + 1)));
    }
    pos = line_end + 2;
  }
  return request;
}

// An unlisted status still gets a reason phrase, the generic "Status".
const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

void HttpTestServer::serve(int fd) {
  {
    Connection conn(fd, tls_ ? tls_->ctx : nullptr);
    std::string head;
    char buf[16384];
    // Reads until the blank line that ends the head, the peer closes, or 64 KiB has been
    // collected. A request body is never read.
    while (conn.ok() && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const size_t n = conn.read(buf, sizeof buf);
      if (n == 0) break;
      head.append(buf, n);
    }
    if (conn.ok() && head.find("\r\n\r\n") != std::string::npos) {
      LoggedRequest request = parse_head(head);
      const std::string path = request.target.substr(0, request.target.find('?'));
      // Any path without a route answers 404.
      HttpRoute route = body_route("not found\n", 404);
      bool go_on = true;
      {
        std::unique_lock lock(mutex_);
        log_.push_back(std::move(request));
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
        changed_.notify_all();
        // never_answer waits until stop, so go_on turns false and nothing is written. delay waits
        // out its time and then goes on unless the server is stopping.
        if (route.never_answer) {
          go_on = wait(
              lock, [] { return false; }, forever());
        } else if (route.delay.count() > 0) {
          wait(
              lock, [] { return false; }, Clock::now() + route.delay);
          go_on = !stopping_;
        }
      }
      const std::string& body = *route.body;
      std::string response =
          "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
      for (const auto& [name, value] : route.headers) response += name + ": " + value + "\r\n";
      if (route.send_length) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      response += "Connection: close\r\n\r\n";
      go_on = go_on && conn.write(response);

      // For example, a 1000-byte body with cut_after 300 sends 300 bytes, then closes without
      // finish().
      const size_t end = std::min(body.size(), route.cut_after.value_or(body.size()));
      size_t sent = 0;
      while (go_on && sent < end) {
        if (route.hold_after && sent == *route.hold_after) {
          std::unique_lock lock(mutex_);
          go_on = wait(
              lock, [&] { return released_.count(path) > 0; }, forever());
          if (!go_on) break;
        }
        // Chunks are at most 256 KiB and end at hold_after. With hold_after 100 and a 1000-byte
        // body, bytes 0–100 go out, release() is awaited, then bytes 100–1000 follow.
        size_t stop = std::min(end, sent + (size_t{256} << 10));
        if (route.hold_after && sent < *route.hold_after) stop = std::min(stop, *route.hold_after);
        go_on = conn.write(std::string_view(body).substr(sent, stop - sent));
        sent = stop;
      }
      // A cut answer skips close_notify, so a TLS client sees a truncated stream.
      if (go_on && !route.cut_after) conn.finish();
    }
  }
  std::lock_guard lock(mutex_);
  // The descriptor leaves open_fds_ under the lock before it is closed, so the destructor's
  // shutdown never reaches a number that has been closed or reused.
  open_fds_.erase(fd);
  ::close(fd);
}

}  // namespace tw::test
