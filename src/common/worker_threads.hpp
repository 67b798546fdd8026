// How many threads the parallel stages of a conversion use, and one way to
// share a range of work among them.
//
// The stages that run in parallel (row building and cleaning, validation,
// writing the converted workbook) are given their thread count; it comes
// from one setting, read once where the program starts
// (worker_threads_from_environment) and passed in from there: the
// application keeps it in its CoreState, and a conversion hands it to each
// stage. So one setting decides how much of the machine a conversion takes.
#pragma once

#include <cstddef>
#include <functional>

namespace velk {

/// The number of threads parallel stages are to use: the machine's hardware
/// concurrency (at least 1), unless the environment variable
/// VELK_WORKER_THREADS holds a positive integer, which then wins (tests and
/// benchmarks run on 1, 2, 3 and 8 threads that way). Read it once, at
/// start-up, and pass the count on.
unsigned worker_threads_from_environment();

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
