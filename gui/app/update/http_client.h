// The desktop program's one way onto the network: HTTP and HTTPS over
// libcurl. Only http and https are spoken, also after a redirect; at most 10
// redirects are followed; server certificates and names are always checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tw::gui::update {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Largest reply read whole into memory.
inline constexpr size_t kMaxReplyBytes = 1 << 20;

// Certificates trusted for HTTPS.
struct HttpTrust {
  // A PEM file of roots trusted instead of the system's; empty: the system's.
  std::filesystem::path ca_file;
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;       // "Name: value"
  std::optional<std::string> user_agent;  // none: no User-Agent header
  milliseconds total_timeout{0};          // connecting to the last body byte; 0: none
};

struct HttpResponse {
  long status = 0;
  std::string body;  // bytes as received
};

// Sends every request at once and waits until each has its whole reply or
// `deadline` passes; a request still running then is abandoned. One outcome
// per request, in order: the reply (any status, at most kMaxReplyBytes of
// body) or why there is none.
std::vector<Result<HttpResponse>> fetch_all(const HttpTrust& trust,
                                            const std::vector<HttpRequest>& requests,
                                            SteadyClock::time_point deadline);

// Receives a body piece by piece.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The final response's headers are in and its status is below 400;
  // `total` is the body's declared length.
  virtual Status begin(std::optional<uint64_t> total) = 0;
  virtual Status piece(std::string_view bytes) = 0;
};

struct StreamRequest {
  std::string url;
  std::string user_agent;
  milliseconds connect_timeout{0};
  // Longest wait for the next byte, from the request on: the response's
  // headers wait no longer than a piece of its body.
  milliseconds stall_limit{0};
};

struct StreamFailure {
  enum class Kind {
    request,  // no usable response: address, connection, TLS, status 400 and above
    stalled,  // nothing arrived within the stall limit
    broken,   // the body failed after it had begun
    sink,     // the sink refused (its own error)
  };
  Kind kind;
  Error error;
};

// Streams the body of a GET of `request.url` into `sink`. Nothing when the
// whole body arrived.
std::optional<StreamFailure> stream_body(const HttpTrust& trust, const StreamRequest& request,
                                         BodySink& sink);

}  // namespace tw::gui::update
