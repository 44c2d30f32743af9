/*
 * Wraps libcurl for two kinds of work. fetch_all runs several small requests at once and collects
 * each reply whole, capped at kMaxReplyBytes. stream_body hands one large download to a BodySink
 * piece by piece. Both share set_common_options and a TransferLoop that drives a multi handle on
 * the calling thread, waiting at most kLongestPoll at a time so the deadline is checked again.
 * fetch_all stops at a fixed deadline, while stream_body's deadline moves with each byte received,
 * so it ends only on a stall.
 */
#include "app/update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "base/ascii_text.h"
#include "platform/sockets.h"

namespace tw::gui::update {
namespace {

// Pieces handed to the write callback; larger pieces mean fewer calls when a
// large installer streams in.
constexpr long kBufferBytes = 256 * 1024;
// Longest single wait of a transfer loop, so that its deadline is looked at.
constexpr milliseconds kLongestPoll{1000};

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once guards it when several threads fetch at
  // once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// libcurl opens its sockets without close-on-exec: a child started during a
// transfer (Fossil, a new web process) would keep the connection open.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return platform::open_socket(address->family, address->socktype, address->protocol);
}

// What every request shares: its address, the protocols, redirects and
// certificate checks.
void set_common_options(CURL* easy, const HttpTrust& trust, const std::string& url,
                        char* error_buffer) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  // With signals off, name-lookup timeouts never rely on SIGALRM, which libcurl requires when
  // transfers run off the main thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Both the first request and every redirect are limited to http and https, and at most ten
  // redirects are followed.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty ca_file leaves libcurl's default certificate store in place.
  if (!trust.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, trust.ca_file.c_str());
  // An abandoned request must not wait for a name lookup that hangs.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
}

std::string failure_text(CURLcode code, const char* error_buffer) {
  // The error buffer's detail is preferred; when libcurl left it empty, the generic text for the
  // code is used.
  return error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
}

// Transfers in progress on one multi handle, driven by this thread.
class TransferLoop {
 public:
  TransferLoop() : multi_(curl_multi_init()) {}
  ~TransferLoop() {
    // Easy handles must leave the multi handle before it is cleaned up. The easy handles
    // themselves are owned and freed by their holders.
    for (CURL* easy : added_) curl_multi_remove_handle(multi_, easy);
    curl_multi_cleanup(multi_);
  }
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  void add(CURL* easy) {
    curl_multi_add_handle(multi_, easy);
    added_.push_back(easy);
  }

  // Drives the transfers until none runs (true) or the time `until()` names
  // has passed (false); `until` is asked again after every step. Calls
  // `done(easy, result)` for each transfer as it ends.
  bool run(const std::function<SteadyClock::time_point()>& until,
           const std::function<void(CURL*, CURLcode)>& done) {
    while (true) {
      int running = 0;
      // Finished transfers are reported before the running count is checked, so a transfer that
      // ends on the last step still gets its done call.
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) done(msg->easy_handle, msg->data.result);
      }
      if (running == 0) return true;
      const auto now = SteadyClock::now();
      const auto limit = until();
      if (now >= limit) return false;
      // Example: with 2.5 s left to the limit the wait is 1000 ms. With 0.2 ms left, ceil gives 1
      // ms instead of 0, which avoids a busy loop.
      const auto wait = std::min<SteadyClock::duration>(limit - now, kLongestPoll);
      const auto wait_ms = std::chrono::ceil<milliseconds>(wait).count();
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
  }

 private:
  CURLM* multi_;
  std::vector<CURL*> added_;
};

// One request of fetch_all with its reply as it arrives.
struct Fetch {
  HeaderList headers;
  std::string body;
  bool too_large = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::optional<Result<HttpResponse>> outcome;
  Easy easy;  // last: cleaned up before what it points to
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* fetch = static_cast<Fetch*>(user);
  const size_t n = size * count;
  // The check comes before appending, so the body never exceeds kMaxReplyBytes. The error return
  // makes libcurl end the transfer, and too_large lets the done callback tell this case apart.
  if (fetch->body.size() + n > kMaxReplyBytes) {
    fetch->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  fetch->body.append(data, n);
  return n;
}

}  // namespace

std::vector<Result<HttpResponse>> fetch_all(const HttpTrust& trust,
                                            const std::vector<HttpRequest>& requests,
                                            SteadyClock::time_point deadline) {
  init_curl_once();
  // Each Fetch sits behind a unique_ptr, so the pointer given to libcurl stays fixed while the
  // vector grows.
  std::vector<std::unique_ptr<Fetch>> fetches;
  // The loop is declared after fetches, so it is destroyed first and removes every easy handle
  // before the Fetch objects owning them are freed.
  TransferLoop loop;
  for (const HttpRequest& request : requests) {
    auto fetch = std::make_unique<Fetch>();
    fetch->easy.reset(curl_easy_init());
    CURL* easy = fetch->easy.get();
    if (easy == nullptr) {
      // A failed handle gets its outcome now and keeps its place, so outcomes match requests by
      // index.
      fetch->outcome = Error("无法创建 HTTP 请求");
      fetches.push_back(std::move(fetch));
      continue;
    }
    set_common_options(easy, trust, request.url, fetch->error_buffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, fetch.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, fetch.get());
    if (request.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent->c_str());
    // A total_timeout of zero sets no per-request limit; the shared deadline still applies.
    if (request.total_timeout.count() > 0) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    }
    for (const std::string& header : request.headers) {
      // curl_slist_append returns the head of the list, which is put back into headers after each
      // append.
      fetch->headers.reset(curl_slist_append(fetch->headers.release(), header.c_str()));
    }
    if (fetch->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fetch->headers.get());
    loop.add(easy);
    fetches.push_back(std::move(fetch));
  }

  loop.run([deadline] { return deadline; },
           [](CURL* easy, CURLcode code) {
             Fetch* fetch = nullptr;
             // The Fetch comes back through CURLOPT_PRIVATE, which holds the same pointer as the
             // write data.
             curl_easy_getinfo(easy, CURLINFO_PRIVATE, &fetch);
             if (code != CURLE_OK) {
               fetch->outcome = fetch->too_large ? Error("回复超过 1 MiB")
                                                 : Error(failure_text(code, fetch->error_buffer));
               return;
             }
             HttpResponse response;
             // Any status, 404 or 500 included, counts as a response here; the caller judges it.
             curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
             response.body = std::move(fetch->body);
             fetch->outcome = std::move(response);
           });

  std::vector<Result<HttpResponse>> outcomes;
  outcomes.reserve(fetches.size());
  for (auto& fetch : fetches) {
    // A request still running at the deadline has no outcome, so it is reported as a timeout.
    outcomes.push_back(fetch->outcome ? std::move(*fetch->outcome) : Error("超时"));
  }
  return outcomes;
}

namespace {

// One streamed download: when the final response begins, and what the sink
// said.
struct Stream {
  Stream(BodySink& s, CURL* e) : sink(s), easy(e), last_byte(SteadyClock::now()) {}

  BodySink& sink;
  CURL* easy;
  // The time of the latest header or body data; stream_body measures its stall deadline from it.
  SteadyClock::time_point last_byte;
  bool begun = false;
  bool has_location = false;  // the current header block names a redirect
  std::optional<Error> sink_error;

  Status begin() {
    begun = true;
    curl_off_t length = -1;
    // libcurl reports -1 for an unknown length, which the sink receives as nullopt.
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return sink.begin(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length))
                                  : std::nullopt);
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const size_t n = size * count;
  stream->last_byte = SteadyClock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // Each status line starts a new header block, so a Location header from an earlier hop is
    // forgotten.
    stream->has_location = false;
  } else if (starts_with_ascii_nocase(line, "location:")) {
    // Offset 9 skips past "location:". A header with only blanks after the colon does not count as
    // a redirect.
    stream->has_location = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(stream->easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers and redirects being followed carry no installer; an
    // error status ends the transfer once its headers are in.
    const bool followed = status >= 300 && status < 400 && stream->has_location;
    // Example: a 100, a 302 with Location, or a 404 passes through here. A 200, or a 302 without
    // Location, begins the sink. begun stops a later blank line from beginning it twice.
    if (status < 200 || followed || status >= 400 || stream->begun) return n;
    if (Status s = stream->begin(); !s) {
      stream->sink_error = std::move(s).error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  const size_t n = size * count;
  stream->last_byte = SteadyClock::now();
  if (!stream->begun) return n;  // the body of a redirect
  // A sink error aborts the transfer; sink_error keeps it so the caller sees the sink's own error
  // rather than libcurl's write failure.
  if (Status s = stream->sink.piece(std::string_view(data, n)); !s) {
    stream->sink_error = std::move(s).error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

std::optional<StreamFailure> stream_body(const HttpTrust& trust, const StreamRequest& request,
                                         BodySink& sink) {
  using Kind = StreamFailure::Kind;
  init_curl_once();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Easy easy(curl_easy_init());
  if (!easy) return StreamFailure{Kind::request, Error("无法创建 HTTP 请求")};
  Stream stream(sink, easy.get());
  set_common_options(easy.get(), trust, request.url, error_buffer);
  curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  // A status of 400 or more ends the transfer with an error instead of handing its body to the
  // sink.
  curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &stream);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &stream);

  std::optional<CURLcode> result;
  {
    TransferLoop loop;
    loop.add(easy.get());
    const bool ended = loop.run(
        [&] {
          // The deadline moves with every byte: with a 30 s stall_limit, a transfer that sends
          // data each second never times out. A stall_limit of zero disables the limit.
          return request.stall_limit.count() > 0 ? stream.last_byte + request.stall_limit
                                                 : SteadyClock::time_point::max();
        },
        [&](CURL*, CURLcode code) { result = code; });
    // A stall and a loop that stopped without a done report are both returned as stalled.
    if (!ended || !result) return StreamFailure{Kind::stalled, Error("读取超时")};
  }
  // The sink's error is reported first, because it is what made libcurl fail.
  if (stream.sink_error) return StreamFailure{Kind::sink, std::move(*stream.sink_error)};
  if (*result != CURLE_OK) {
    Error error(failure_text(*result, error_buffer));
    // Once the sink has begun, a failure means a broken download; before that, the request itself
    // failed.
    return StreamFailure{stream.begun ? Kind::broken : Kind::request, std::move(error)};
  }
  // A successful transfer whose headers never began the sink begins it here, so begin always comes
  // before a success is reported.
  if (!stream.begun) {
    if (Status s = stream.begin(); !s) return StreamFailure{Kind::sink, std::move(s).error()};
  }
  return std::nullopt;
}

}  // namespace tw::gui::update
