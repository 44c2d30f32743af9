// Naming, hiding and restoring one version of one document.
#include <ostream>

#include "app/commands/commands.h"
#include "app/commands/held_vault.h"
#include "core/vault/vault_key.h"
#include "core/vault/vault_paths.h"
#include "core/versions/restore.h"
#include "core/versions/version_tags.h"

namespace tw::gui::cmd {
namespace {

// The page always names the version, so restore never asks for a choice.
class NoPicker final : public VersionPicker {
 public:
  // Any call fails with this error; no version is ever chosen here.
  Result<PickOutcome> pick(const std::string&, const std::vector<std::string>&) override {
    return Error("未指定版本");
  }
};

// Shared body of hide_version and unhide_version: the key, then the uuid, are checked before the
// vault is opened, so a bad argument never touches it, and whatever set_version_hidden returns on
// success goes back as the answer.
Answer hidden_answer(const CallArgs& args, bool hidden) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto uuid = args.version_id("uuid");
  if (!uuid) return refused(uuid.error());
  auto vault = open_held_vault();
  if (!vault) return core_failure(vault.error());
  auto n = set_version_hidden(*vault, *key, *uuid, hidden);
  // Failures after the vault is open go through held_vault_failure, which gets the vault as well
  // as the error; only the opening failure uses core_failure.
  if (!n) return held_vault_failure(*vault, n.error());
  return *n;
}

}  // namespace

Answer set_name(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto uuid = args.version_id("uuid");
  if (!uuid) return refused(uuid.error());
  auto name = args.optional_text("name");
  if (!name) return refused(name.error());
  auto vault = open_held_vault();
  if (!vault) return core_failure(vault.error());
  auto n = set_version_name(*vault, *key, *uuid, *name);
  if (!n) return held_vault_failure(*vault, n.error());
  return *n;
}

Answer hide_version(const CallArgs& args, CallEnv&) {
  return hidden_answer(args, true);
}

Answer unhide_version(const CallArgs& args, CallEnv&) {
  return hidden_answer(args, false);
}

Answer restore_version(const CallArgs& args, CallEnv&) {
  auto key = args.text("key");
  if (!key) return refused(key.error());
  auto uuid = args.version_id("uuid");
  if (!uuid) return refused(uuid.error());
  auto vault = open_held_vault();
  if (!vault) return core_failure(vault.error());
  // The core's confirmation line and notices have no reader here.
  std::ostream discard(nullptr);
  // A stream built on a null buffer sets badbit on its first write and drops the output, so one
  // object serves both stream slots.
  NoPicker picker;
  RestoreConsole console{discard, discard, picker, false};
  if (Status s = restore_file(*vault, key_to_path(*key), *uuid, std::nullopt, console); !s) {
    return held_vault_failure(*vault, s.error());
  }
  // A restore that succeeds answers null.
  return nullptr;
}

}  // namespace tw::gui::cmd
