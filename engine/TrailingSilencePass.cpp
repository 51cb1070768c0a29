#include <algorithm>

#include "File.h"
#include "PassFiles.h"
#include "SilenceTest.h"
#include "SilenceTrimmer.h"
#include "TarvelError.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

// The bytes of data copied without being looked at: whole buffers while at least TailLimit bytes remain,
// then half of what is left when that still exceeds one buffer. The rest, the final block, is always
// shorter than BufferSize and is the only part searched for trailing silence.
std::uint64_t UnsearchedDataLength(std::uint64_t dataLength) {
  std::uint64_t bulk = 0;
  if (dataLength >= TailLimit) bulk = ((dataLength - TailLimit) / BufferSize + 1) * BufferSize;
  std::uint64_t rest = dataLength - bulk;
  if (rest >= BufferSize) bulk += rest / 2;
  return bulk;
}

// The input's size was taken when the pass began: bytes missing since then are a read error.
void ExpectBytes(const File& input, std::uint64_t got, std::uint64_t expected) {
  if (got != expected) throw TarvelError("Cannot read file " + input.Path() + " (the file ended early)");
}

}  // namespace

void SilenceTrimmer::RemoveTrailingSilenceFile(const std::string& input, const std::string& workFile) {
  WorkBuffer buffer = AllocateWorkBuffer();
  PassFiles files(input, workFile);
  File& source = files.input;
  File& output = files.output;

  std::uint64_t size = source.Size();
  std::uint64_t header = std::min<std::uint64_t>(size, HeaderSize);
  std::uint64_t unsearched = UnsearchedDataLength(size - header);
  ExpectBytes(source, source.CopyTo(output, header + unsearched, buffer.get(), BufferSize),
              header + unsearched);

  std::size_t finalBlock = static_cast<std::size_t>(size - header - unsearched);
  ExpectBytes(source, source.Read(buffer.get(), finalBlock), finalBlock);
  std::size_t values = finalBlock / SampleSize;
  std::size_t silentFrames = CountTrailingSilentFrames(buffer.get(), values, SilenceThreshold);
  output.Write(buffer.get(), (values - 2 * silentFrames) * SampleSize);
  TrailingSamplesRemoved = static_cast<std::int32_t>(silentFrames);
  output.Close();
}

}  // namespace tarvel
