#include "PreviewZoom.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <variant>

#include "FileNames.h"
#include "HeaderCheck.h"
#include "TarvelError.h"
#include "WaveformStrip.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

constexpr int StripHeight = 160;

QString SecondsAt(std::uint64_t frame, std::uint32_t rate) {
  return QString::number(static_cast<double>(frame) / std::max<std::uint32_t>(rate, 1), 'f', 3) + " s";
}

}  // namespace

// Only four seconds are read, on the window's thread: a few hundred KiB of a file in the cache.
PreviewZoom::PreviewZoom(const std::string& path, LayoutRules rules, const PreviewRowState& state,
                         std::int32_t threshold, QWidget* parent)
    : QWidget(parent, Qt::Window), FirstStrip(new WaveformStrip(this)), LastStrip(new WaveformStrip(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QFile::decodeName(QByteArray::fromStdString(BareName(path))) + " - Zoom");
  const std::uint64_t shown =
      std::min<std::uint64_t>(std::uint64_t{ShownSeconds} * state.sampleRate, (state.frames + 1) / 2);
  const std::uint64_t lastFrom = state.frames - shown;
  auto* grid = new QGridLayout(this);
  grid->addWidget(
      new QLabel(
          QString("First %1 to %2").arg(SecondsAt(0, state.sampleRate), SecondsAt(shown, state.sampleRate)),
          this),
      0, 0);
  grid->addWidget(
      new QLabel(QString("Last %1 to %2")
                     .arg(SecondsAt(lastFrom, state.sampleRate), SecondsAt(state.frames, state.sampleRate)),
                 this),
      0, 1);
  for (WaveformStrip* strip : {FirstStrip, LastStrip}) strip->setFixedSize(StripWidth, StripHeight);
  grid->addWidget(FirstStrip, 1, 0);
  grid->addWidget(LastStrip, 1, 1);
  try {
    File source;
    if (source.Open(path, FileAccess::Read) != 0) throw TarvelError("Cannot open file " + path);
    std::variant<AudioLayout, Rejection> checked = CheckHeader(source, rules);
    if (const auto* rejection = std::get_if<Rejection>(&checked)) throw TarvelError(rejection->reason);
    const AudioLayout& layout = std::get<AudioLayout>(checked);
    WorkBuffer buffer = AllocateWorkBuffer();
    const std::size_t buckets = static_cast<std::size_t>(StripWidth * devicePixelRatio());
    for (auto [strip, from] : {std::pair{FirstStrip, std::uint64_t{0}}, std::pair{LastStrip, lastFrom}}) {
      auto summary = std::make_shared<const WaveformSummary>(
          SummarizeWaveform(source, layout, from, shown, buckets, buffer.get()));
      strip->SetContent(
          {summary, state.KeptFrom(), state.KeptTo(), state.soundFrom, state.soundTo, threshold});
    }
  } catch (const TarvelError& error) {
    for (WaveformStrip* strip : {FirstStrip, LastStrip})
      strip->SetMessage(QString::fromLocal8Bit(error.what()));
  }
}

}  // namespace tarvel
