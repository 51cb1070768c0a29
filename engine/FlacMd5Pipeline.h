#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "File.h"
#include "FlacCodec.h"
#include "FlacMd5.h"
#include "FlacStream.h"

namespace tarvel {

// The MD5 of a run of frames, which needs every frame decoded once: the frames are decoded in batches on
// threads of their own, each with a decoder of its own, reading the frames from the source, and the MD5
// takes the batches' samples in order on one more thread, while the caller copies. Batches in flight are
// bounded, and so is each batch's decoded size, so that memory stays small whatever the run's length or
// its frames' compression. A short run is decoded on the caller's thread instead: starting threads would
// take longer.
class FlacMd5Pipeline {
 public:
  FlacMd5Pipeline(File& source, const FlacHead& head, FlacMd5& md5, std::uint64_t runLength);
  ~FlacMd5Pipeline();
  FlacMd5Pipeline(const FlacMd5Pipeline&) = delete;
  FlacMd5Pipeline& operator=(const FlacMd5Pipeline&) = delete;

  // The next frame of the run, checked already.
  void Add(const FlacFrame& frame);

  // Waits until the MD5 has taken every frame. Raises the error that struck a thread, or TarvelError when
  // a frame did not decode.
  void Finish();

 private:
  struct Batch {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::vector<std::uint32_t> frameLengths;
    std::uint64_t decodedBytes = 0;
    std::vector<std::uint8_t> audio;
    bool taken = false;
    bool decoded = false;
  };

  std::unique_ptr<Batch> NewBatch();
  void Submit();
  void Decode(Batch& batch, FlacFrameDecoder& decoder, std::vector<std::uint8_t>& bytes,
              std::vector<std::int32_t>& samples);
  void DecodeBatches();
  void TakeInOrder();
  void Stop();
  void WakeAll();
  void Fail(std::exception_ptr error);

  File& source_;
  const FlacHead& head_;
  FlacMd5& md5_;
  std::unique_ptr<Batch> current_;
  std::mutex mutex_;
  // Each side waits on a condition of its own and is woken alone, since waking every thread for each
  // batch handed on costs more than the MD5 of the batch: the decoders wait for a batch to decode, the
  // MD5 for the first batch to be decoded, the caller for room for one more.
  std::condition_variable toDecode_;
  std::condition_variable decoded_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Batch>> inFlight_;
  // Batches the MD5 has taken, kept with their buffers for the batches after them, whose pages are then
  // neither mapped nor cleared anew.
  std::vector<std::unique_ptr<Batch>> spare_;
  std::exception_ptr error_;
  bool submittedAll_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::unique_ptr<FlacFrameDecoder> inlineDecoder_;
  std::vector<std::uint8_t> inlineBytes_;
  std::vector<std::int32_t> inlineSamples_;
};

}  // namespace tarvel
