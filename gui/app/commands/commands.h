// One function per desktop command, grouped by subject in the files of this
// folder; the dispatcher's table maps each command name to its function.
#pragma once

#include "app/command/command.h"

namespace tw::gui::cmd {

// vault_commands.cpp
Answer vault_status(const CallArgs& args, CallEnv& env);
Answer vault_init(const CallArgs& args, CallEnv& env);
Answer launch_info(const CallArgs& args, CallEnv& env);
Answer set_win_title(const CallArgs& args, CallEnv& env);

// daemon_commands.cpp
Answer daemon_start(const CallArgs& args, CallEnv& env);
Answer daemon_stop(const CallArgs& args, CallEnv& env);
Answer autostart_status(const CallArgs& args, CallEnv& env);
Answer autostart_set(const CallArgs& args, CallEnv& env);

// setting_commands.cpp
Answer app_version(const CallArgs& args, CallEnv& env);
Answer record_interval_get(const CallArgs& args, CallEnv& env);
Answer record_interval_set(const CallArgs& args, CallEnv& env);

// watch_commands.cpp
Answer watch_list(const CallArgs& args, CallEnv& env);
Answer watch_add(const CallArgs& args, CallEnv& env);
Answer watch_remove(const CallArgs& args, CallEnv& env);

// list_commands.cpp
Answer list_files(const CallArgs& args, CallEnv& env);
Answer list_versions(const CallArgs& args, CallEnv& env);

// text_commands.cpp
Answer version_text(const CallArgs& args, CallEnv& env);
Answer disk_text(const CallArgs& args, CallEnv& env);
Answer read_file_text(const CallArgs& args, CallEnv& env);

// version_commands.cpp
Answer set_name(const CallArgs& args, CallEnv& env);
Answer hide_version(const CallArgs& args, CallEnv& env);
Answer unhide_version(const CallArgs& args, CallEnv& env);
Answer restore_version(const CallArgs& args, CallEnv& env);

}  // namespace tw::gui::cmd
