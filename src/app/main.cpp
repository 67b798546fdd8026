// velk_converter's entry point: builds the desktop shell and runs it.
//
// Start-up order: the shell's builder, the setup hook, the dialog and store
// facilities, the command router, then the compiled configuration (built on a
// thread of its own with an 8 MiB stack), then the shell's event loop on the
// main thread. The shell calls the setup hook, which unseals the rules
// database, before the page can ask anything.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "common/system_error.hpp"
#include "common/worker_threads.hpp"
#include "main/commands/command_table.hpp"
#include "main/core_state.hpp"
#include "main/rules_db_cache.hpp"
#include "shell/app_context.hpp"
#include "shell/core_stores.hpp"
#include "shell/shell.hpp"

namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

// Ends the process at once. A conversion may still be running on its worker
// thread when the window closes; ending here, without running destructors
// under its feet, is what closing the window means.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

velk::Result<velk::AppContext> build_context_on_config_thread() {
  struct Job {
    std::optional<velk::Result<velk::AppContext>> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context.emplace(velk::build_app_context());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << velk::system_error_text(rc) << '\n';
    end_process(101);
  }
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

int main(int argc, char** argv) {
  velk::CoreState state(velk::worker_threads_from_environment());
  velk::ShellBuilder builder(argc, argv);
  builder.setup([](velk::AppHandle& app) { return velk::prepare_initial_db(app); });
  builder.dialogs();
  builder.store([](velk::AppHandle& app) { return std::make_unique<velk::CoreStores>(app); });
  builder.router(velk::command_router);

  auto context = build_context_on_config_thread();
  if (!context) {
    std::cerr << "error while building the application configuration: " << context.error() << '\n';
    end_process(101);
  }

  auto run = builder.run(*context, state);
  if (!run) {
    std::cerr << "error while running the application: " << run.error() << '\n';
    end_process(1);
  }
  end_process(0);
}
