#include "FlacMd5Pipeline.h"

#include <algorithm>

#include "FlacCodec.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

// A batch ends at this much decoded audio, as the MD5 takes it, or at this much of the source; whichever
// comes first, and never before its first frame. Small batches keep the peak memory of a copy within
// 16 MiB, and are still long enough that handing them over costs little beside their decoding.
constexpr std::uint64_t BatchAudio = 256 * 1024;
constexpr std::uint64_t BatchSource = 128 * 1024;
// At most this many decoders, however many cores there are.
constexpr unsigned MostDecoders = 6;

// Batches in flight, decoded or waiting: each decoder may hold one, and two more wait for the MD5, so
// that it has the next at hand while the decoders are busy.
std::size_t MostInFlight(std::size_t decoders) { return decoders + 2; }

// A run shorter than this is decoded on the caller's thread.
constexpr std::uint64_t ShortRun = 4 << 20;

std::uint64_t DecodedBytes(const FlacFrame& frame, const FlacHead& head) {
  return std::uint64_t{frame.header.blockSize} * head.info.channels * ((head.info.bitsPerSample + 7) / 8);
}

unsigned DecodersFor(std::uint64_t runLength) {
  if (runLength < ShortRun) return 0;
  unsigned cores = std::thread::hardware_concurrency();
  // The caller's thread copies and the MD5 takes one more; a machine of one or two cores still decodes
  // beside them.
  return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, MostDecoders);
}

}  // namespace

FlacMd5Pipeline::FlacMd5Pipeline(File& source, const FlacHead& head, FlacMd5& md5, std::uint64_t runLength)
    : source_(source), head_(head), md5_(md5) {
  unsigned decoders = DecodersFor(runLength);
  if (decoders == 0) {
    inlineDecoder_ = std::make_unique<FlacFrameDecoder>(head.streamInfoBytes);
    return;
  }
  threads_.emplace_back([this] { TakeInOrder(); });
  for (unsigned i = 0; i < decoders; ++i) threads_.emplace_back([this] { DecodeBatches(); });
}

FlacMd5Pipeline::~FlacMd5Pipeline() { Stop(); }

void FlacMd5Pipeline::WakeAll() {
  toDecode_.notify_all();
  decoded_.notify_all();
  room_.notify_all();
}

void FlacMd5Pipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  WakeAll();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void FlacMd5Pipeline::Fail(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = error;
  stopping_ = true;
  WakeAll();
}

void FlacMd5Pipeline::Add(const FlacFrame& frame) {
  std::uint64_t decoded = DecodedBytes(frame, head_);
  if (current_ &&
      (current_->decodedBytes + decoded > BatchAudio || current_->length + frame.length > BatchSource)) {
    Submit();
  }
  if (!current_) {
    current_ = NewBatch();
    current_->offset = frame.offset;
  }
  current_->frameLengths.push_back(static_cast<std::uint32_t>(frame.length));
  current_->length += frame.length;
  current_->decodedBytes += decoded;
}

std::unique_ptr<FlacMd5Pipeline::Batch> FlacMd5Pipeline::NewBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return std::make_unique<Batch>();
  std::unique_ptr<Batch> batch = std::move(spare_.back());
  spare_.pop_back();
  batch->offset = batch->length = batch->decodedBytes = 0;
  batch->frameLengths.clear();
  batch->audio.clear();
  batch->taken = batch->decoded = false;
  return batch;
}

void FlacMd5Pipeline::Decode(Batch& batch, FlacFrameDecoder& decoder, std::vector<std::uint8_t>& bytes,
                             std::vector<std::int32_t>& samples) {
  bytes.resize(batch.length);
  source_.ExpectBytes(source_.ReadAt(batch.offset, bytes.data(), bytes.size()), bytes.size());
  batch.audio.reserve(batch.decodedBytes);
  std::size_t at = 0;
  for (std::uint32_t length : batch.frameLengths) {
    if (!decoder.Decode(bytes.data() + at, length, samples)) {
      throw TarvelError::RejectingFile(std::string(DamagedFlacStream));
    }
    AppendMd5Samples(samples.data(), samples.size(), head_.info.bitsPerSample, batch.audio);
    at += length;
  }
}

void FlacMd5Pipeline::Submit() {
  if (!current_) return;
  if (inlineDecoder_) {
    Decode(*current_, *inlineDecoder_, inlineBytes_, inlineSamples_);
    md5_.Add(current_->audio.data(), current_->audio.size());
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(current_));
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || inFlight_.size() < MostInFlight(threads_.size() - 1); });
    if (error_) std::rethrow_exception(error_);
    inFlight_.push_back(std::move(current_));
  }
  toDecode_.notify_one();
}

void FlacMd5Pipeline::DecodeBatches() {
  try {
    FlacFrameDecoder decoder(head_.streamInfoBytes);
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> samples;
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto untaken = [&] {
          return std::find_if(inFlight_.begin(), inFlight_.end(), [](const auto& b) { return !b->taken; });
        };
        toDecode_.wait(lock, [&] { return stopping_ || submittedAll_ || untaken() != inFlight_.end(); });
        if (stopping_) return;
        auto next = untaken();
        if (next == inFlight_.end()) return;  // all submitted and taken
        batch = next->get();
        batch->taken = true;
      }
      Decode(*batch, decoder, bytes, samples);
      bool first = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        batch->decoded = true;
        first = inFlight_.front().get() == batch;
      }
      // The MD5 waits only for the first batch in flight.
      if (first) decoded_.notify_one();
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void FlacMd5Pipeline::TakeInOrder() {
  try {
    for (;;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        decoded_.wait(lock, [&] {
          return stopping_ || (!inFlight_.empty() && inFlight_.front()->decoded) ||
                 (submittedAll_ && inFlight_.empty());
        });
        if (stopping_ || inFlight_.empty()) return;
        batch = std::move(inFlight_.front());
        inFlight_.pop_front();
      }
      room_.notify_one();
      md5_.Add(batch->audio.data(), batch->audio.size());
      std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(batch));
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void FlacMd5Pipeline::Finish() {
  Submit();
  if (inlineDecoder_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    submittedAll_ = true;
  }
  WakeAll();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace tarvel
