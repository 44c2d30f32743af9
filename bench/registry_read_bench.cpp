// The full read of registry.json at 10,000 entries, as every listing and
// every scan does it, in one run and alternating:
//   A: load_registry (simdjson, the strict reader only for a refused text);
//   B: the former reader, the one-pass exact-layout scanner through one
//      small buffer, kept here only to be measured against (it reads the
//      writer's layout alone and left any other to the strict reader);
//   C: simdjson doing the same work without any check: the file read whole,
//      parsed, and its entries built, no refusal of a repeated member, a
//      wrong kind or a negative zero.
// Each side reads the same file, written by save_registry, and gives the
// same entries (checked before timing).
//
//   registry_read_bench [ENTRIES] [ROUNDS]
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/lists/registry.h"
#include "core/lists/splice_scanner.h"
#include "core/lists/splice_window.h"
#include "core/vault/vault_lock.h"
#include "platform/files.h"
#include "spread.h"

namespace tw {
namespace {

using Entries = std::vector<RegEntry>;

// --- B: the former exact-layout reader, as it was -------------------------

std::string unquote(std::string_view raw) {
  // Drops the first and last character (the quotes) and decodes backslash escapes; a backslash
  // that ends the text is copied as it stands.
  auto hex = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  std::string out;
  raw = raw.substr(1, raw.size() - 2);
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out += raw[i];
      continue;
    }
    switch (const char e = raw[++i]) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        out += static_cast<char>(hex(raw[i + 3]) * 16 + hex(raw[i + 4]));
        i += 4;
        break;
      // Any other escaped character, such as a quote or a backslash, is kept as itself.
      default:
        out += e;
        break;
    }
  }
  return out;
}

// A bare JSON string gives a plain entry. Otherwise the object must match the writer's layout byte
// for byte: members path, deleted, missing, last_seen in that order at four-space indent. Any
// other spacing, order or member gives nullopt.
std::optional<RegEntry> layout_entry(SpliceScanner& in) {
  std::string_view raw;
  if (in.string(&raw)) {
    if (!is_valid_utf8(raw)) return std::nullopt;
    return RegEntry::plain(unquote(raw));
  }
  RegEntry entry = RegEntry::full("");
  uint64_t missing = 0;
  if (!(in.literal("{\n    \"path\": ") && in.string(&raw) && in.literal(",\n    \"deleted\": "))) {
    return std::nullopt;
  }
  if (in.literal("true")) {
    entry.deleted = true;
  } else if (!in.literal("false")) {
    return std::nullopt;
  }
  // missing is read as uint64 and refused above the uint32 range before it is narrowed.
  if (!(in.literal(",\n    \"missing\": ") && in.number(&missing) &&
        missing <= std::numeric_limits<uint32_t>::max() && in.literal(",\n    \"last_seen\": "))) {
    return std::nullopt;
  }
  // A null last_seen leaves the value RegEntry::full gave.
  if (!in.literal("null")) {
    uint64_t seen = 0;
    if (!in.number(&seen) || seen > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    entry.last_seen = static_cast<int64_t>(seen);
  }
  // The path is unquoted only after the closing brace has matched, and only if its raw bytes are
  // valid UTF-8.
  if (!in.literal("\n  }") || !is_valid_utf8(raw)) return std::nullopt;
  entry.path = unquote(raw);
  entry.missing = static_cast<uint32_t>(missing);
  return entry;
}

// The file must be exactly "[\n  ", entries joined by ",\n  ", then "\n]" and at most one newline;
// anything after that gives nullopt.
std::optional<Entries> read_by_layout(const std::filesystem::path& file) {
  auto opened = SpliceWindow::open(file);
  // Both a failed open and an empty result from it give nullopt.
  if (!opened || !*opened) return std::nullopt;
  SpliceWindow& window = **opened;
  Entries entries;
  // Reserves as if each entry took about 64 bytes.
  entries.reserve(window.size() / 64);
  if (!window.take("[\n  ")) return std::nullopt;
  do {
    std::optional<RegEntry> entry;
    // The entry leaves the lambda through the captured optional, and take succeeds only when it
    // holds a value.
    if (!window.take([&](SpliceScanner& in) { return (entry = layout_entry(in)).has_value(); })) {
      return std::nullopt;
    }
    entries.push_back(std::move(*entry));
  } while (window.take(",\n  "));
  if (!window.take("\n]")) return std::nullopt;
  (void)window.take("\n");
  if (!window.at_end()) return std::nullopt;
  return entries;
}

// --- C: simdjson, same work, no checks ------------------------------------

std::optional<Entries> read_unchecked(const std::filesystem::path& file) {
  namespace dom = simdjson::dom;
  // simdjson needs padding past the text, so the whole file is copied into a padded_string before
  // the DOM parse.
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  simdjson::padded_string padded(*text);
  dom::parser parser;
  dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  Entries entries;
  for (dom::element item : dom::array(root)) {
    if (item.type() == dom::element_type::STRING) {
      entries.push_back(RegEntry::plain(std::string(std::string_view(item.get_string()))));
      continue;
    }
    RegEntry entry = RegEntry::full("");
    for (dom::key_value_pair m : dom::object(item)) {
      if (m.key == "path") {
        entry.path = std::string(std::string_view(m.value.get_string()));
      } else if (m.key == "deleted") {
        entry.deleted = bool(m.value.get_bool());
      } else if (m.key == "missing") {
        // The int64 is narrowed without a range check, as side C refuses nothing.
        entry.missing = static_cast<uint32_t>(int64_t(m.value.get_int64()));
      } else if (m.key == "last_seen" && !m.value.is_null()) {
        entry.last_seen = int64_t(m.value.get_int64());
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// --- timing ---------------------------------------------------------------

template <class F>
double millis(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Compares medians as a/b; for example 3.0 ms against 2.8 ms gives 1.07x, which meets a 1.2 goal
// but not a 1.0 goal. The min and max show the spread around each median.
void line(const char* what, const std::vector<double>& a, const std::vector<double>& b,
          const char* goal_text, double goal) {
  const Spread sa = spread(a), sb = spread(b);
  const double ratio = sa.median / sb.median;
  std::printf("%-44s %6.2f ms [%.2f-%.2f] vs %6.2f ms [%.2f-%.2f]  %.2fx  goal %s: %s\n", what,
              sa.median, sa.min, sa.max, sb.median, sb.min, sb.max, ratio, goal_text,
              ratio <= goal ? "met" : "NOT met");
}

// Entries where i % 10 == 0 are plain. The others are full, deleted when i % 17 == 0, with missing
// cycling 0, 1, 2, and last_seen set unless i % 5 == 0. For example i = 17 is deleted with missing
// 2 and a last_seen. The quotes and non-ASCII bytes in each path send every reader through
// escaping and the UTF-8 check.
Entries sample(size_t count) {
  Entries entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string path = "/home/u/文档/notes/2024-0" + std::to_string(1 + i % 9) + "/document " +
                       std::to_string(i) + " \"draft\".md";
    if (i % 10 == 0) {
      entries.push_back(RegEntry::plain(std::move(path)));
      continue;
    }
    RegEntry e = RegEntry::full(std::move(path));
    e.deleted = i % 17 == 0;
    e.missing = static_cast<uint32_t>(i % 3);
    if (i % 5 != 0) e.last_seen = 1700000000 + static_cast<int64_t>(i);
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
  using namespace tw;
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;

  std::string dir_template =
      (std::filesystem::temp_directory_path() / "registry_read_bench.XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the template is kept in a writable string.
  if (!mkdtemp(dir_template.data())) return 1;
  const std::filesystem::path dir = dir_template;
  const VaultPaths paths = vault_paths(dir);
  const Entries written = sample(count);
  {
    auto lock = lock_vault(paths);
    if (!lock || !save_registry(paths, written, *lock)) {
      std::fprintf(stderr, "could not write the registry\n");
      return 1;
    }
  }

  auto new_read = [&] { return load_registry(paths); };
  auto old_read = [&] { return read_by_layout(paths.registry); };
  auto bare_read = [&] { return read_unchecked(paths.registry); };
  // Untimed warm-up, which also proves that all three read the same.
  auto a = new_read();
  auto b = old_read();
  auto c = bare_read();
  // Every reader must give back exactly the entries written, so the timings compare equal work.
  if (!a || !b || !c || *a != written || *b != written || *c != written) {
    std::fprintf(stderr, "the readers disagree\n");
    return 1;
  }

  std::vector<double> ta, tb, tc;
  // The three readers alternate within each round, so slow stretches of the machine fall on all of
  // them alike.
  for (int r = 0; r < rounds; ++r) {
    ta.push_back(millis([&] { (void)new_read(); }));
    tb.push_back(millis([&] { (void)old_read(); }));
    tc.push_back(millis([&] { (void)bare_read(); }));
  }
  std::printf("registry.json, %zu entries, %llu bytes, %d rounds (medians [min-max])\n", count,
              static_cast<unsigned long long>(std::filesystem::file_size(paths.registry)), rounds);
  // The left side is load_registry in both lines, so a ratio under the goal means load_registry is
  // the faster one or within the allowed margin.
  line("load_registry / former exact-layout reader", ta, tb, "< 1x", 1.0);
  line("load_registry / simdjson without checks", ta, tc, "<= 1.2x", 1.2);
  // Removes the temporary vault, registry included.
  std::filesystem::remove_all(dir);
  return 0;
}
