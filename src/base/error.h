// The error policy of the whole program, written once.
//
// Every fallible function returns a Result<T>: a value or an Error. An Error
// is a chain of messages, the outermost first; a caller that knows what it was
// doing wraps the callee's error with .context("..."), and the entry renders
// the chain as "a: b: c" after "✘ ". No exception crosses a module boundary:
// a library that throws is wrapped where it is called.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tw {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // An error holding the operating system's text for errno value `err`.
  static Error from_errno(int err);

  // Wraps this error in `message`; this error becomes its cause.
  Error context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }
  Error context(std::string message) const& { return Error(*this).context(std::move(message)); }

  const std::string& message() const { return chain_.front(); }
  // Outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // "outer: cause: inner".
  std::string render() const;
  // True when any message of the chain holds `text`.
  bool mentions(std::string_view text) const;

 private:
  std::vector<std::string> chain_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  Result context(std::string message) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(message));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

  Result context(std::string message) && {
    if (ok_) return {};
    return std::move(error_).context(std::move(message));
  }

 private:
  Error error_{""};
  bool ok_ = true;
};

using Status = Result<void>;

inline Status ok() {
  return {};
}

}  // namespace tw
