// The error policy of the whole program, written once.
//
// Every fallible function returns a Result<T>: a value or an Error. An Error
// is a chain of messages, the outermost first; a caller that knows what it was
// doing wraps the callee's error with .context("..."), and the entry renders
// the chain as "a: b: c" after "✘ ". No exception crosses a module boundary:
// a library that throws is wrapped where it is called.
//
// The text is for people. A caller that acts on what sort of failure it met
// asks the kind (or the errno value of a system call's error), never the text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tw {

// Only the sorts of failure some caller acts on; every other error is `other`.
enum class ErrorKind {
  other,
  // What was named is not there: a path to watch, a file Fossil does not
  // manage ("knows nothing about").
  not_found,
  // A data file that holds no valid content of its kind.
  damaged,
  // Another daemon already serves the data folder.
  already_running,
  // A commit that found nothing new ("nothing has changed").
  nothing_changed,
  // The same while other changes of the checkout are pending ("none of the
  // selected files have changed").
  nothing_selected_changed,
};

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  Error(ErrorKind kind, std::string message) : Error(std::move(message)) { kind_ = kind; }

  // An error holding the operating system's text for errno value `err`,
  // which errno_value() gives back.
  static Error from_errno(int err);

  // Wraps this error in `message`; this error becomes its cause, and its
  // kind and errno value stay those of the whole.
  Error context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }
  Error context(std::string message) const& { return Error(*this).context(std::move(message)); }
  // The same, the whole now of `kind`.
  Error context(ErrorKind kind, std::string message) && {
    kind_ = kind;
    return std::move(*this).context(std::move(message));
  }

  ErrorKind kind() const { return kind_; }
  // The errno value of an error made by from_errno, or wrapping one; else 0.
  int errno_value() const { return errno_; }

  const std::string& message() const { return chain_.front(); }
  // Outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // "outer: cause: inner".
  std::string render() const;
  // True when any message of the chain holds `text`: for tests that check
  // what a person reads.
  bool mentions(std::string_view text) const;
  // The same error with every message passed through `rewrite`; its kind
  // and errno value stay.
  template <class F>
  Error rewritten(F&& rewrite) && {
    for (std::string& message : chain_) message = rewrite(message);
    return std::move(*this);
  }

 private:
  std::vector<std::string> chain_;
  ErrorKind kind_ = ErrorKind::other;
  int errno_ = 0;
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
  Result context(ErrorKind kind, std::string message) && {
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(kind, std::move(message));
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
  Result context(ErrorKind kind, std::string message) && {
    if (ok_) return {};
    return std::move(error_).context(kind, std::move(message));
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

// Passes the error of a Result or Status on to the caller, unchanged. Where
// the caller knows what it was doing, the explicit form adds that as context:
//   if (!x) return std::move(x).error().context("...");
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TW_TRY(...)                                                \
  do {                                                             \
    auto tw_try_result_ = (__VA_ARGS__);                           \
    if (!tw_try_result_) return std::move(tw_try_result_).error(); \
  } while (false)

// Declares (`auto x`) or assigns (`x`) `var` from the value of a Result,
// passing its error on to the caller. Statements, not an expression: use it
// where a statement stands, never as the body of an unbraced if.
#define TW_TRY_ASSIGN(var, ...) \
  TW_TRY_ASSIGN_WITH_(TW_TRY_CONCAT_(tw_try_, __LINE__), var, __VA_ARGS__)
#define TW_TRY_CONCAT_(a, b) TW_TRY_CONCAT_INNER_(a, b)
#define TW_TRY_CONCAT_INNER_(a, b) a##b
#define TW_TRY_ASSIGN_WITH_(tmp, var, ...) \
  auto tmp = (__VA_ARGS__);                \
  if (!tmp) return std::move(tmp).error(); \
  var = std::move(*tmp)
// NOLINTEND(bugprone-macro-parentheses)
