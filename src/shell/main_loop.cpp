/*
 * The work is copied to the heap for g_idle_add. The idle callback takes ownership, runs it once
 * and returns G_SOURCE_REMOVE so it does not run again.
 */
#include "shell/main_loop.hpp"

#include <glib.h>

#include <memory>

namespace velk {

void run_on_main_loop(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
        (*owned)();
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace velk
