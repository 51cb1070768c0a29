#include "ParallelSearch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

// A second thread is started only for a silence that has already lasted this long, and with this much
// left to search: on a host of this machine's kind a thread takes up to a millisecond to start running on
// the other core, as long as one core takes to read and test 5 MiB. A recording's usual lead-in, under a
// minute, is searched on one thread; a file that is silent for longest gains most.
constexpr std::uint64_t ParallelSearchAfterBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t ParallelSearchBytes = 4 * std::uint64_t{BufferSize};

// A read that must be made whole is shared by up to this many threads: on a host of this machine's kind the
// kernel's copy from the page cache, most of the time such a read takes, runs at about 6 GB/s on one
// core, and four of them still gain.
constexpr unsigned ReadingThreads = 4;

// What one thread found: the chunk that holds the answer and the answer, or no chunk.
struct ThreadFind {
  std::uint64_t chunk = UINT64_MAX;
  std::uint64_t answer = 0;
};

// The range cut into chunks of a buffer each, numbered in the order of the search: from the range's start
// for the first loud frame, from its end for the last. The threads take the chunks in that order, each
// the next one not yet taken, and stop once the chunk they would take lies after one that holds a loud
// frame: all the chunks before that one were taken, and so are searched whole.
class ChunkSearch {
 public:
  ChunkSearch(const FrameSpan& span, std::uint64_t from, std::uint64_t to, LoudSearch search)
      : span_(span),
        from_(from),
        to_(to),
        search_(search),
        chunkFrames_(BufferSize / span.frameSize),
        chunks_((to - from + chunkFrames_ - 1) / chunkFrames_),
        firstLoudChunk_(chunks_) {}

  void Run(std::uint8_t* buffer, ThreadFind& find) {
    for (;;) {
      std::uint64_t chunk = next_.fetch_add(1);
      if (chunk >= chunks_ || chunk > firstLoudChunk_.load()) return;
      auto [first, frames] = Chunk(chunk);
      auto bytes = static_cast<std::size_t>(frames * span_.frameSize);
      span_.source.ExpectBytes(span_.source.ReadAt(span_.start + first * span_.frameSize, buffer, bytes),
                               bytes);
      if (std::optional<std::uint64_t> answer = Search(buffer, first, frames)) {
        find.chunk = chunk;
        find.answer = *answer;
        MarkLoud(chunk);
        return;
      }
    }
  }

  // Stops both threads at their next chunk, as when one of them failed.
  void Stop() { firstLoudChunk_.store(0); }

  std::uint64_t NoAnswer() const { return search_ == LoudSearch::FirstLoud ? to_ : from_; }

 private:
  std::pair<std::uint64_t, std::uint64_t> Chunk(std::uint64_t chunk) const {
    if (search_ == LoudSearch::FirstLoud) {
      std::uint64_t first = from_ + chunk * chunkFrames_;
      return {first, std::min(chunkFrames_, to_ - first)};
    }
    std::uint64_t end = to_ - chunk * chunkFrames_;
    std::uint64_t frames = std::min(chunkFrames_, end - from_);
    return {end - frames, frames};
  }

  std::optional<std::uint64_t> Search(const std::uint8_t* buffer, std::uint64_t first,
                                      std::uint64_t frames) const {
    auto samples = static_cast<std::size_t>(frames * span_.channels);
    if (search_ == LoudSearch::FirstLoud) {
      std::size_t loud = span_.test.FirstLoudSample(buffer, samples);
      if (loud < samples) return first + loud / span_.channels;
    } else {
      std::size_t end = span_.test.EndOfLastLoudSample(buffer, samples);
      if (end > 0) return first + (end + span_.channels - 1) / span_.channels;
    }
    return std::nullopt;
  }

  void MarkLoud(std::uint64_t chunk) {
    std::uint64_t seen = firstLoudChunk_.load();
    while (chunk < seen && !firstLoudChunk_.compare_exchange_weak(seen, chunk)) {
    }
  }

  const FrameSpan& span_;
  std::uint64_t from_;
  std::uint64_t to_;
  LoudSearch search_;
  std::uint64_t chunkFrames_;
  std::uint64_t chunks_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> firstLoudChunk_;
};

// The cores that this process may run on: a Slurm job or a container may give it fewer than the machine has.
unsigned CoresToRunOn() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned ThreadsToRead(std::uint64_t bytes) {
  static const unsigned cores = CoresToRunOn();
  if (bytes < ParallelSearchBytes) return 1;
  return std::min(cores, ReadingThreads);
}

bool WorthSearchingInParallel(std::uint64_t readBytes, std::uint64_t bytes) {
  return readBytes >= ParallelSearchAfterBytes && ThreadsToRead(bytes) >= 2;
}

void VisitChunksInParallel(std::uint64_t chunks, unsigned threads,
                           const std::function<void(unsigned, std::uint64_t)>& visit) {
  std::atomic<std::uint64_t> next{0};
  std::vector<std::exception_ptr> failures(threads);
  auto run = [&](unsigned thread) {
    try {
      for (std::uint64_t chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
        visit(thread, chunk);
      }
    } catch (...) {
      failures[thread] = std::current_exception();
      next.store(chunks);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned thread = 1; thread < threads; ++thread) {
    try {
      helpers.emplace_back(run, thread);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running take every chunk
    }
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

std::uint64_t SearchOnTwoThreads(const FrameSpan& span, std::uint64_t from, std::uint64_t to,
                                 LoudSearch search, std::uint8_t* buffer) {
  ChunkSearch chunks(span, from, to, search);
  WorkBuffer second = AllocateWorkBuffer();
  ThreadFind mine;
  ThreadFind theirs;
  std::exception_ptr failure;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        chunks.Run(second.get(), theirs);
      } catch (...) {
        failure = std::current_exception();
        chunks.Stop();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the calling thread takes every chunk itself.
  }
  try {
    chunks.Run(buffer, mine);
  } catch (...) {
    chunks.Stop();
    if (helper.joinable()) helper.join();
    throw;
  }
  if (helper.joinable()) helper.join();
  if (failure) std::rethrow_exception(failure);
  const ThreadFind& found = theirs.chunk < mine.chunk ? theirs : mine;
  return found.chunk == UINT64_MAX ? chunks.NoAnswer() : found.answer;
}

}  // namespace tarvel
