/*
 * Renders a parsed TOML table as text, using one Writer per call. run passes the root table to
 * body. body writes the table's plain keys in sorted order, then recurses into its sub-tables and
 * arrays of tables as [path] and [[path]] sections. Each value goes through key_value, which
 * spreads arrays of two or more elements over several lines, or through inline_value, which writes
 * everything else on one line and recurses into nested arrays and tables. The first error met is
 * kept in failure_ while writing goes on, and run then returns that error instead of the text.
 */
#include "core/support/toml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tw {
namespace {

using Entry = std::pair<std::string_view, const toml::node*>;

// The entries of a table in byte order of their keys.
std::vector<Entry> sorted_entries(const toml::table& table) {
  // The entries hold views of the table's keys and pointers to its nodes, so they stay valid only
  // while `table` lives unchanged.
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  // std::string_view compares as unsigned bytes.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  return entries;
}

// Written as a [[section]] per element rather than as a value.
bool is_table_array(const toml::node& node) {
  const toml::array* array = node.as_array();
  return array != nullptr && array->is_array_of_tables();
}

// This split decides what body writes under its own header rather than as key = value. The two
// loops in body and the plain-key test in section all rely on it.
bool is_section(const toml::node& node) {
  return node.is_table() || is_table_array(node);
}

class Writer {
 public:
  // Writing goes to the end even after a failure, and the partial text is then discarded.
  Result<std::string> run(const toml::table& doc) {
    body(doc, "");
    if (failure_) return std::move(*failure_);
    return std::move(out_);
  }

 private:
  // Only the first message is kept, so the error returned is the earliest in output order.
  void fail(std::string message) {
    if (!failure_) failure_ = Error(std::move(message));
  }

  // Text that fails the UTF-8 check appends nothing and records an error. Escaping works byte by
  // byte, which leaves multi-byte sequences whole, because their bytes are all 0x80 or above.
  void quoted(std::string& to, std::string_view text) {
    if (!is_valid_utf8(text)) {
      fail(fmt::format("text is not valid UTF-8: {}", lossy_utf8(text)));
      return;
    }
    to += '"';
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          to += "\\\"";
          break;
        case '\\':
          to += "\\\\";
          break;
        case '\b':
          to += "\\b";
          break;
        case '\t':
          to += "\\t";
          break;
        case '\n':
          to += "\\n";
          break;
        case '\f':
          to += "\\f";
          break;
        case '\r':
          to += "\\r";
          break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            to += fmt::format("\\u{:04X}", byte);
          } else {
            to += c;
          }
      }
    }
    to += '"';
  }

  // A key is bare only when every byte is an ASCII letter, a digit, '_' or '-'. An empty key, or
  // one holding a dot, a blank or a non-ASCII byte, is quoted, so a.b is written "a.b" and is not
  // read back as a dotted key.
  void key(std::string& to, std::string_view name) {
    const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '-';
    });
    if (bare) {
      to += name;
    } else {
      quoted(to, name);
    }
  }

  // Without a format, std::to_chars gives the shortest text that reads back as the same double.
  // For example, 3.0 gives "3", which then becomes "3.0", and 1e20 gives "1e+20", which is kept as
  // it is.
  static std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, res.ptr);
    // TOML needs a fraction or an exponent to read a float back as one.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
  }

  static std::string time_text(const toml::time& t) {
    std::string text = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    // The nanoseconds are padded to nine digits and their trailing zeros dropped, so 500000000
    // gives .5 and 1500 gives .0000015. Zero nanoseconds give no fraction.
    if (t.nanosecond != 0) {
      std::string frac = fmt::format("{:09}", t.nanosecond);
      while (frac.back() == '0') frac.pop_back();
      text += '.' + frac;
    }
    return text;
  }

  static std::string date_text(const toml::date& d) {
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  }

  static std::string date_time_text(const toml::date_time& dt) {
    std::string text = date_text(dt.date) + 'T' + time_text(dt.time);
    // An offset of -330 minutes is written -05:30 and zero is written Z. Without an offset, the
    // result is a local date-time.
    if (dt.offset) {
      const int minutes = dt.offset->minutes;
      if (minutes == 0) {
        text += 'Z';
      } else {
        const int a = std::abs(minutes);
        text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', a / 60, a % 60);
      }
    }
    return text;
  }

  // One value on one line; tables inside arrays become inline tables.
  void inline_value(std::string& to, const toml::node& node) {
    switch (node.type()) {
      case toml::node_type::string:
        quoted(to, node.as_string()->get());
        break;
      case toml::node_type::integer:
        to += std::to_string(node.as_integer()->get());
        break;
      case toml::node_type::floating_point:
        to += float_text(node.as_floating_point()->get());
        break;
      case toml::node_type::boolean:
        to += node.as_boolean()->get() ? "true" : "false";
        break;
      case toml::node_type::date:
        to += date_text(node.as_date()->get());
        break;
      case toml::node_type::time:
        to += time_text(node.as_time()->get());
        break;
      case toml::node_type::date_time:
        to += date_time_text(node.as_date_time()->get());
        break;
      // An array here always stays on one line; only key_value spreads the outermost array of a
      // key over several lines.
      case toml::node_type::array: {
        to += '[';
        bool first = true;
        for (const toml::node& element : *node.as_array()) {
          if (!first) to += ", ";
          first = false;
          inline_value(to, element);
        }
        to += ']';
        break;
      }
      // Inline tables also use sorted keys. An empty one is written {} with no inner blanks.
      case toml::node_type::table: {
        const auto entries = sorted_entries(*node.as_table());
        if (entries.empty()) {
          to += "{}";
          break;
        }
        to += "{ ";
        bool first = true;
        for (const auto& [name, child] : entries) {
          if (!first) to += ", ";
          first = false;
          key(to, name);
          to += " = ";
          inline_value(to, *child);
        }
        to += " }";
        break;
      }
      // A node of no type appends nothing and records the error.
      case toml::node_type::none:
        fail("value of no type");
        break;
    }
  }

  // The value of a key line: an array of two or more elements gets a line
  // per element so that diffs of the file stay one line per change.
  void key_value(const toml::node& node) {
    const toml::array* array = node.as_array();
    // An empty or one-element array stays inline, as [] or [1]. For example, [1, 2] becomes "[",
    // then two lines each indented by four blanks and ending in a comma, then "]".
    if (array == nullptr || array->size() < 2) {
      inline_value(out_, node);
      return;
    }
    out_ += "[\n";
    for (const toml::node& element : *array) {
      out_ += "    ";
      inline_value(out_, element);
      out_ += ",\n";
    }
    out_ += ']';
  }

  // A path is made of bare or quoted keys joined by dots; for example, path a and key "x y" give
  // a."x y".
  std::string child_path(const std::string& path, std::string_view name) {
    std::string child = path;
    if (!child.empty()) child += '.';
    key(child, name);
    return child;
  }

  void header(std::string_view open, const std::string& path, std::string_view close) {
    // A blank line goes before every header except one at the very start of the output.
    if (!out_.empty()) out_ += '\n';
    out_ += open;
    out_ += path;
    out_ += close;
    out_ += '\n';
  }

  // The plain keys of `table`, then its sections below `path`.
  void body(const toml::table& table, const std::string& path) {
    // There are two passes over one sorted list because every plain key must come before the first
    // header; TOML assigns any key written after a header to that header's table.
    const auto entries = sorted_entries(table);
    for (const auto& [name, node] : entries) {
      if (is_section(*node)) continue;
      key(out_, name);
      out_ += " = ";
      key_value(*node);
      out_ += '\n';
    }
    for (const auto& [name, node] : entries) {
      if (!is_section(*node)) continue;
      const std::string sub = child_path(path, name);
      if (const toml::table* t = node->as_table()) {
        section(*t, sub);
      } else {
        // is_table_array guarantees that every element is a table. Each element gets its own
        // [[path]] header and body, and its sub-sections reuse the same path so that they attach
        // to that element.
        for (const toml::node& element : *node->as_array()) {
          header("[[", sub, "]]");
          body(*element.as_table(), sub);
        }
      }
    }
  }

  void section(const toml::table& table, const std::string& path) {
    // Order does not matter here, only whether some plain key exists, so the unsorted table is
    // scanned.
    const bool has_plain = std::any_of(table.begin(), table.end(),
                                       [](const auto& kv) { return !is_section(kv.second); });
    // A table holding only sections is implied by their headers; an empty
    // one needs its own header to survive.
    if (has_plain || table.empty()) header("[", path, "]");
    body(table, path);
  }

  std::string out_;
  std::optional<Error> failure_;
};

}  // namespace

// A new Writer is made per call, so out_ and failure_ start empty each time.
Result<std::string> render_toml(const toml::table& doc) {
  return Writer().run(doc);
}

}  // namespace tw
