// A harness's own check of what callers rely on (beyond not crashing). A
// broken promise aborts, so libFuzzer keeps the input like any crash; the
// text goes to the sanitizers' report, which survives -close_fd_mask.
#pragma once

namespace velk::fuzz {

void require(bool condition, const char* broken_promise);

}  // namespace velk::fuzz
