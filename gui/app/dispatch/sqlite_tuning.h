// How the desktop program has SQLite work: many commands open their own
// connections side by side on worker threads, for the life of the process.
#pragma once

namespace tw::gui {

// Turns off what makes connections of one process wait for each other: the
// memory statistics (one process-wide mutex around every allocation) and
// memory-mapped reads (every connection maps and unmaps its files, and an
// unmap stops every thread of the process). Effective only before the
// process's first SQLite use; later it changes nothing.
void tune_sqlite_for_worker_threads();

}  // namespace tw::gui
