// Handing work to the thread that runs the window: GTK and WebKit are used
// from that thread only.
#pragma once

#include <functional>

namespace tw::gui {

// Runs `work` on the main loop's thread, soon; never waits for it. Work
// posted after the loop has ended never runs.
void post_to_main(std::function<void()> work);

}  // namespace tw::gui
