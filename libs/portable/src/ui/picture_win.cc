/*
 * Turns encoded pictures into 32-bit DIB sections and steps the spinner through them. decode_label
 * and decode_frames both open the bytes with open_picture and pass a WIC source to to_bitmap,
 * which converts and copies the pixels; a failing step comes back through splash_error, which
 * names it. The timer functions keep `active` in step with the window timer, and advance_frame,
 * called once per tick, uses the frames and index held in SplashWindow.
 */
#include "ui/picture_win.h"

#include <shlwapi.h>

#include <limits>

#include "platform/output_win.h"
#include "platform/system_error_win.h"
#include "text/hex.h"
#include "ui/splash_win.h"

namespace portable::ui {
namespace {

constexpr char kDecoding[] = "image decoding";
constexpr UINT kFrameSize = 32;

// The screen's device context, released when the owner goes.
class ScreenDc {
 public:
  ScreenDc() noexcept : dc_(::GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  // Borrowed: valid while the owner lives.
  [[nodiscard]] HDC get() const noexcept { return dc_; }

 private:
  HDC dc_;
};

Result<ComPtr<IWICBitmapDecoder>> open_picture(IWICImagingFactory* factory, std::span<const std::uint8_t> picture) {
  // SHCreateMemStream takes its length as a UINT, so a longer span would be cut short by the cast
  // below.
  if (picture.size() > std::numeric_limits<UINT>::max()) {
    return splash_error(kDecoding, E_INVALIDARG, "picture too large for a memory stream");
  }
  ComPtr<IStream> stream;
  *stream.put() = ::SHCreateMemStream(picture.data(), static_cast<UINT>(picture.size()));
  // The call reports failure as a null stream without a code, so an HRESULT is supplied here.
  if (!stream) return splash_error(kDecoding, E_OUTOFMEMORY, "SHCreateMemStream");
  ComPtr<IWICBitmapDecoder> decoder;
  const HRESULT result =
      factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
  if (FAILED(result)) return splash_error(kDecoding, result, "CreateDecoderFromStream");
  return decoder;
}

// `source` converted to 32-bit premultiplied BGRA in a top-down DIB section.
Result<UniqueBitmap> to_bitmap(IWICBitmapSource* source) {
  ComPtr<IWICBitmapSource> converted;
  HRESULT result = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source, converted.put());
  if (FAILED(result)) return splash_error(kDecoding, result, "WICConvertBitmapSource");
  UINT width = 0, height = 0;
  result = converted->GetSize(&width, &height);
  if (FAILED(result)) return splash_error(kDecoding, result, "GetSize");
  // The upper bound keeps the size arithmetic below within a UINT: 0x4000 x 0x4000 pixels need 4 *
  // 16384 * 16384 = 1073741824 bytes. It also lets both sides fit a LONG, which the negated height
  // needs.
  if (width == 0 || height == 0 || width > 0x4000 || height > 0x4000) {
    return splash_error(kDecoding, E_INVALIDARG, "picture size");
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;  // owned by the DIB section
  UniqueBitmap bitmap;
  {
    const ScreenDc screen;
    bitmap.reset(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  }
  if (!bitmap || bits == nullptr) return splash_error(kDecoding, E_OUTOFMEMORY, "CreateDIBSection");
  // Rows of four-byte pixels are already DWORD aligned, as a DIB requires, so the stride has no
  // padding: 32 pixels take 128 bytes.
  const UINT stride = 4 * width;
  result = converted->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
  if (FAILED(result)) return splash_error(kDecoding, result, "CopyPixels");
  return bitmap;
}

}  // namespace

Failure splash_error(const char* kind, HRESULT result, const char* step) {
  const std::string code = "0x" + text::to_hex(static_cast<DWORD>(result), 8, text::HexLetters::kUpper);
  std::string text = platform::hresult_text(result);
  // hresult_text ends with the code in parentheses; the line shows it once.
  if (const std::size_t suffix = text.rfind(" ("); suffix != std::string::npos) {
    // rfind cuts at the last " (", so parentheses inside the message itself survive.
    text.resize(suffix);
  } else {
    // Without that suffix the whole text is dropped and the line ends after the step.
    text.clear();
  }
  std::string description = std::string(kind) + " error " + code + ": " + step;
  if (!text.empty()) description += ": " + text;
  return Failure::message(std::move(description));
}

Result<UniqueBitmap> decode_label(IWICImagingFactory* factory, std::span<const std::uint8_t> picture) {
  const auto decoder = open_picture(factory, picture);
  if (!decoder) return decoder.failure();
  ComPtr<IWICBitmapFrameDecode> frame;
  const HRESULT result = (*decoder)->GetFrame(0, frame.put());
  if (FAILED(result)) return splash_error(kDecoding, result, "GetFrame");
  return to_bitmap(frame.get());
}

Result<std::vector<UniqueBitmap>> decode_frames(IWICImagingFactory* factory, std::span<const std::uint8_t> picture) {
  const auto decoder = open_picture(factory, picture);
  if (!decoder) return decoder.failure();
  UINT count = 0;
  HRESULT result = (*decoder)->GetFrameCount(&count);
  if (FAILED(result)) return splash_error(kDecoding, result, "GetFrameCount");

  std::vector<UniqueBitmap> frames;
  // A count of zero is no failure here: the empty vector is returned and advance_frame reports it.
  frames.reserve(count);
  for (UINT index = 0; index < count; ++index) {
    ComPtr<IWICBitmapFrameDecode> frame;
    result = (*decoder)->GetFrame(index, frame.put());
    if (FAILED(result)) return splash_error(kDecoding, result, "GetFrame");
    ComPtr<IWICBitmapScaler> scaler;
    result = factory->CreateBitmapScaler(scaler.put());
    if (FAILED(result)) return splash_error(kDecoding, result, "CreateBitmapScaler");
    // Both sides become 32 whatever the frame's proportions, so a 64 x 32 frame is squeezed to
    // half its width.
    result = scaler->Initialize(frame.get(), kFrameSize, kFrameSize, WICBitmapInterpolationModeCubic);
    if (FAILED(result)) return splash_error(kDecoding, result, "IWICBitmapScaler::Initialize");
    auto bitmap = to_bitmap(scaler.get());
    // Returning here destroys the frames gathered so far, since `frames` owns them.
    if (!bitmap) return bitmap.failure();
    frames.push_back(std::move(bitmap).value());
  }
  return frames;
}

bool start_animation_timer(AnimationTimer& timer) noexcept {
  // `active` is set once the system has accepted the timer, so after a refused first start
  // stop_animation_timer has nothing to do.
  if (::SetTimer(timer.window, timer.id, kAnimationIntervalMs, nullptr) == 0) return false;
  timer.active = true;
  return true;
}

void stop_animation_timer(AnimationTimer& timer) noexcept {
  if (!timer.active) return;
  ::KillTimer(timer.window, timer.id);
  // KillTimer leaves WM_TIMER messages already queued, and the cleared flag lets
  // handle_splash_event ignore them.
  timer.active = false;
}

void advance_frame(SplashWindow& splash) {
  const std::size_t count = splash.frames.size();
  if (count == 0) {
    platform::write_error_line("image decoding error -1: no gif images");
    return;
  }
  // The modulo keeps the index valid whatever value frame_index holds.
  const std::size_t index = splash.frame_index % count;
  const HBITMAP frame = splash.frames[index].get();
  const auto previous = reinterpret_cast<HBITMAP>(
      ::SendMessageW(splash.spinner_frame.get(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(frame)));
  // A control that shows its own copy hands that copy back; one that shows
  // our handle hands back one of our frames, which stays ours.
  if (previous != nullptr && !splash.owns_frame(previous)) ::DeleteObject(previous);
  // With 3 frames the index runs 0, 1, 2 and back to 0.
  splash.frame_index = static_cast<unsigned>((index + 1) % count);
}

}  // namespace portable::ui
