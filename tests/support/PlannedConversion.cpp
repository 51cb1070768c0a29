/*
 * Drives the engine from start to end for tests. The source is written to disk, reopened and
 * planned with a single work buffer, and only an accepted plan is written out and read back.
 * CanonicalResult builds the bytes such a result is expected to hold.
 */
#include "PlannedConversion.h"

#include <stdexcept>

#include "File.h"
#include "ResultCopy.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel::testing {

Conversion Convert(const std::string& sourcePath, const std::string& resultPath, const Bytes& source,
                   LayoutRules rules, std::int32_t threshold, const CutDurations& durations) {
  WriteFile(sourcePath, source);
  File input;
  if (input.Open(sourcePath, FileAccess::Read) != 0) throw std::runtime_error("cannot open " + sourcePath);
  WorkBuffer buffer = AllocateWorkBuffer();
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(input, rules, CutRules{threshold, durations}, buffer.get());
  Conversion conversion;
  // A rejection returns with no plan and an empty result, and resultPath is never created.
  if (const auto* rejection = std::get_if<Rejection>(&planned)) {
    conversion.rejection = rejection->reason;
    return conversion;
  }
  conversion.plan = std::get<ConversionPlan>(planned);
  File output;
  if (output.Create(resultPath, input) != 0) throw std::runtime_error("cannot create " + resultPath);
  WriteResult(input, *conversion.plan, output, buffer.get());
  output.Close();
  conversion.result = ReadFile(resultPath);
  return conversion;
}

Bytes CanonicalResult(const Bytes& source, std::size_t from, std::size_t to) {
  Bytes result = Slice(source, 0, std::min(source.size(), HeaderSize));
  // A source shorter than HeaderSize is padded with zeros up to HeaderSize before the kept bytes.
  result.resize(HeaderSize, 0);
  result.insert(result.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                source.begin() + static_cast<std::ptrdiff_t>(to));
  // Both sizes are four little-endian bytes. The RIFF size counts everything after the first 8
  // bytes, and the data size everything after the header. For example, keeping 100 bytes with a
  // 44-byte header gives 136 and 100.
  for (std::size_t i = 0; i < 4; ++i) {
    result[RiffSizeOffset + i] = static_cast<std::uint8_t>((result.size() - 8) >> (8 * i));
    result[DataSizeOffset + i] = static_cast<std::uint8_t>((result.size() - HeaderSize) >> (8 * i));
  }
  return result;
}

}  // namespace tarvel::testing
