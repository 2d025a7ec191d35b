// The progress line of a long packing run: files and megabytes done, the
// throughput of the last seconds, and a time left once one can be told.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace twpack {

// Where a run stands, for progress_text.
struct ProgressFigures {
  std::size_t files_done = 0, total_files = 0;
  std::uint64_t bytes_done = 0, total_bytes = 0;  // the files' content read and packed
  std::optional<double> bytes_per_second;         // over the last seconds; none before there is one
  double seconds = 0;                             // since packing began
};

// "3/16 files, 412.0/1031.3 MB, 12.3 MB/s, 50 s left": megabytes in decimal
// units; the rate over the last seconds ("measuring speed" before there is
// one); the time left only once at least 3 seconds have passed and some
// bytes were done at a rate above 0 ("estimating time left" before).
[[nodiscard]] std::string progress_text(const ProgressFigures& figures);

// The throughput of the last `span` of samples: bytes done as sampled at
// each redraw.
class RecentRate {
 public:
  explicit RecentRate(std::chrono::duration<double> span = std::chrono::seconds(5)) : span_(span) {}
  // Adds the total done at `seconds` since the start; gives the bytes per
  // second between the oldest sample within the span and this one, none
  // while there is no such pair at least half a second apart.
  std::optional<double> add(double seconds, std::uint64_t bytes_done);

 private:
  std::chrono::duration<double> span_;
  std::deque<std::pair<double, std::uint64_t>> samples_;
};

// "\r{line}" and blanks over what is left of the line drawn before it,
// `previous` columns wide: a shorter line leaves nothing of a longer one.
[[nodiscard]] std::string redrawn_line(std::string_view line, std::size_t previous);

// "\r", blanks over the `previous` columns drawn, "\r": the line erased and
// the cursor at its start, for what is written next; empty when nothing
// was drawn.
[[nodiscard]] std::string erased_line(std::size_t previous);

// Redraws progress_text on standard error (cut to the console's width)
// every 200 ms until it is destroyed, which erases it, so that what is
// written next starts on a clean line. Any thread may report.
class ProgressLine {
 public:
  ProgressLine(std::size_t total_files, std::uint64_t total_bytes);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // `bytes` more of the content read and packed.
  void add_bytes(std::uint64_t bytes) { bytes_done_ += bytes; }
  // One more file done.
  void add_file() { ++files_done_; }

 private:
  void draw_until_stopped();
  void draw();

  const std::size_t total_files_;
  const std::uint64_t total_bytes_;
  const std::optional<std::size_t> width_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> files_done_{0};
  std::atomic<std::uint64_t> bytes_done_{0};
  RecentRate rate_;        // the drawing thread's only
  std::size_t drawn_ = 0;  // the columns of the line drawn last: the drawing thread's, then the destructor's
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace twpack
