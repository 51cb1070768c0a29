/*
 * Keeps the batch's running totals from each file report and shows them on one terminal line that
 * each draw overwrites. Count adds a report and redraws when DrawsAt allows it: at most once per
 * RedrawInterval, or at once after Clear has taken the line off for a log line. PrintSummary
 * clears the line and prints the totals.
 */
#include "ProgressLine.h"

#include <string>

namespace tarvel {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr double BytesPerMiB = 1024.0 * 1024.0;
// A carriage return to column 0, then the ANSI erase to the end of the line, so each draw replaces
// the last.
constexpr const char* ClearLine = "\r\033[K";

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / BytesPerMiB; }

std::string Duration(double seconds) {
  // Rounds to the nearest second: 3725.4 s becomes 3725, printed as "1:02:05".
  auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, bool visible)
    : terminal_(terminal), visible_(visible), start_(Clock::now()) {}

double ProgressLine::SecondsSince(Clock::time_point then, Clock::time_point now) const {
  return std::chrono::duration<double>(now - then).count();
}

void ProgressLine::Count(const FileReport& report, Clock::time_point now) {
  if (report.position == 0) return;  // an error before the first file: there is nothing to count
  bytesRead_ += report.sourceBytes;
  if (report.status == FileStatus::Rejected) {
    ++rejected_;
  } else if (report.status == FileStatus::Skipped) {
    ++skipped_;
  } else if (report.status == FileStatus::Error) {
    ++failed_;
  } else {
    // Any status other than the three above counts as converted, and only those add to the before
    // and after totals. bytesRead_ counts every file.
    ++converted_;
    bytesBefore_ += report.sourceBytes;
    bytesAfter_ += report.resultBytes;
  }
  if (DrawsAt(now)) Draw(report, now);
}

bool ProgressLine::DrawsAt(Clock::time_point now) const {
  // cleared_ skips the interval, so a line taken off for a log line comes back with the next
  // count.
  return visible_ && (cleared_ || now - lastDraw_ >= RedrawInterval);
}

void ProgressLine::Draw(const FileReport& report, Clock::time_point now) {
  double elapsed = SecondsSince(start_, now);
  // Extrapolates the average time per file. With 30 s elapsed and 10 of 40 files done, 30 × 30 /
  // 10 = 90 s are left. Count has already ruled out a position of zero.
  double left = elapsed * static_cast<double>(report.batchSize - report.position) /
                static_cast<double>(report.position);
  double rate = elapsed > 0 ? MiB(bytesRead_) / elapsed : 0;
  std::fprintf(terminal_, "%s%zu/%zu files, %.1f MiB read, %.1f MiB/s, %s left", ClearLine, report.position,
               report.batchSize, MiB(bytesRead_), rate, Duration(left).c_str());
  std::fflush(terminal_);
  drawn_ = true;
  cleared_ = false;
  lastDraw_ = now;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs(ClearLine, terminal_);
  std::fflush(terminal_);
  drawn_ = false;
  cleared_ = true;
}

void ProgressLine::PrintSummary() {
  Clear();
  cleared_ = false;
  // Only a run that went on past an error has failed files to count; the line of every other is as ever.
  std::string failed;
  if (failed_ > 0) {
    std::string count = std::to_string(failed_);  // named first: GCC 12 warns falsely at -O3 (-Wrestrict)
    failed = ", " + count + " failed";
  }
  std::fprintf(terminal_,
               "%zu converted, %zu rejected, %zu skipped%s; %.1f MiB before, %.1f MiB after; %.1f s\n",
               converted_, rejected_, skipped_, failed.c_str(), MiB(bytesBefore_), MiB(bytesAfter_),
               SecondsSince(start_, Clock::now()));
  std::fflush(terminal_);
}

}  // namespace tarvel
