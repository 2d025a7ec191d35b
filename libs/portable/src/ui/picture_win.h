// The splash's pictures as bitmaps, decoded through Windows Imaging
// Component, and the animation that steps through the spinner's frames.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "ui/ui_handles_win.h"

namespace portable::ui {

struct SplashWindow;

// Why building or animating the splash failed, as the message of the line
// written: "{kind} error 0x{HRESULT}: {step}: {system message}".
[[nodiscard]] Failure splash_error(const char* kind, HRESULT result, const char* step);

// The label picture at its own size as a 32-bit premultiplied BGRA DIB
// section; fails with the failing step (splash_error). The caller owns the
// bitmap.
[[nodiscard]] Result<UniqueBitmap> decode_label(IWICImagingFactory* factory, std::span<const std::uint8_t> picture);

// Every frame of the spinner picture, in order, each scaled to 32 x 32
// (cubic) as a 32-bit premultiplied BGRA DIB section; fails with the failing
// step, with nothing kept. The frames are taken as decoded, without the
// GIF's composition, timing or looping.
[[nodiscard]] Result<std::vector<UniqueBitmap>> decode_frames(IWICImagingFactory* factory,
                                                              std::span<const std::uint8_t> picture);

// The animation's tick source: a window timer of 30 ms on `window`.
struct AnimationTimer {
  HWND window = nullptr;
  UINT_PTR id = 1;
  bool active = false;
};
inline constexpr UINT kAnimationIntervalMs = 30;

// Starts or stops the ticks (WM_TIMER with the timer's id on its window).
// Returns false when the system refuses the timer.
[[nodiscard]] bool start_animation_timer(AnimationTimer& timer) noexcept;
void stop_animation_timer(AnimationTimer& timer) noexcept;

// One tick: shows the next frame on the spinner control, or writes the
// "no gif images" line when there are no frames.
void advance_frame(SplashWindow& splash);

}  // namespace portable::ui
