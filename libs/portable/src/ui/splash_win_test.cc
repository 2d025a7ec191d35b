// The splash on a real window system: under Wine with an Xvfb screen of
// 1920 x 1080, or on Windows with a monitor of that size.
#include "ui/splash_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ui/embedded_pictures_win.h"

namespace portable::ui {
namespace {

// Collects what is written to standard error while the object lives.
class CapturedStandardError {
 public:
  // Nothing reads the pipe before finish(), so what is written must fit its buffer, asked for as 1
  // << 16 = 65536 bytes; a writer that fills it would block. The standard error handle belongs to
  // the whole process, so lines written by a splash thread land here too.
  CapturedStandardError() : previous_(::GetStdHandle(STD_ERROR_HANDLE)) {
    ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
    ::SetStdHandle(STD_ERROR_HANDLE, write_);
  }
  ~CapturedStandardError() { finish(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Everything written so far; capturing ends.
  std::string finish() {
    // write_ doubles as the "still capturing" flag: the destructor's call after an explicit
    // finish() skips the block. The write end has to be closed before the loop, because ReadFile
    // reports the end of a pipe when no write handle is left open and would otherwise wait.
    if (write_ != nullptr) {
      ::SetStdHandle(STD_ERROR_HANDLE, previous_);
      ::CloseHandle(write_);
      write_ = nullptr;
      char buffer[4096];
      DWORD read = 0;
      while (::ReadFile(read_, buffer, sizeof buffer, &read, nullptr) && read > 0) text_.append(buffer, read);
      ::CloseHandle(read_);
    }
    return text_;
  }

 private:
  HANDLE previous_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
  std::string text_;
};

// The direct child windows of `parent`, in z-order.
std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// True once a 32 x 32 control below `window` shows a frame: the first tick
// comes after the whole build.
bool is_animating(HWND window) {
  // The controls are nested (window, background, panel, pictures), so a walk with an explicit
  // stack is needed to reach the spinner three levels down.
  std::vector<HWND> pending = {window};
  while (!pending.empty()) {
    const HWND current = pending.back();
    pending.pop_back();
    for (HWND child : children_of(current)) {
      RECT rect{};
      ::GetWindowRect(child, &rect);
      // The size picks out the spinner, as the label is 96 x 32. STM_GETIMAGE returns 0 until a
      // bitmap has been set. SendMessageW waits for the splash's own thread to answer, so that
      // thread must be handling messages.
      if (rect.right - rect.left == 32 && rect.bottom - rect.top == 32 &&
          ::SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0) {
        return true;
      }
      pending.push_back(child);
    }
  }
  return false;
}

// run_splash on a thread of its own, as the launcher runs it; the test asks
// the window to close and joins the thread when the object goes.
class SplashThread {
 public:
  // The lambda copies the two spans, not the bytes behind them, so the picture data must outlive
  // this object.
  explicit SplashThread(SplashPictures pictures)
      : thread_([this, pictures] {
          run_splash(pictures);
          ended_ = true;
        }) {}
  SplashThread(const SplashThread&) = delete;
  SplashThread& operator=(const SplashThread&) = delete;
  // A patience of zero still looks for the window once. If the splash has already ended there is
  // no window and nothing is posted. The join is required in either case, since destroying a
  // joinable std::thread terminates the process.
  ~SplashThread() {
    if (const HWND window = find_window(std::chrono::milliseconds(0))) ::PostMessageW(window, WM_CLOSE, 0, 0);
    wait_for_end(std::chrono::seconds(10));
    thread_.join();
  }

  // The window once it is built: laid out and animating.
  static HWND find_built_window(std::chrono::milliseconds patience) {
    // One deadline covers both phases: time spent waiting for the window is taken from the time
    // left for the first frame. When it passes, the window is returned even if no frame was seen,
    // so a non-null result proves existence, not animation.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const HWND window = find_window(patience);
    while (window != nullptr && std::chrono::steady_clock::now() < deadline) {
      if (is_animating(window)) return window;
      ::Sleep(10);
    }
    return window;
  }

  // Finds a top-level window by title alone. The look comes before the deadline test, so one
  // search is made even with no patience.
  static HWND find_window(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
      const HWND window = ::FindWindowW(nullptr, kSplashTitle);
      if (window != nullptr || std::chrono::steady_clock::now() >= deadline) return window;
      ::Sleep(10);
    }
  }

  // Reads the flag once more after the loop, so an end that arrives during the last sleep still
  // counts.
  bool wait_for_end(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) ::Sleep(10);
    return ended_;
  }

 private:
  // Must stay declared before thread_: members are initialised in declaration order, and the
  // thread may set this flag as soon as thread_ is constructed. Atomic because two threads use it.
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

RECT screen_rect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// RECT has no equality operator; comparing texts gives one, and a failed expectation prints
// readable coordinates.
std::string show(const RECT& rect) {
  return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
         std::to_string(rect.bottom) + ")";
}

// The screen's pixels in `rect`, as 0x00RRGGBB values row by row.
std::vector<COLORREF> capture(const RECT& rect) {
  std::vector<COLORREF> pixels;
  const HDC screen = ::GetDC(nullptr);
  // Right and bottom are exclusive, so {850, 495, 851, 496} yields exactly one pixel.
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    for (LONG x = rect.left; x < rect.right; ++x) pixels.push_back(::GetPixel(screen, x, y));
  }
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

// Writes the screen's `rect` to `path` as a PNG, through WIC.
void save_png(const RECT& rect, const std::filesystem::path& path) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  // The previous object is selected back after the copy because DeleteObject fails on a bitmap
  // still selected into a device context.
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  ::SelectObject(memory, old);
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmap> source;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  // The chain stops at the first step that fails, and the cleanup below runs regardless. A failure
  // is not reported, so no expectation may depend on the PNG.
  if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   factory.put_void())) &&
      SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, source.put())) &&
      SUCCEEDED(factory->CreateStream(stream.put())) &&
      SUCCEEDED(stream->InitializeFromFilename(path.wstring().c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) &&
      SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->WriteSource(source.get(), nullptr))) {
    // WIC wants the frame committed before the encoder that contains it.
    frame->Commit();
    encoder->Commit();
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
}

// Gives the test's thread COM for the WIC calls made on it. ComPtr locals of a test body are
// released before TearDown, while COM is still initialised.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr))); }
  void TearDown() override { ::CoUninitialize(); }
};

TEST_F(SplashTest, ShowsTheWindowWhereAndAsItShould) {
  SplashThread splash(embedded_splash_pictures());
  const HWND window = SplashThread::find_built_window(std::chrono::seconds(10));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(::GetSystemMetrics(SM_CXSCREEN), 1920) << "the test expects a 1920 x 1080 screen";
  ASSERT_EQ(::GetSystemMetrics(SM_CYSCREEN), 1080);

  // Centred on the screen: (1920 - 226) / 2 = 847 and (1080 - 98) / 2 = 491, then 847 + 226 = 1073
  // and 491 + 98 = 589.
  EXPECT_EQ(show(screen_rect(window)), show({847, 491, 1073, 589}));
  // The mask compares three styles at once: the popup bit must be set, and the caption and
  // sizing-border bits clear.
  EXPECT_EQ(::GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), WS_POPUP);
  const auto background = children_of(window);
  ASSERT_EQ(background.size(), 1u);
  EXPECT_EQ(show(screen_rect(background[0])), show({847, 491, 1073, 589}));
  const auto panel = children_of(background[0]);
  ASSERT_EQ(panel.size(), 1u);
  // One pixel inside the background on each side, which leaves the dark frame visible.
  EXPECT_EQ(show(screen_rect(panel[0])), show({848, 492, 1072, 588}));
  auto pictures = children_of(panel[0]);
  ASSERT_EQ(pictures.size(), 2u);
  std::vector<std::string> rects = {show(screen_rect(pictures[0])), show(screen_rect(pictures[1]))};
  // Sorting makes the check independent of the z-order of the two controls. Across the 224 pixels
  // of the panel they sit as 64 gap + 32 spinner + 96 label + 32 gap; down its 96 pixels, 32 + 32
  // + 32.
  std::sort(rects.begin(), rects.end());
  EXPECT_EQ(rects, (std::vector<std::string>{show({912, 524, 944, 556}), show({944, 524, 1040, 556})}));

  // What the screen shows: the dark frame, the slate panel, white lettering,
  // and a spinner that moves.
  ::Sleep(300);
  // The top pixel row of the window; its first and last pixels are the two upper corners.
  const auto frame_pixels = capture({847, 491, 1073, 492});
  EXPECT_EQ(frame_pixels.front(), RGB(40, 40, 40));
  EXPECT_EQ(frame_pixels.back(), RGB(40, 40, 40));
  EXPECT_EQ(capture({850, 495, 851, 496}).front(), RGB(90, 90, 120));
  EXPECT_EQ(capture({1060, 580, 1061, 581}).front(), RGB(90, 90, 120));
  const auto label = capture({944, 524, 1040, 556});
  // The panel's (90, 90, 120) stays far below 230, so background pixels are not counted.
  const auto white = std::count_if(label.begin(), label.end(), [](COLORREF pixel) {
    return GetRValue(pixel) > 230 && GetGValue(pixel) > 230 && GetBValue(pixel) > 230;
  });
  EXPECT_GT(white, 30) << "the label's white lettering";
  // Two captures of the same area, 150 ms apart, must differ; the interval has to be long enough
  // for the frame to change.
  const auto spinner_before = capture({912, 524, 944, 556});
  ::Sleep(150);
  const auto spinner_after = capture({912, 524, 944, 556});
  EXPECT_NE(spinner_before, spinner_after) << "the spinner turns";
  const auto lit = std::count_if(spinner_after.begin(), spinner_after.end(),
                                 [](COLORREF pixel) { return pixel != RGB(90, 90, 120); });
  EXPECT_GT(lit, 50) << "the spinner's spokes show";

  // The window with a margin of 20 pixels around it (847 - 20 = 827, 589 + 20 = 609). The relative
  // path puts the picture in the current directory.
  save_png({827, 471, 1093, 609}, std::filesystem::path(L"splash.png"));
}

TEST_F(SplashTest, CloseRequestHidesTheWindowAndEndsTheThread) {
  SplashThread splash(embedded_splash_pictures());
  // Waits for the window to exist, not to animate, so the close request may arrive before the
  // first tick.
  const HWND window = SplashThread::find_window(std::chrono::seconds(10));
  ASSERT_NE(window, nullptr);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(splash.wait_for_end(std::chrono::seconds(5)));
  EXPECT_FALSE(::IsWindow(window)) << "torn down";
}

TEST_F(SplashTest, SpinnerDecodesToThirtyThreeSmallFrames) {
  ComPtr<IWICImagingFactory> factory;
  ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, factory.put_void())));
  // The picture ends with zero bytes after the GIF trailer.
  const auto spinner = spinner_picture();
  // Guards the indexes below: size - 2382 is valid from 2382 bytes upwards. The trailer sits
  // there, and the 2381 bytes after it are the tail whose two ends are checked for zero.
  ASSERT_GT(spinner.size(), 2381u);
  EXPECT_EQ(spinner[spinner.size() - 1], 0);
  EXPECT_EQ(spinner[spinner.size() - 2381], 0);
  EXPECT_EQ(spinner[spinner.size() - 2382], 0x3B) << "the trailer";

  auto frames = decode_frames(factory.get(), spinner);
  ASSERT_TRUE(frames) << frames.failure().text();
  const auto& bitmaps = *frames;
  ASSERT_EQ(bitmaps.size(), 33u);
  for (const UniqueBitmap& bitmap : bitmaps) {
    DIBSECTION dib{};
    // GetObjectW fills a whole DIBSECTION just for a DIB section; for another bitmap it returns
    // the smaller size of BITMAP, which fails here.
    ASSERT_EQ(::GetObjectW(bitmap.get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBm.bmWidth, 32);
    EXPECT_EQ(dib.dsBm.bmHeight, 32);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
    EXPECT_NE(dib.dsBm.bmBits, nullptr) << "a DIB section";
  }
  auto label = decode_label(factory.get(), label_picture());
  ASSERT_TRUE(label) << label.failure().text();
  BITMAP info{};
  ::GetObjectW(label->get(), sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 96);
  EXPECT_EQ(info.bmHeight, 32);
}

// Runs without a thread or a window: a default SplashWindow has an empty frame list. Two ticks
// show that the message repeats and that frame_index does not move.
TEST_F(SplashTest, NoFramesWritesTheLineOnEveryTick) {
  SplashWindow splash;
  CapturedStandardError error;
  advance_frame(splash);
  advance_frame(splash);
  EXPECT_EQ(error.finish(), "image decoding error -1: no gif images\nimage decoding error -1: no gif images\n");
  EXPECT_EQ(splash.frame_index, 0u);
}

TEST_F(SplashTest, PictureThatCannotBeDecodedEndsTheSplashWithOneLine) {
  // Begins with a GIF signature but has no valid content behind it. It outlives the splash threads
  // that read it through a span.
  const std::uint8_t garbage[] = "GIF89a but nothing after it that makes sense";
  const struct {
    const char* label;
    // One picture is broken per case and the other is the real one, so both decoding steps are
    // reached.
    SplashPictures pictures;
  } cases[] = {
      {"spinner", {garbage, label_picture()}},
      {"label", {spinner_picture(), garbage}},
  };
  for (const auto& c : cases) {
    // Capturing starts before the thread does, and finish() runs after its end has been awaited,
    // so that the line is in the pipe when it is read.
    CapturedStandardError error;
    std::string text;
    {
      SplashThread splash(c.pictures);
      EXPECT_TRUE(splash.wait_for_end(std::chrono::seconds(10))) << c.label;
      text = error.finish();
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.label << ": " << text;
    // rfind with position 0 can match just at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("image decoding error 0x", 0), 0u) << c.label << ": " << text;
    // Checked outside the inner block, where the thread has been joined.
    EXPECT_EQ(::FindWindowW(nullptr, kSplashTitle), nullptr) << c.label << ": no window is left";
  }
}

}  // namespace
}  // namespace portable::ui
