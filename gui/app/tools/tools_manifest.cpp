/*
 * Reads a manifest strictly into a tree of MenuNode, then prunes and serializes that tree for the
 * page. read_entry and read_entries recurse into each other, carrying the level down so the depth
 * stays bounded. Through TW_TRY_ASSIGN, any bad value anywhere rejects the whole manifest, not
 * just the entry holding it. without_entry and kept_entry also recurse into each other: they drop
 * a slug's whole subtree, then any entry left with neither children nor a url.
 */
#include "app/tools/tools_manifest.h"

namespace tw::gui::tools {
namespace {

// A missing key reads as empty text, but a key that is present with a non-string value, null
// included, is an error.
Result<std::string> optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::string();
  if (!it->is_string()) return Error(std::string(key) + " 不是文本");
  return it->get<std::string>();
}

Result<std::vector<MenuNode>> read_entries(const json& list, int level);

Result<MenuNode> read_entry(const json& entry, int level) {
  // Top-level entries are on level 1, so an entry on level 9 fails. This check comes before the
  // type check.
  if (level > kDeepestLevel) return Error("菜单超过 8 层");
  if (!entry.is_object()) return Error("菜单项不是对象");
  MenuNode node;
  if (!entry.contains("name")) return Error("菜单项缺少 name");
  struct Field {
    const char* key;
    std::string* target;
  };
  for (const Field& f : {Field{"name", &node.name}, Field{"name_en", &node.name_en},
                         Field{"tagline", &node.tagline}, Field{"tagline_en", &node.tagline_en},
                         Field{"slug", &node.slug}, Field{"url", &node.url}}) {
    TW_TRY_ASSIGN(auto text, optional_text(entry, f.key));
    *f.target = std::move(text);
  }
  if (auto it = entry.find("children"); it != entry.end()) {
    TW_TRY_ASSIGN(auto children, read_entries(*it, level + 1));
    node.children = std::move(children);
  }
  return node;
}

Result<std::vector<MenuNode>> read_entries(const json& list, int level) {
  if (!list.is_array()) return Error("菜单不是数组");
  std::vector<MenuNode> nodes;
  nodes.reserve(list.size());
  for (const json& entry : list) {
    TW_TRY_ASSIGN(auto node, read_entry(entry, level));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The entry as the menu keeps it, or nothing.
std::optional<MenuNode> kept_entry(MenuNode node, std::string_view slug) {
  // An empty slug removes nothing by slug, so without_entry with an empty slug only prunes empty
  // entries.
  if (!slug.empty() && node.slug == slug) return std::nullopt;
  node.children = without_entry(std::move(node.children), slug);
  // Pruning happens after the children are filtered, so a folder whose only child was removed
  // disappears too.
  if (node.children.empty() && node.url.empty()) return std::nullopt;
  return node;
}

}  // namespace

Result<std::vector<MenuNode>> parse_manifest(std::string_view text) {
  TW_TRY_ASSIGN(auto value, parse_json_strict(text));
  if (!value.is_object()) return Error("清单不是 JSON 对象");
  auto v = value.find("v");
  if (v == value.end()) return Error("清单缺少 v");
  const auto version = json_u32(*v);
  if (!version) return Error("v 不是 32 位无符号整数");
  auto menu = value.find("menu");
  if (menu == value.end()) return Error("清单缺少 menu");
  TW_TRY_ASSIGN(auto nodes, read_entries(*menu, 1));
  // The version is compared only after the menu has parsed, so a malformed menu is reported ahead
  // of a wrong version.
  if (*version != kManifestVersion) return Error("清单版本不是 2");
  return nodes;
}

std::vector<MenuNode> without_entry(std::vector<MenuNode> menu, std::string_view slug) {
  std::vector<MenuNode> kept;
  for (MenuNode& node : menu) {
    if (auto k = kept_entry(std::move(node), slug)) kept.push_back(std::move(*k));
  }
  return kept;
}

ordered_json menu_json(const std::vector<MenuNode>& menu) {
  ordered_json list = ordered_json::array();
  for (const MenuNode& node : menu) {
    ordered_json j = ordered_json::object();
    j["name"] = node.name;
    j["name_en"] = node.name_en;
    j["tagline"] = node.tagline;
    j["tagline_en"] = node.tagline_en;
    j["slug"] = node.slug;
    j["url"] = node.url;
    j["children"] = menu_json(node.children);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace tw::gui::tools
