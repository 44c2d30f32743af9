#include "app/commands/cli_program.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "platform/program_search.h"

namespace tw::gui {

ErrPayload cli_not_found() {
  return ErrPayload{"未找到 tarnwick:应与 tarnwick-gui 同目录,或在 PATH 中",
                    err_key::cli_not_found};
}

std::optional<std::filesystem::path> find_cli() {
  return platform::find_sibling_program(kCliProgramName);
}

std::optional<ErrPayload> run_cli(std::string_view arg) {
  const std::optional<std::filesystem::path> program = find_cli();
  if (!program) return cli_not_found();

  // Standard input is the null device and both pipes are close-on-exec, so
  // no other child (nor the daemon that `start` detaches) keeps them open.
  platform::ChildSpec spec;
  spec.program = program->native();
  spec.args = {std::string(arg)};
  auto ran = platform::run_captured(spec);
  if (!ran) {
    return ErrPayload{
        fmt::format("执行 {} {} 失败: {}", path_text(*program), arg, ran.error().render()),
        err_key::cli_exec};
  }
  if (ran->exit_code == 0) return std::nullopt;
  const std::string shown = lossy_utf8(ran->out) + lossy_utf8(ran->err);
  return ErrPayload{std::string(trim_white_space(shown)), std::nullopt};
}

}  // namespace tw::gui
