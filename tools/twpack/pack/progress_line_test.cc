/*
 * Checks the text and rate helpers of the progress line without a thread, a clock or a console.
 * Figures, column counts and sample times are passed in as literals, so each expected string or
 * rate follows from them alone. Only the rate test carries state: its samples go to one object in
 * order of time.
 */
#include "pack/progress_line.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

TEST(ProgressTextTest, TellsATimeLeftOnlyOnceOneCanBeTold) {
  // In the fourth-second case 1031.3 - 412.0 leaves 619.3 MB, which at 12.3 MB/s takes 50.3 s and
  // shows as 50.
  const struct {
    const char* label;
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      {"no rate yet", {0, 16, 0, 1031300000, std::nullopt, 0.2}, "0/16 files, 0.0/1031.3 MB, measuring speed"},
      {"a rate, but too early",
       {0, 16, 5000000, 1031300000, 2.5e6, 2.0},
       "0/16 files, 5.0/1031.3 MB, 2.5 MB/s, estimating time left"},
      {"bytes within the first file count",
       {0, 16, 412000000, 1031300000, 12.3e6, 40},
       "0/16 files, 412.0/1031.3 MB, 12.3 MB/s, 50 s left"},
      {"a stalled rate tells no time",
       {3, 16, 412000000, 1031300000, 0.0, 40},
       "3/16 files, 412.0/1031.3 MB, 0.0 MB/s, estimating time left"},
      {"done", {16, 16, 1031300000, 1031300000, 20e6, 60}, "16/16 files, 1031.3/1031.3 MB, 20.0 MB/s, 0 s left"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.figures), c.text) << c.label;
}

// Each redraw leaves nothing of a longer line before it ("... 1 s left   time
// left" was seen), and the end erases the line for what comes next.
TEST(ProgressLineTextTest, ClearsToTheEndAndErasesAtTheEnd) {
  // Each `previous` is the length of the line before it: 9, then 31, then 19. The third line is 19
  // columns after one of 31, so 12 blanks follow it.
  const struct {
    const char* label;
    std::string text;
    const char* expected;
  } cases[] = {
      {"the first line", redrawn_line("0/2 files", 0), "\r0/2 files"},
      {"a longer one", redrawn_line("1/2 files, estimating time left", 9), "\r1/2 files, estimating time left"},
      {"a shorter one after it", redrawn_line("2/2 files, 1 s left", 31), "\r2/2 files, 1 s left            "},
      {"the end", erased_line(19), "\r                   \r"},
      {"the end of nothing drawn", erased_line(0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.label;
}

TEST(RecentRateTest, IsTheRateOfTheLastSecondsNotOfTheWholeRun) {
  RecentRate rate(std::chrono::seconds(5));
  EXPECT_EQ(rate.add(0.0, 0), std::nullopt);
  EXPECT_EQ(rate.add(0.2, 0), std::nullopt) << "too short a time to tell";
  // A slow start (1 MB/s for 10 s), then 10 MB/s.
  std::optional<double> last;
  // 100000 bytes a tenth is 1 MB/s. By 10.0 s the span starts at 5.0 s, so the two samples of 0
  // bytes no longer count.
  for (int tenth = 3; tenth <= 100; ++tenth) last = rate.add(tenth / 10.0, static_cast<std::uint64_t>(tenth) * 100000);
  ASSERT_TRUE(last);
  EXPECT_NEAR(*last, 1e6, 1e3);
  // At 20.0 s the span reaches back to 15.0 s, well inside the fast part, while the whole run is
  // 110 MB in 20 s.
  for (int tenth = 101; tenth <= 200; ++tenth) {
    last = rate.add(tenth / 10.0, 10000000 + static_cast<std::uint64_t>(tenth - 100) * 1000000);
  }
  ASSERT_TRUE(last);
  EXPECT_NEAR(*last, 10e6, 0.3e6) << "the whole run's average would be 5.5 MB/s";
}

}  // namespace
}  // namespace twpack
