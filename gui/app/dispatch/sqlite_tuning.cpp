#include "app/dispatch/sqlite_tuning.h"

#include <sqlite3.h>

namespace tw::gui {

void tune_sqlite_for_worker_threads() {
  // Both refuse (SQLITE_MISUSE) once SQLite is in use: then nothing changes.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64{0}, sqlite3_int64{0});
}

}  // namespace tw::gui
