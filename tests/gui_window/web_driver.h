// A small WebDriver client for the window tests: WebKit's own driver
// (WebKitWebDriver) on a free loopback port, one session whose browser is a
// program of ours, and the few commands the tests use. Elements are named by
// the ids the driver hands out.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"

namespace tw::test {

class WebDriver {
 public:
  // Starts the driver with this process's environment (the program it
  // starts inherits it) and waits until it answers.
  static Result<std::unique_ptr<WebDriver>> start(const std::filesystem::path& driver);
  // Ends the session (and with it the program) and the driver.
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Starts `program` with `args` and takes control of its page.
  Status open(const std::filesystem::path& program, const std::vector<std::string>& args);

  // Elements matching the CSS selector, in document order; under `within`
  // when it names an element.
  Result<std::vector<std::string>> find_all(const std::string& css, const std::string& within = "");
  // The element's rendered text (hidden parts left out); empty when the
  // element takes no room or is hidden.
  Result<std::string> text(const std::string& element);
  Result<std::string> attribute(const std::string& element, const std::string& name);
  // A click at the element's centre, as the pointer would make it.
  Status click(const std::string& element);
  // The pointer moved to the element's centre, as a user's hover.
  Status hover(const std::string& element);
  // `keys` typed into the element, as a user types them; "\uE007" is Enter.
  Status type(const std::string& element, const std::string& keys);
  // Runs `body` as a function in the page, `elements` as its arguments; its
  // return value.
  Result<nlohmann::json> script(const std::string& body,
                                const std::vector<std::string>& elements = {});
  // The window's page as a PNG file.
  Status screenshot(const std::filesystem::path& png);
  // Resizes the program's window to `width` by `height` pixels.
  Status set_window_size(int width, int height);

 private:
  WebDriver(pid_t pid, int port) : pid_(pid), port_(port) {}
  Result<nlohmann::json> call(const std::string& method, const std::string& path,
                              const nlohmann::json* body = nullptr);
  std::string session_path() const { return "/session/" + session_; }

  pid_t pid_;
  int port_;
  std::string session_;
};

}  // namespace tw::test
