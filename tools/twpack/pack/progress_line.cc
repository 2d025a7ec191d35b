#include "pack/progress_line.h"

#include <cstdio>

#include "host/console_width.h"

namespace twpack {

std::string progress_text(const ProgressFigures& figures) {
  char counts[96];
  std::snprintf(counts, sizeof counts, "%zu/%zu files, %.1f/%.1f MB, ", figures.files_done, figures.total_files,
                static_cast<double>(figures.bytes_done) / 1e6, static_cast<double>(figures.total_bytes) / 1e6);
  std::string text = counts;
  if (!figures.bytes_per_second) return text + "measuring speed";
  char rate[48];
  std::snprintf(rate, sizeof rate, "%.1f MB/s, ", *figures.bytes_per_second / 1e6);
  text += rate;
  if (figures.seconds < 3 || figures.bytes_done == 0 || *figures.bytes_per_second <= 0) {
    return text + "estimating time left";
  }
  // 1031.3 MB in total with 412.0 done leaves 619.3 MB, at 12.3 MB/s about 50 s. When more bytes
  // are done than were announced, 0 are left; the unsigned subtraction would wrap.
  const double left =
      static_cast<double>(figures.total_bytes > figures.bytes_done ? figures.total_bytes - figures.bytes_done : 0) /
      *figures.bytes_per_second;
  char time[48];
  std::snprintf(time, sizeof time, "%.0f s left", left);
  return text + time;
}

std::optional<double> RecentRate::add(double seconds, std::uint64_t bytes_done) {
  // The oldest sample goes once the one after it is at least a span old. With a span of 5 s and
  // samples at 0, 4 and 6, one at 11 leaves 6 and 11. Two always stay, so a long pause still gives
  // a pair.
  samples_.emplace_back(seconds, bytes_done);
  while (samples_.size() > 2 && seconds - samples_[1].first >= span_.count()) samples_.pop_front();
  const auto& [first_seconds, first_bytes] = samples_.front();
  // Also covers the first sample, which is compared with itself and would divide by zero.
  if (seconds - first_seconds < 0.5) return std::nullopt;
  return static_cast<double>(bytes_done - first_bytes) / (seconds - first_seconds);
}

std::string redrawn_line(std::string_view line, std::size_t previous) {
  std::string out = "\r";
  out += line;
  if (previous > line.size()) out.append(previous - line.size(), ' ');
  return out;
}

std::string erased_line(std::size_t previous) {
  if (previous == 0) return {};
  // Built by append: GCC 12 warns, wrongly, of an overlap in "\r" + std::string.
  std::string erased = "\r";
  erased.append(previous, ' ');
  erased += '\r';
  return erased;
}

ProgressLine::ProgressLine(std::size_t total_files, std::uint64_t total_bytes)
    : total_files_(total_files),
      total_bytes_(total_bytes),
      width_(console_width(stderr)),
      thread_([this] { draw_until_stopped(); }) {}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::fputs(erased_line(drawn_).c_str(), stderr);
  std::fflush(stderr);
}

void ProgressLine::draw_until_stopped() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopped_; })) draw();
}

void ProgressLine::draw() {
  ProgressFigures figures;
  figures.files_done = files_done_.load();
  figures.total_files = total_files_;
  figures.bytes_done = bytes_done_.load();
  figures.total_bytes = total_bytes_;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  figures.bytes_per_second = rate_.add(figures.seconds, figures.bytes_done);
  // Cut to the console's width, as a wrapped line would leave rows behind.
  const std::string fitted = fit_to_width(progress_text(figures), width_);
  std::fputs(redrawn_line(fitted, drawn_).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = fitted.size();
}

}  // namespace twpack
