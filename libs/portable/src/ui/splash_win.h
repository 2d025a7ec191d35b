// The splash: a small borderless window with a spinning busy indicator and
// the picture of "Loading...", on a UI thread of its own. Fire and forget:
// the main thread starts it and never talks to it again.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "ui/grid_layout.h"
#include "ui/picture_win.h"
#include "ui/ui_handles_win.h"

namespace portable::ui {

inline constexpr wchar_t kSplashTitle[] = L"New Window";
inline constexpr int kSplashWidth = 226;
inline constexpr int kSplashHeight = 98;

// The splash state, created, used and destroyed on the UI thread only.
// Destruction order matters: the controls go before the window that holds
// them, and the windows before the brushes and bitmaps they show.
struct SplashWindow {
  // Bitmaps and brushes outlive the windows that use them.
  std::vector<UniqueBitmap> frames;
  UniqueBitmap label_bitmap;  // kept only while the label control shows this very handle
  UniqueBrush background_brush, panel_brush, spinner_brush, label_brush;
  ComPtr<IWICImagingFactory> imaging_factory;

  UniqueWindow window;
  UniqueWindow background_frame, panel_frame, spinner_frame, label_frame;

  AnimationTimer animation_timer;
  GridLayout window_layout, background_layout, panel_layout;
  unsigned frame_index = 0;

  // The brush that paints `control`'s background, or null for another window.
  [[nodiscard]] HBRUSH brush_for(HWND control) const noexcept;
  [[nodiscard]] bool owns_frame(HBITMAP bitmap) const noexcept;
};

// The pictures a splash shows; the launcher's own unless a test says otherwise.
struct SplashPictures {
  std::span<const std::uint8_t> spinner;
  std::span<const std::uint8_t> label;
};
[[nodiscard]] SplashPictures embedded_splash_pictures() noexcept;

// Starts the UI thread (detached; its handle is closed at once) and returns.
// Fails with the Win32 error code, in the context "failed to spawn thread",
// when the thread cannot be created.
[[nodiscard]] Status start_splash();

// Closes the splash start_splash started, if any, before something takes
// its place on the screen: waits (up to two seconds) for its window to be
// made, then sends it the close request it handles (hidden at once, the
// thread then ends by itself), waiting for that at most two seconds more.
// Main thread only; the UI thread is never joined. Does nothing when no
// splash was started or its thread has ended.
void close_splash() noexcept;

// The UI thread's body: builds the splash, runs the message loop until a
// close request, tears down. A failure while building writes one line to
// standard error, releases what was built, and returns.
void run_splash(const SplashPictures& pictures);

// An event delivered to the window or one of its controls.
struct SplashEvent {
  HWND target;
  UINT message;
  WPARAM wparam;
};

// Reacts to the animation timer's tick (advance_frame) and to a close
// request (stops the timer, posts WM_QUIT); ignores everything else, and
// everything once the state is gone.
void handle_splash_event(const std::weak_ptr<SplashWindow>& splash, const SplashEvent& event);

}  // namespace portable::ui
