#pragma once

#include <cstdint>
#include <functional>

#include "SampleSource.h"
#include "SilenceTest.h"

namespace tarvel {

// Whole frames of the source, `frameSize` bytes each from `start`.
struct FrameSpan {
  SampleSource& source;
  std::uint64_t start;
  std::uint32_t frameSize;
  std::uint16_t channels;
  const SilenceTest& test;
};

enum class LoudSearch {
  FirstLoud,  // the first loud frame, searched from the start of the range
  LastLoud,   // one past the last loud frame, searched from its end
};

// Whether a run that has read `readBytes` of frames on its own, all of them silent so far, should share a
// search of `bytes` more with a second thread, on a machine with a second core to run it.
bool WorthSearchingInParallel(std::uint64_t readBytes, std::uint64_t bytes);

// Searches frames [from, to) a buffer at a time, the chunks taken in turn by the calling thread, reading
// into `buffer` (BufferSize bytes), and a second thread with a buffer of its own: a long silence is read
// and tested at twice the speed of one core. Every chunk before the one that holds the answer is searched
// whole, and none far after it is read. The answer, as FrameRun gives it: the first loud frame, or `to`
// when none is; one past the last, or `from` when none is. A read error on either thread is raised here.
std::uint64_t SearchOnTwoThreads(const FrameSpan& span, std::uint64_t from, std::uint64_t to,
                                 LoudSearch search, std::uint8_t* buffer);

// How many threads should share a read of `bytes` that must be made whole, as of a file's loudest level:
// one for a short read, more on a machine with the cores to run them.
unsigned ThreadsToRead(std::uint64_t bytes);

// Takes the chunks 0 to `chunks` - 1 in turn on the calling thread and on `threads` - 1 more, each thread
// the next chunk not yet taken: `visit(thread, chunk)`, with thread 0 to `threads` - 1, so that each thread
// keeps what it finds apart. A failure on any thread stops them all and is raised here.
void VisitChunksInParallel(std::uint64_t chunks, unsigned threads,
                           const std::function<void(unsigned, std::uint64_t)>& visit);

}  // namespace tarvel
