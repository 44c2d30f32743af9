#include "app/commands/record_interval.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <limits>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "core/lists/config_template.h"
#include "platform/files.h"

namespace tw::gui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTable = "record";
constexpr std::string_view kKey = "min_interval_sec";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Byte offsets of the positions the TOML reader reports: lines from 1,
// columns counted in code points from 1.
class TextPositions {
 public:
  explicit TextPositions(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  size_t offset(const toml::source_position& p) const {
    if (p.line == 0 || p.line > starts_.size()) return text_.size();
    size_t pos = starts_[p.line - 1];
    for (toml::source_index c = 1; c < p.column && pos < text_.size() && text_[pos] != '\n'; ++c) {
      next_code_point(text_, pos);
    }
    return pos;
  }

  size_t line_start(size_t line) const {
    return line >= 1 && line <= starts_.size() ? starts_[line - 1] : text_.size();
  }

  // Where the line after `line` starts; the end of the text after the last.
  size_t after_line(size_t line) const {
    return line < starts_.size() ? starts_[line] : text_.size();
  }

  std::string_view line_text(size_t line) const {
    const size_t b = line_start(line);
    const size_t e = after_line(line);
    return text_.substr(b, e - b);
  }

  std::string_view span(const toml::source_region& r) const {
    const size_t b = offset(r.begin);
    const size_t e = offset(r.end);
    return e > b ? text_.substr(b, e - b) : std::string_view();
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// A table introduced by a [header] line (its own or a deeper one) rather than
// by dotted keys or braces.
bool from_header(const toml::table& t, const TextPositions& pos) {
  return !t.is_inline() && pos.span(t.source()).starts_with('[');
}

// True when the header at `t`'s source is "[record]" itself, not a deeper
// table such as "[record.sub]" that only implies it.
bool is_own_record_header(const toml::table& t, const TextPositions& pos) {
  const std::string header(pos.span(t.source()));
  if (!header.starts_with('[') || header.starts_with("[[")) return false;
  toml::parse_result parsed = toml::parse(header + "\n");
  if (!parsed) return false;
  const toml::table& doc = parsed.table();
  const toml::table* own = doc.size() == 1 ? doc.get_as<toml::table>(kTable) : nullptr;
  return own != nullptr && own->empty();
}

// True for an array of tables written as [[header]] sections.
bool is_header_array(const toml::array& a) {
  for (const toml::node& n : a) {
    if (const auto* t = n.as_table(); t && !t->is_inline()) return true;
  }
  return false;
}

// The end of the last entry written under `t`'s own header or braces (values,
// and the entries of dotted keys); tables with headers of their own are left
// out.
std::optional<toml::source_position> last_entry_end(const toml::table& t,
                                                    const TextPositions& pos) {
  std::optional<toml::source_position> last;
  for (const auto& [key, node] : t) {
    std::optional<toml::source_position> end;
    if (const auto* sub = node.as_table(); sub && !sub->is_inline()) {
      if (from_header(*sub, pos)) continue;
      end = last_entry_end(*sub, pos);
    } else if (const auto* arr = node.as_array(); arr && is_header_array(*arr)) {
      continue;
    } else {
      end = node.source().end;
    }
    if (end && (!last || *last < *end)) last = end;
  }
  return last;
}

// The first line that holds a table header, anywhere in the document.
std::optional<toml::source_index> first_header_line(const toml::node& node,
                                                    const TextPositions& pos) {
  std::optional<toml::source_index> first;
  auto take = [&first](std::optional<toml::source_index> line) {
    if (line && (!first || *line < *first)) first = line;
  };
  if (const auto* t = node.as_table()) {
    if (t->is_inline()) return std::nullopt;
    if (from_header(*t, pos)) take(t->source().begin.line);
    for (const auto& [key, child] : *t) take(first_header_line(child, pos));
  } else if (const auto* a = node.as_array()) {
    for (const toml::node& child : *a) take(first_header_line(child, pos));
  }
  return first;
}

// A line holding only a comment, after optional blanks.
bool is_comment_line(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

std::string line_end_of(std::string_view text) {
  const size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Text edits at byte offsets of the original text.
class TextEdit {
 public:
  TextEdit(std::string_view text, const TextPositions& pos)
      : text_(text), pos_(pos), eol_(line_end_of(text)) {}

  std::string replace(size_t begin, size_t end, std::string_view with) const {
    std::string out(text_.substr(0, begin));
    out += with;
    out += text_.substr(end);
    return out;
  }

  std::string insert(size_t at, std::string_view what) const { return replace(at, at, what); }

  // `line` as a line of its own after line `after`.
  std::string insert_line_after(size_t after, std::string_view line) const {
    const size_t at = pos_.after_line(after);
    if (at == text_.size() && !text_.empty() && !text_.ends_with('\n')) {
      return insert(at, eol_ + std::string(line));
    }
    return insert(at, std::string(line) + eol_);
  }

  // `line` as a line of its own at the end of the text.
  std::string append_line(std::string_view line) const {
    return insert_line_after(std::numeric_limits<size_t>::max(), line);
  }

  const std::string& eol() const { return eol_; }

 private:
  std::string_view text_;
  const TextPositions& pos_;
  std::string eol_;
};

Result<std::string> edited_text(std::string_view text, const toml::table& doc, uint64_t sec) {
  const TextPositions pos(text);
  const TextEdit edit(text, pos);
  const std::string value = std::to_string(sec);
  const std::string entry = fmt::format("{} = {}", kKey, value);

  const toml::node* record = doc.get(kTable);
  if (record == nullptr) {
    const std::string line = fmt::format("{} = {{ {} }}", kTable, entry);
    if (auto header = first_header_line(doc, pos)) {
      // Above the comment lines that introduce the header, not between them.
      size_t at = *header;
      while (at > 1 && is_comment_line(pos.line_text(at - 1))) --at;
      return edit.insert(pos.line_start(at), line + edit.eol());
    }
    return edit.append_line(line);
  }
  const toml::table* table = record->as_table();
  if (table == nullptr) {
    return Error(fmt::format("config.toml 中的 {} 不是表,无法设置 {}", kTable, kKey));
  }
  if (const toml::node* old = table->get(kKey)) {
    const toml::source_region& r = old->source();
    return edit.replace(pos.offset(r.begin), pos.offset(r.end), value);
  }
  const auto last = last_entry_end(*table, pos);
  if (table->is_inline()) {
    if (last) return edit.insert(pos.offset(*last), ", " + entry);
    const toml::source_region& r = table->source();
    return edit.replace(pos.offset(r.begin), pos.offset(r.end), fmt::format("{{ {} }}", entry));
  }
  if (is_own_record_header(*table, pos)) {
    return edit.insert_line_after(last ? last->line : table->source().begin.line, entry);
  }
  if (!from_header(*table, pos) && last) {
    // The table exists through dotted keys at the top level only.
    return edit.insert_line_after(last->line, fmt::format("{}.{}", kTable, entry));
  }
  // Implied by deeper headers only: the table gets its own section.
  std::string out = edit.append_line("");
  return out + fmt::format("[{}]{}{}{}", kTable, edit.eol(), entry, edit.eol());
}

std::string parse_failure_text(const toml::parse_error& e) {
  return fmt::format("{} (line {}, column {})", e.description(), e.source().begin.line,
                     e.source().begin.column);
}

}  // namespace

Result<std::string> set_record_interval_text(std::string_view text, uint64_t sec) {
  if (sec > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Error(
        fmt::format("记录间隔超出范围:{}(最大 {})", sec, std::numeric_limits<int64_t>::max()));
  }
  const bool bom = text.starts_with(kBom);
  if (bom) text.remove_prefix(kBom.size());
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    return Error(parse_failure_text(parsed.error())).context("config.toml 解析失败");
  }
  const toml::table& doc = parsed.table();
  auto edited = edited_text(text, doc, sec);
  if (!edited) return edited;

  // The edit must change exactly that one value and nothing else.
  toml::table expected = doc;
  const auto value = static_cast<int64_t>(sec);
  if (toml::table* record = expected.get_as<toml::table>(kTable)) {
    record->insert_or_assign(kKey, value);
  } else {
    expected.insert(kTable, toml::table{{kKey, value}});
  }
  toml::parse_result again = toml::parse(*edited);
  if (!again || again.table() != expected) {
    return Error(fmt::format("无法在 config.toml 中原样设置 {}", kKey));
  }
  return bom ? std::string(kBom) + *edited : std::move(*edited);
}

Status write_record_interval(const fs::path& data_folder, uint64_t sec) {
  const fs::path config = data_folder / "config.toml";
  std::string text(CONFIG_TEMPLATE);
  // Only a file that is not there at all starts from the template: one that
  // cannot be read is never replaced.
  if (platform::link_info(config)) {
    auto read = platform::read_file(config);
    if (!read) return std::move(read).error().context("读 config.toml 失败");
    if (!is_valid_utf8(*read)) return Error("config.toml 不是有效的 UTF-8 文本");
    text = std::move(*read);
  }
  TW_TRY_ASSIGN(auto edited, set_record_interval_text(text, sec));

  if (!data_folder.empty()) {
    if (auto made = platform::make_dirs(data_folder, 0700); !made) {
      return std::move(made).error().context("创建 tarnwick 主目录失败");
    }
  }
  if (Status w = platform::write_file_atomic(config, edited); !w) {
    return std::move(w).error().context("写 config.toml 失败");
  }
  return ok();
}

}  // namespace tw::gui
