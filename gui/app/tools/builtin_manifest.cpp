/*
 * Returns the fallback manifest as a raw string literal with static storage, so the view stays
 * valid for the whole run. Its version and entry layout are what parse_manifest accepts, and its
 * last entry carries kOwnSlug, which tools_menu removes.
 */
#include "app/tools/builtin_manifest.h"

namespace tw::gui::tools {

std::string_view builtin_manifest() {
  return R"({
  "v": 2,
  "menu": [
    {
      "slug": "vantrel",
      "name": "vantrel",
      "name_en": "vantrel",
      "tagline": "轻量 Markdown 阅读器",
      "tagline_en": "A lightweight Markdown reader",
      "url": "https://vantrel.example.com/"
    },
    {
      "slug": "pellory",
      "name": "pellory",
      "name_en": "pellory",
      "tagline": "轻量图片查看器",
      "tagline_en": "A lightweight image viewer",
      "url": "https://pellory.example.com/"
    },
    {
      "slug": "tarnwick",
      "name": "tarnwick",
      "name_en": "tarnwick",
      "tagline": "文件历史版本与对比",
      "tagline_en": "File history & compare",
      "url": "https://trovehost.example.com/vantrel/tarnwick/releases"
    }
  ]
}
)";
}

}  // namespace tw::gui::tools
