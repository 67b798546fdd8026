// How many threads the parallel stages of a conversion use, and one way to
// share a range of work among them.
//
// The stages that run in parallel (row building and cleaning, validation,
// writing the converted workbook) all size themselves from
// `worker_thread_count()`, so one setting decides how much of the machine a
// conversion takes.
#pragma once

#include <cstddef>
#include <functional>

namespace velk {

/// The number of threads parallel stages use: the machine's hardware
/// concurrency (at least 1). The environment variable VELK_WORKER_THREADS,
/// when it holds a positive integer, overrides it; benchmarks use that to
/// measure on 1, 2, 4 and 8 threads.
unsigned worker_thread_count();

/// Runs `work(begin, end)` over [0, count) split into consecutive chunks of
/// at most `chunk_size` items, on up to `threads` threads (the calling thread
/// is one of them). Chunks are handed out in ascending order; each call sees
/// one whole chunk. Returns when every chunk is done. An exception thrown by
/// `work` is rethrown here after all threads have stopped (the first one
/// thrown wins; chunks not yet started are skipped).
void for_each_chunk(std::size_t count, std::size_t chunk_size, unsigned threads,
                    const std::function<void(std::size_t begin, std::size_t end)>& work);

/// As for_each_chunk, and tells `work` which thread runs the chunk: 0 for
/// the calling thread, 1 to threads - 1 for the others. Work that needs
/// state of its own per thread (a script engine, a buffer) keeps one per
/// number.
void for_each_chunk_on(std::size_t count, std::size_t chunk_size, unsigned threads,
                       const std::function<void(unsigned worker, std::size_t begin, std::size_t end)>& work);

}  // namespace velk
