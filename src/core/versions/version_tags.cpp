#include "core/versions/version_tags.h"

#include <vector>

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/fossil/fossil_commands.h"
#include "core/fossil/fossil_queries.h"
#include "core/vault/vault_lock.h"
#include "core/versions/version_selector.h"

namespace tw {
namespace {

constexpr const char* kNameTag = "ombrel-name";
constexpr const char* kHiddenTag = "hidden";

// The version a tag goes on, read before any lock is taken.
struct ChosenVersion {
  std::string uuid;
  uint32_t number = 0;
};

Result<ChosenVersion> choose_version(const VaultPaths& paths, const std::string& key,
                                     std::string_view selector) {
  TW_TRY_ASSIGN(auto history, fossil_file_history(paths.checkout, key));
  TW_TRY_ASSIGN(auto chosen, pick_version(selector, history));
  return ChosenVersion{chosen->uuid, version_number(history, chosen)};
}

// Control characters (C0 but tab, DEL, C1) could carry terminal escape
// sequences to every screen that lists the name.
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// Refuses a name the repository queries could not carry back in one field of
// one line, one that could disturb a terminal, or one that Fossil would read
// as an option. A bar, a line end or a length over the limit is refused
// first, so each such name gets the one text that names them.
Status check_name(std::string_view trimmed) {
  if (trimmed.find_first_of("|\n\r") != std::string_view::npos ||
      count_code_points(trimmed) > kMaxVersionNameChars) {
    return Error("命名不能包含 | 或换行,且不超过 60 字");
  }
  if (has_control_character(trimmed)) return Error("命名不能包含控制字符");
  // Fossil reads every argument starting with "-" as an option, even after
  // the check-in id, and would store a wrong tag while reporting success.
  if (trimmed.front() == '-') return Error("命名不能以 - 开头");
  return ok();
}

}  // namespace

Result<uint32_t> set_version_name(const VaultPaths& paths, const std::string& key,
                                  std::string_view selector,
                                  const std::optional<std::string>& name) {
  TW_TRY_ASSIGN(auto chosen, choose_version(paths, key, selector));
  const std::string trimmed = name ? std::string(trim_white_space(*name)) : std::string();
  if (!trimmed.empty()) {
    TW_TRY(check_name(trimmed));
  }

  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY(trimmed.empty()
             ? fossil_tag_cancel(paths.checkout, TagForm::prefixed, kNameTag, chosen.uuid)
             : fossil_tag_add(paths.checkout, TagForm::prefixed, kNameTag, chosen.uuid, trimmed));
  return chosen.number;
}

Result<uint32_t> set_version_hidden(const VaultPaths& paths, const std::string& key,
                                    std::string_view selector, bool hidden) {
  TW_TRY_ASSIGN(auto chosen, choose_version(paths, key, selector));

  TW_TRY_ASSIGN(auto lock, lock_vault(paths));
  TW_TRY(hidden
             ? fossil_tag_add(paths.checkout, TagForm::raw, kHiddenTag, chosen.uuid, std::nullopt)
             : fossil_tag_cancel(paths.checkout, TagForm::raw, kHiddenTag, chosen.uuid));
  return chosen.number;
}

}  // namespace tw
