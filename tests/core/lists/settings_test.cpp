/*
 * Checks the views that read config.toml: daemon_settings and record_min_interval give numbers
 * with defaults, and read_ignore_view reads the [watch] ignore array from text. Each view reads
 * the file again on every call. A problem with the file as a whole gives the fallbacks for every
 * view: no file, unreadable, unparsable, not UTF-8, or a repeated key or table. Two parameter
 * tables drive the cases, and each row is named so that a failure names its case.
 */
#include "core/lists/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/lists/config_template.h"
#include "support/test_support.h"

namespace tw {
namespace {

using namespace std::string_literals;

// ASCII text as UTF-16LE with its byte-order mark, as some editors save it.
std::string utf16le(const std::string& ascii) {
  // Puts a zero byte after each byte and prefixes the FF FE mark; this is valid UTF-16LE only
  // because the input is ASCII.
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// One row: the file text, or none for no file, and the three values the views must give for it.
struct ConfigCase {
  const char* name;
  std::optional<std::string> text;  // nothing: no config.toml at all
  uint64_t scan_min;
  uint64_t debounce_ms;
  uint64_t record_sec;
};

// Printing only the name keeps gtest failure output to the row's name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const ConfigCase& c) {
  return os << c.name;
}

class ConfigViewTest : public testing::TestWithParam<ConfigCase> {
 protected:
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());
};

// record_min_interval takes the config path alone, and its value is independent of the daemon
// view: a bad [daemon] keeps a valid record value and the reverse.
TEST_P(ConfigViewTest, DaemonAndRecordViews) {
  const ConfigCase& c = GetParam();
  if (c.text) test::write_text(paths.config, *c.text);
  const DaemonSettings d = daemon_settings(paths);
  EXPECT_EQ(d.scan_interval_min, c.scan_min);
  EXPECT_EQ(d.debounce_ms, c.debounce_ms);
  EXPECT_EQ(record_min_interval(paths.config), c.record_sec);
}

// With no usable daemon table (no file, other tables only, or daemon set to a plain value), the
// daemon values are 1 and 100. With a daemon table present as a header, subtable, inline table or
// dotted key, keys it lacks take 60 and 2500. A bad kind or a negative value for either key throws
// both back to 1 and 100. Values below the floor are raised to it: 99 ms becomes 100, while 101
// stays, and there is no upper bound. The record value defaults to 180, accepts 0, and keys and
// table names are matched case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigViewTest,
    testing::Values(
        ConfigCase{"no_file", std::nullopt, 1, 100, 180}, ConfigCase{"empty_file", "", 1, 100, 180},
        ConfigCase{"template", std::string(CONFIG_TEMPLATE), 60, 2500, 180},
        ConfigCase{"other_tables_only", "[general]\nlanguage = \"en\"\n[other]\nx = [1, \"a\"]\n",
                   1, 100, 180},
        ConfigCase{"daemon_without_keys", "[daemon]\n", 60, 2500, 180},
        ConfigCase{"daemon_only_subtable", "[daemon.sub]\nx = 1\n", 60, 2500, 180},
        ConfigCase{"both_keys", "[daemon]\nscan_interval_min = 5\ndebounce_ms = 300\n", 5, 300,
                   180},
        ConfigCase{"zeros_raised", "[daemon]\nscan_interval_min = 0\ndebounce_ms = 0\n", 1, 100,
                   180},
        ConfigCase{"debounce_99", "[daemon]\ndebounce_ms = 99\n", 60, 100, 180},
        ConfigCase{"debounce_100", "[daemon]\ndebounce_ms = 100\n", 60, 100, 180},
        ConfigCase{"debounce_101", "[daemon]\ndebounce_ms = 101\n", 60, 101, 180},
        ConfigCase{"no_upper_bound",
                   "[daemon]\nscan_interval_min = 9223372036854775807\n"
                   "debounce_ms = 9223372036854775807\n"
                   "[record]\nmin_interval_sec = 9223372036854775807\n",
                   9223372036854775807u, 9223372036854775807u, 9223372036854775807u},
        ConfigCase{"negative_debounce_loses_valid_scan",
                   "[daemon]\nscan_interval_min = 30\ndebounce_ms = -5\n", 1, 100, 180},
        ConfigCase{"float_scan", "[daemon]\nscan_interval_min = 1.5\n", 1, 100, 180},
        ConfigCase{"whole_float_scan", "[daemon]\nscan_interval_min = 60.0\n", 1, 100, 180},
        ConfigCase{"text_scan", "[daemon]\nscan_interval_min = \"60\"\n", 1, 100, 180},
        ConfigCase{"bool_scan", "[daemon]\nscan_interval_min = true\n", 1, 100, 180},
        ConfigCase{"array_debounce", "[daemon]\ndebounce_ms = [300]\n", 1, 100, 180},
        ConfigCase{"table_debounce", "[daemon]\ndebounce_ms = { v = 300 }\n", 1, 100, 180},
        ConfigCase{"date_debounce", "[daemon]\ndebounce_ms = 1979-05-27\n", 1, 100, 180},
        ConfigCase{"daemon_integer", "daemon = 5\n", 1, 100, 180},
        ConfigCase{"daemon_text", "daemon = \"x\"\n", 1, 100, 180},
        ConfigCase{"daemon_bool", "daemon = true\n", 1, 100, 180},
        ConfigCase{"inline_table", "daemon = { scan_interval_min = 5 }\n", 5, 2500, 180},
        ConfigCase{"dotted_key", "daemon.debounce_ms = 300\n", 60, 300, 180},
        ConfigCase{"inline_record", "record = { min_interval_sec = 9 }\n", 1, 100, 9},
        ConfigCase{"unknown_keys_skipped",
                   "[daemon]\nscan_interval_min = 7\nextra = \"x\"\nDEBOUNCE_MS = -1\n"
                   "[record]\nmin_interval_sec = 8\nother = [true]\n",
                   7, 2500, 8},
        ConfigCase{"syntax_error_in_general",
                   "[general]\nlanguage = \n[daemon]\nscan_interval_min = 5\n"
                   "[record]\nmin_interval_sec = 7\n",
                   1, 100, 180},
        ConfigCase{"repeated_key",
                   "[daemon]\nscan_interval_min = 5\nscan_interval_min = 6\n"
                   "[record]\nmin_interval_sec = 7\n",
                   1, 100, 180},
        ConfigCase{"repeated_table",
                   "[record]\nmin_interval_sec = 7\n[daemon]\nscan_interval_min = 5\n[record]\n", 1,
                   100, 180},
        ConfigCase{"bad_record_keeps_daemon",
                   "[daemon]\nscan_interval_min = 5\ndebounce_ms = 300\n"
                   "[record]\nmin_interval_sec = \"5\"\n",
                   5, 300, 180},
        ConfigCase{"bad_daemon_keeps_record",
                   "[daemon]\nscan_interval_min = -1\n[record]\nmin_interval_sec = 7\n", 1, 100, 7},
        ConfigCase{"record_zero", "[record]\nmin_interval_sec = 0\n", 1, 100, 0},
        ConfigCase{"record_negative", "[record]\nmin_interval_sec = -1\n", 1, 100, 180},
        ConfigCase{"record_float", "[record]\nmin_interval_sec = 5.0\n", 1, 100, 180},
        ConfigCase{"record_key_in_capitals", "[record]\nMIN_INTERVAL_SEC = 5\n", 1, 100, 180},
        ConfigCase{"record_table_in_capitals", "[Record]\nmin_interval_sec = 5\n", 1, 100, 180},
        ConfigCase{"record_integer", "record = 5\n", 1, 100, 180},
        ConfigCase{"byte_order_mark",
                   "\xEF\xBB\xBF[daemon]\nscan_interval_min = 7\n[record]\nmin_interval_sec = 9\n",
                   7, 2500, 9},
        ConfigCase{"utf16_counts_as_empty",
                   utf16le("[daemon]\nscan_interval_min = 7\n[record]\nmin_interval_sec = 9\n"), 1,
                   100, 180},
        ConfigCase{"invalid_utf8_in_comment",
                   "# \xff\n[daemon]\nscan_interval_min = 7\n[record]\nmin_interval_sec = 9\n", 1,
                   100, 180},
        ConfigCase{"crlf_lines", "[daemon]\r\nscan_interval_min = 7\r\n", 7, 2500, 180}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// A folder in place of config.toml cannot be read as a file, so all three views give their no-file
// values instead of failing.
TEST(SettingsFile, UnreadableConfigFallsBack) {
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());
  std::filesystem::create_directory(paths.config);
  const DaemonSettings d = daemon_settings(paths);
  EXPECT_EQ(d.scan_interval_min, 1u);
  EXPECT_EQ(d.debounce_ms, 100u);
  EXPECT_EQ(record_min_interval(paths.config), 180u);
}

// Nothing is cached between calls, so rewriting the file changes the very next result.
TEST(SettingsFile, EveryCallReadsTheFileAgain) {
  test::TempDir dir;
  VaultPaths paths = vault_paths(dir.path());
  test::write_text(paths.config,
                   "[daemon]\nscan_interval_min = 3\n[record]\nmin_interval_sec = 4\n");
  EXPECT_EQ(daemon_settings(paths).scan_interval_min, 3u);
  EXPECT_EQ(record_min_interval(paths.config), 4u);
  test::write_text(paths.config,
                   "[daemon]\nscan_interval_min = 5\n[record]\nmin_interval_sec = 6\n");
  EXPECT_EQ(daemon_settings(paths).scan_interval_min, 5u);
  EXPECT_EQ(record_min_interval(paths.config), 6u);
}

struct IgnoreCase {
  const char* name;
  std::string text;
  // A nullopt here means the view must fail for this text.
  std::optional<std::vector<std::string>> names;  // nothing: the view fails
};

std::ostream& operator<<(std::ostream& os, const IgnoreCase& c) {
  return os << c.name;
}

class IgnoreViewTest : public testing::TestWithParam<IgnoreCase> {};

// A failing view must carry a non-empty message. A succeeding one gives the array's strings as
// written, in file order with duplicates kept, not in normal form.
TEST_P(IgnoreViewTest, ReadsTheWatchSection) {
  const IgnoreCase& c = GetParam();
  auto r = read_ignore_view(c.text);
  if (!c.names) {
    ASSERT_FALSE(r) << "read " << r->size() << " names";
    EXPECT_FALSE(r.error().message().empty());
    return;
  }
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(*r, *c.names);
}

using Names = std::vector<std::string>;

// A missing [watch] table or ignore key reads as an empty list, not an error, and a byte-order
// mark is skipped. The view fails when ignore is not an array of strings, when watch is not a
// table, when any part of the file fails to parse, or when a key repeats. A bad [daemon] value
// does not affect it, and IGNORE in capitals is a different key, so its array is never checked.
INSTANTIATE_TEST_SUITE_P(
    Settings, IgnoreViewTest,
    testing::Values(
        IgnoreCase{"empty_text", "", Names{}},
        IgnoreCase{
            "template", std::string(CONFIG_TEMPLATE),
            Names{"node_modules/", ".obsidian/", ".trash/", ".git/", "AppData/", "$RECYCLE.BIN/"}},
        IgnoreCase{"no_watch", "[daemon]\nscan_interval_min = 5\n", Names{}},
        IgnoreCase{"watch_without_ignore", "[watch]\nother = 1\n", Names{}},
        IgnoreCase{"empty_array", "[watch]\nignore = []\n", Names{}},
        IgnoreCase{"file_order_and_text", "[watch]\nignore = [\"z/\", \"笔记/\", \"a\", \"z/\"]\n",
                   Names{"z/", "笔记/", "a", "z/"}},
        IgnoreCase{"inline_table", "watch = { ignore = [\"x\"] }\n", Names{"x"}},
        IgnoreCase{"dotted_key", "watch.ignore = [\"y\"]\n", Names{"y"}},
        IgnoreCase{"byte_order_mark", "\xEF\xBB\xBF[watch]\nignore = [\"b\"]\n", Names{"b"}},
        IgnoreCase{"bad_daemon_ignored",
                   "[watch]\nignore = [\"a\"]\n[daemon]\nscan_interval_min = -5\n", Names{"a"}},
        IgnoreCase{"key_in_capitals", "[watch]\nIGNORE = [1]\n", Names{}},
        IgnoreCase{"ignore_as_text", "[watch]\nignore = \"a\"\n", std::nullopt},
        IgnoreCase{"number_among_texts", "[watch]\nignore = [\"a\", 1]\n", std::nullopt},
        IgnoreCase{"nested_array", "[watch]\nignore = [[\"a\"]]\n", std::nullopt},
        IgnoreCase{"watch_integer", "watch = 5\n", std::nullopt},
        IgnoreCase{"syntax_error_elsewhere", "[watch]\nignore = [\"a\"]\n[general]\nx = \n",
                   std::nullopt},
        IgnoreCase{"repeated_key", "[watch]\nignore = []\nignore = [\"a\"]\n", std::nullopt}),
    [](const testing::TestParamInfo<IgnoreCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
