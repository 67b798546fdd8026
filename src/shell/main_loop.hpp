// Running work on the GTK main loop from any thread.
#pragma once

#include <functional>

namespace velk {

/// Queues `work` to run once on the main loop (g_idle_add). Safe to call from
/// any thread; the work always runs on the main thread.
void run_on_main_loop(std::function<void()> work);

}  // namespace velk
