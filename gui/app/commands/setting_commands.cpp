// The program's version and the record interval, which need no vault.
#include "app/commands/commands.h"
#include "app/commands/record_interval.h"
#include "core/lists/settings.h"
#include "core/vault/vault_paths.h"

namespace tw::gui::cmd {

Answer app_version(const CallArgs&, CallEnv&) {
  return TARNWICK_VERSION;
}

Answer record_interval_get(const CallArgs&, CallEnv&) {
  return record_min_interval(vault_paths(data_dir()).config);
}

Answer record_interval_set(const CallArgs& args, CallEnv&) {
  auto sec = args.u64("sec");
  if (!sec) return refused(sec.error());
  if (Status s = write_record_interval(data_dir(), *sec); !s) return core_failure(s.error());
  return nullptr;
}

}  // namespace tw::gui::cmd
