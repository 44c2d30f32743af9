/*
 * Shows the list through the terminal picker; an index it returns becomes a choice, and none
 * becomes a cancel.
 */
#include "core/versions/version_picker.h"

#include "platform/terminal_picker.h"

namespace tw {

Result<PickOutcome> TerminalVersionPicker::pick(const std::string& prompt,
                                                const std::vector<std::string>& lines) {
  TW_TRY_ASSIGN(auto picked, platform::pick_from_terminal_list(prompt, lines));
  return picked ? PickOutcome::chosen(*picked) : PickOutcome::cancelled();
}

}  // namespace tw
