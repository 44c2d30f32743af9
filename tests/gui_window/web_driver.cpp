/*
 * Runs a WebDriver server as a child process and talks to it over HTTP on loopback. start picks a
 * free port, spawns the driver in its own process group and polls /status until it is ready. open
 * then creates the one session, whose id every later command puts in its path, so open must come
 * before the element, script, window and screenshot commands. Each command goes through call,
 * which makes one curl request and unwraps the reply's "value" or turns its error into an Error.
 * The destructor deletes the session and then ends the driver's whole process group.
 */
#include "web_driver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace tw::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The key under which the driver names an element.
constexpr const char* kElement = "element-6066-11e4-a52e-4f735466cecf";

// A loopback port nobody listens on just now.
Result<int> free_port() {
  // Binding to port 0 makes the kernel pick an unused loopback port, and getsockname reads back
  // which one it chose. The socket closes when fd goes out of scope, so the port is only known to
  // be free at that moment.
  const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Error::from_errno(errno).context("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  // Either bind or getsockname failing leaves port at -1, and errno then holds that call's error.
  if (port < 0) return Error::from_errno(errno).context("bind 127.0.0.1:0");
  return port;
}

// A curl write callback that appends each chunk of the reply body to the std::string passed as
// `out`. Returning the full byte count tells curl the chunk was taken.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Skips any character outside the base64 alphabet, padding '=' included, and emits a byte each
// time eight bits have built up. For example, "QQ==" gives 16 and then 16: bits becomes 1040 and
// have becomes 12, then 4, so (1040 >> 4) & 0xff = 65, which is 'A'. Only the low bits of `bits`
// are read, so its unsigned wraparound does no harm.
std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int have = 0;
  for (char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    bits = bits << 6 | static_cast<unsigned>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>(bits >> have & 0xff);
    }
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<WebDriver>> WebDriver::start(const std::filesystem::path& driver) {
  auto port = free_port();
  if (!port) return std::move(port).error();
  platform::ChildSpec spec;
  spec.program = driver.string();
  spec.args = {"--port=" + std::to_string(*port)};
  // A session of its own: the driver, the program it starts and the
  // program's web processes end together.
  auto pid = platform::spawn_detached(spec, platform::DetachedStreams::inherit);
  if (!pid) return std::move(pid).error().context("starting " + driver.string());
  std::unique_ptr<WebDriver> d(new WebDriver(*pid, *port));
  // A failed call, such as a refused connection while the driver is still starting, is retried
  // every 50 ms until the 30 s deadline.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (true) {
    auto status = d->call("GET", "/status");
    if (status && status->value("ready", false)) return d;
    if (std::chrono::steady_clock::now() > deadline) {
      return Error("WebKitWebDriver did not answer on port " + std::to_string(*port));
    }
    std::this_thread::sleep_for(50ms);
  }
}

WebDriver::~WebDriver() {
  // The session is deleted only if open stored an id.
  if (!session_.empty()) (void)call("DELETE", session_path());
  // Whatever of the session is left goes with the driver's process group.
  ::kill(-pid_, SIGTERM);
  bool ended = false;
  // The driver gets up to 200 × 50 ms = 10 s to exit after SIGTERM.
  for (int i = 0; i < 200 && !(ended = platform::reap_if_ended(pid_)); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ::kill(-pid_, SIGKILL);
  while (!ended) {
    ended = platform::reap_if_ended(pid_);
    std::this_thread::sleep_for(10ms);
  }
}

Result<json> WebDriver::call(const std::string& method, const std::string& path, const json* body) {
  // Each call uses a fresh curl handle, which is cleaned up before the reply is parsed.
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Error("curl_easy_init");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  const std::string sent = body != nullptr ? body->dump() : std::string();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Starting the program is the slowest command, on a busy machine too.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  // Only POST sends a body. libcurl does not copy CURLOPT_POSTFIELDS, so `sent` must outlive
  // curl_easy_perform.
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  const std::string what = method + " " + path;
  if (code != CURLE_OK) return Error(curl_easy_strerror(code)).context(what);
  // Parsing with exceptions off marks bad JSON as discarded instead of throwing.
  json reply = json::parse(received, nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("value")) {
    return Error("not a WebDriver reply: " + received.substr(0, 200)).context(what);
  }
  json value = std::move(reply["value"]);
  // The driver reports a failed command as an object in "value" that has an "error" key, and it
  // may also have a "message".
  if (value.is_object() && value.contains("error")) {
    return Error(value["error"].get<std::string>() + ": " + value.value("message", ""))
        .context(what);
  }
  return value;
}

Status WebDriver::open(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // With no arguments the driver would add one of its own.
  json options = {{"binary", program.string()}, {"args", args}};
  json body = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
  auto reply = call("POST", "/session", &body);
  if (!reply) return std::move(reply).error();
  // session_path is built from this id, so every later command depends on it being set here.
  session_ = reply->value("sessionId", "");
  if (session_.empty()) return Error("no session id: " + reply->dump());
  return ok();
}

Result<std::vector<std::string>> WebDriver::find_all(const std::string& css,
                                                     const std::string& within) {
  json body = {{"using", "css selector"}, {"value", css}};
  const std::string path =
      session_path() + (within.empty() ? "" : "/element/" + within) + "/elements";
  auto reply = call("POST", path, &body);
  if (!reply) return std::move(reply).error();
  std::vector<std::string> ids;
  // Each reply entry is an element reference, and its id is stored under kElement. An entry
  // without that key gives an empty id.
  for (const json& e : *reply) ids.push_back(e.value(kElement, ""));
  return ids;
}

Result<std::string> WebDriver::text(const std::string& element) {
  // The driver's own text command takes any element that cuts its overflow
  // (every name with an ellipsis) for hidden: the page's rendered text
  // instead, of an element that takes room on the screen and is not hidden.
  auto reply = script(
      "const e = arguments[0], r = e.getBoundingClientRect();"
      "const shown = r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';"
      "return shown ? e.innerText : '';",
      {element});
  if (!reply) return std::move(reply).error();
  if (!reply->is_string()) return Error("text is not a string: " + reply->dump());
  return reply->get<std::string>();
}

Result<std::string> WebDriver::attribute(const std::string& element, const std::string& name) {
  auto reply = call("GET", session_path() + "/element/" + element + "/attribute/" + name);
  if (!reply) return std::move(reply).error();
  // A missing attribute comes back as a non-string, such as null, and is returned as an empty
  // string.
  return reply->is_string() ? reply->get<std::string>() : std::string();
}

Status WebDriver::click(const std::string& element) {
  // An empty JSON object is sent because a null body would make call post an empty string, which
  // is not JSON.
  json body = json::object();
  auto reply = call("POST", session_path() + "/element/" + element + "/click", &body);
  if (!reply) return std::move(reply).error();
  return ok();
}

Status WebDriver::hover(const std::string& element) {
  // An offset of 0,0 from an element origin puts the pointer at the element, and a duration of 0
  // makes the move instant.
  json move = {{"type", "pointerMove"},
               {"duration", 0},
               {"x", 0},
               {"y", 0},
               {"origin", {{kElement, element}}}};
  json body = {{"actions", json::array({{{"type", "pointer"},
                                         {"id", "mouse"},
                                         {"parameters", {{"pointerType", "mouse"}}},
                                         {"actions", json::array({move})}}})}};
  auto reply = call("POST", session_path() + "/actions", &body);
  if (!reply) return std::move(reply).error();
  return ok();
}

Status WebDriver::type(const std::string& element, const std::string& keys) {
  json body = {{"text", keys}};
  auto reply = call("POST", session_path() + "/element/" + element + "/value", &body);
  if (!reply) return std::move(reply).error();
  return ok();
}

Result<json> WebDriver::script(const std::string& body, const std::vector<std::string>& elements) {
  json args = json::array();
  // Wrapping each id as an element reference lets the script receive the page's own element in
  // arguments[i].
  for (const std::string& e : elements) args.push_back({{kElement, e}});
  json request = {{"script", body}, {"args", args}};
  return call("POST", session_path() + "/execute/sync", &request);
}

Status WebDriver::screenshot(const std::filesystem::path& png) {
  auto reply = call("GET", session_path() + "/screenshot");
  if (!reply) return std::move(reply).error();
  if (!reply->is_string()) return Error("screenshot is not a string");
  // The parent folder is created first so the file can be opened in a folder that does not exist
  // yet.
  std::filesystem::create_directories(png.parent_path());
  std::ofstream out(png, std::ios::binary | std::ios::trunc);
  out << base64_decode(reply->get<std::string>());
  if (!out.flush()) return Error("cannot write " + png.string());
  return ok();
}

Status WebDriver::set_window_size(int width, int height) {
  // Only width and height are sent.
  json body = {{"width", width}, {"height", height}};
  auto reply = call("POST", session_path() + "/window/rect", &body);
  if (!reply) return std::move(reply).error();
  return ok();
}

}  // namespace tw::test
