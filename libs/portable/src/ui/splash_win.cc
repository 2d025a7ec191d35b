#include "ui/splash_win.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/dll_loading_win.h"
#include "platform/handles_win.h"
#include "platform/output_win.h"
#include "platform/system_error_win.h"
#include "ui/embedded_pictures_win.h"

namespace portable::ui {
namespace {

// close_splash compares this name to recognise the window, so registration, creation and lookup
// must share it.
constexpr wchar_t kWindowClass[] = L"TarnwickPortableSplash";
constexpr UINT_PTR kSubclassId = 1;
constexpr char kInterface[] = "user interface";

// The splash thread start_splash made; 0 for none. Main thread only.
DWORD splash_thread_id = 0;

// CLSID_WICImagingFactory of Windows 7 ({cacaf262-9370-4615-a13b-9f5539da4c0a}).
constexpr CLSID kImagingFactoryClass = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

Failure last_error(const char* step) {
  return splash_error(kInterface, platform::hresult_from_win32(::GetLastError()), step);
}

LRESULT CALLBACK splash_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A bound window's subclass procedure sees WM_CLOSE first and posts WM_QUIT; passing the message
  // to DefWindowProcW afterwards would destroy the window while its UniqueWindow still holds the
  // handle.
  if (message == WM_CLOSE) {
    // Hidden, not destroyed: teardown destroys it.
    ::ShowWindow(window, SW_HIDE);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// No background brush is set, so the window does not erase itself; the background control, laid
// out over the whole client area, covers it.
bool register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = splash_window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Every window and control of the splash routes here: the picture controls'
// background brushes, then the splash's own events.
LRESULT CALLBACK splash_subclass_procedure(HWND target, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR reference) {
  const auto& splash = *reinterpret_cast<const std::weak_ptr<SplashWindow>*>(reference);
  if (message == WM_CTLCOLORSTATIC) {
    // Locking fails once the state's destruction has begun; the control then gets the default
    // background.
    if (const auto state = splash.lock()) {
      if (const HBRUSH brush = state->brush_for(reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
    }
  }
  handle_splash_event(splash, {target, message, wparam});
  return ::DefSubclassProc(target, message, wparam, lparam);
}

// A picture control: a STATIC showing a centred bitmap over a solid colour,
// into `control` and the brush that paints its background into `brush`.
Status create_picture_control(HWND parent, COLORREF colour, UniqueWindow& control, UniqueBrush& brush) {
  // Both handles stay local until the control exists, so a failure leaves the outputs untouched
  // and frees the brush.
  UniqueBrush new_brush(::CreateSolidBrush(colour));
  if (!new_brush) return last_error("CreateSolidBrush");
  UniqueWindow new_control(::CreateWindowExW(0, L"STATIC", nullptr,
                                             WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY | SS_CENTERIMAGE, 0, 0, 0, 0,
                                             parent, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!new_control) return last_error("CreateWindowExW(STATIC)");
  control = std::move(new_control);
  brush = std::move(new_brush);
  return {};
}

// Places `child` in its parent's client area by `layout`.
bool place(HWND child, const GridLayout& layout, int column, int row, int column_span, int row_span) {
  RECT client{};
  if (!::GetClientRect(::GetParent(child), &client)) return false;
  const CellRect cell =
      cell_rect(layout, client.right - client.left, client.bottom - client.top, column, row, column_span, row_span);
  return ::SetWindowPos(child, nullptr, cell.x, cell.y, cell.width, cell.height, SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

Status create_imaging_factory(ComPtr<IWICImagingFactory>& factory) {
  const HRESULT result = ::CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                            factory.put_void());
  if (FAILED(result)) return splash_error(kInterface, result, "CoCreateInstance(WICImagingFactory)");
  return {};
}

// The borderless top-level window, centred on the nearest monitor's full
// rectangle, taskbar or not.
Status create_centred_window(SplashWindow& splash) {
  constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  RECT outer{0, 0, kSplashWidth, kSplashHeight};
  ::AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  splash.window.reset(::CreateWindowExW(0, kWindowClass, kSplashTitle, kStyle, 300, 300, outer.right - outer.left,
                                        outer.bottom - outer.top, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                                        nullptr));
  if (!splash.window) return last_error("CreateWindowExW");

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(splash.window.get(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    return last_error("GetMonitorInfoW");
  }
  const RECT& screen = monitor.rcMonitor;
  // The monitor's origin matters beside another screen: with left at 1920, right at 3840 and a
  // splash 226 wide, x is 1920 + 1694 / 2 = 2767.
  const int x = screen.left + (screen.right - screen.left - kSplashWidth) / 2;
  const int y = screen.top + (screen.bottom - screen.top - kSplashHeight) / 2;
  ::SetWindowPos(splash.window.get(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  return {};
}

constexpr COLORREF kDark = RGB(40, 40, 40);
constexpr COLORREF kSlate = RGB(90, 90, 120);

// The background, the panel on it and the spinner's control on the panel.
Status create_frames(SplashWindow& splash) {
  // Parents come first: the panel needs the background's handle and the spinner needs the panel's.
  // A failure leaves the earlier controls in `splash`, which owns them.
  if (Status made =
          create_picture_control(splash.window.get(), kDark, splash.background_frame, splash.background_brush);
      !made) {
    return made;
  }
  if (Status made =
          create_picture_control(splash.background_frame.get(), kSlate, splash.panel_frame, splash.panel_brush);
      !made) {
    return made;
  }
  return create_picture_control(splash.panel_frame.get(), kSlate, splash.spinner_frame, splash.spinner_brush);
}

// The label's control, showing the decoded label picture. The picture comes
// from an imaging factory of its own, released right after.
Status create_label(SplashWindow& splash, std::span<const std::uint8_t> picture) {
  ComPtr<IWICImagingFactory> label_factory;
  if (Status made = create_imaging_factory(label_factory); !made) return made;
  // Decoded before the control is made, so a bad picture fails without creating the label's
  // control.
  auto label = decode_label(label_factory.get(), picture);
  if (!label) return label.failure();
  if (Status made = create_picture_control(splash.panel_frame.get(), kSlate, splash.label_frame, splash.label_brush);
      !made) {
    return made;
  }
  UniqueBitmap bitmap = std::move(label).value();
  const auto previous = reinterpret_cast<HBITMAP>(
      ::SendMessageW(splash.label_frame.get(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get())));
  if (previous != nullptr) ::DeleteObject(previous);
  // A control that made its own copy no longer needs ours; one that shows
  // our handle keeps it until teardown.
  const auto shown = reinterpret_cast<HBITMAP>(::SendMessageW(splash.label_frame.get(), STM_GETIMAGE, IMAGE_BITMAP, 0));
  // If the handles differ, `bitmap` keeps ours and deletes it when the function returns.
  if (shown == bitmap.get()) splash.label_bitmap = std::move(bitmap);
  return {};
}

// Lays the controls out on the grid.
Status place_controls(SplashWindow& splash) {
  splash.window_layout = {1, 1, 0, 0};
  splash.background_layout = {1, 1, 1, 0};
  splash.panel_layout = {7, 3, 0, 0};
  // The order matters, because place reads the parent's current client size: a panel still at 0 x
  // 0 would give the spinner and label empty cells.
  if (!place(splash.background_frame.get(), splash.window_layout, 0, 0, 1, 1) ||
      !place(splash.panel_frame.get(), splash.background_layout, 0, 0, 1, 1) ||
      !place(splash.spinner_frame.get(), splash.panel_layout, 2, 1, 1, 1) ||
      !place(splash.label_frame.get(), splash.panel_layout, 3, 1, 3, 1)) {
    return last_error("SetWindowPos");
  }
  return {};
}

// Routes every window and control to the event handler through
// `splash_reference`, recording each binding in `bound`.
Status bind_events(const SplashWindow& splash, std::weak_ptr<SplashWindow>& splash_reference,
                   std::vector<HWND>& bound) {
  for (HWND target : {splash.window.get(), splash.background_frame.get(), splash.panel_frame.get(),
                      splash.spinner_frame.get(), splash.label_frame.get()}) {
    if (!::SetWindowSubclass(target, splash_subclass_procedure, kSubclassId,
                             reinterpret_cast<DWORD_PTR>(&splash_reference))) {
      return last_error("SetWindowSubclass");
    }
    bound.push_back(target);
  }
  return {};
}

// Decodes the spinner's frames and starts stepping through them.
Status start_spinner(SplashWindow& splash, std::span<const std::uint8_t> picture) {
  auto frames = decode_frames(splash.imaging_factory.get(), picture);
  if (!frames) return frames.failure();
  // Moved, so the DIB sections now belong to the splash and live until its teardown; advance_frame
  // passes their handles to the control without giving them up.
  for (UniqueBitmap& frame : *frames) splash.frames.push_back(std::move(frame));
  // Started last, so the first tick finds the frames in place.
  if (!start_animation_timer(splash.animation_timer)) return last_error("SetTimer");
  return {};
}

// The steps up to the message loop. On success the state is shared and
// every window and control is bound to the event handler through
// `splash_reference`, the bindings recorded in `bound`. On failure the
// partly built state is gone when this returns.
Result<std::shared_ptr<SplashWindow>> build_splash(const SplashPictures& pictures,
                                                   std::weak_ptr<SplashWindow>& splash_reference,
                                                   std::vector<HWND>& bound) {
  // Sole owner until the windows and the label exist; an early return destroys whatever has been
  // built, with no bindings made yet.
  auto state = std::make_unique<SplashWindow>();
  if (Status done = create_imaging_factory(state->imaging_factory); !done) return done.failure();
  if (Status done = create_centred_window(*state); !done) return done.failure();
  if (Status done = create_frames(*state); !done) return done.failure();
  if (Status done = create_label(*state, pictures.label); !done) return done.failure();
  state->animation_timer.window = state->window.get();

  std::shared_ptr<SplashWindow> shared(std::move(state));
  // Set before bind_events, since the subclass procedure locks this pointer for the messages it
  // receives.
  splash_reference = shared;
  if (Status done = place_controls(*shared); !done) return done.failure();
  if (Status done = bind_events(*shared, splash_reference, bound); !done) return done.failure();
  // A failure here, or partway through bind_events, returns with windows still bound. They are
  // destroyed with `shared`, and messages sent meanwhile find the weak pointer expired.
  if (Status done = start_spinner(*shared, pictures.spinner); !done) return done.failure();
  return shared;
}

void run_message_loop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // A message that IsDialogMessageW accepts is finished with; dispatching it again would handle
    // it twice.
    if (root != nullptr && ::IsDialogMessageW(root, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

DWORD WINAPI splash_thread(void*) {
  run_splash(embedded_splash_pictures());
  return 0;
}

}  // namespace

HBRUSH SplashWindow::brush_for(HWND control) const noexcept {
  if (control == nullptr) return nullptr;
  if (control == background_frame.get()) return background_brush.get();
  if (control == panel_frame.get()) return panel_brush.get();
  if (control == spinner_frame.get()) return spinner_brush.get();
  if (control == label_frame.get()) return label_brush.get();
  return nullptr;
}

// advance_frame asks this before deleting the bitmap a control hands back; a frame found here
// stays alive for the next round.
bool SplashWindow::owns_frame(HBITMAP bitmap) const noexcept {
  return std::any_of(frames.begin(), frames.end(), [&](const UniqueBitmap& frame) { return frame.get() == bitmap; });
}

SplashPictures embedded_splash_pictures() noexcept { return {spinner_picture(), label_picture()}; }

Status start_splash() {
  // The DLLs the splash calls that the main thread may call too (to close
  // it, to show a failure's box), loaded here first, so that no two threads
  // load one for the first time at once.
  for (const char* dll : {"user32.dll", "gdi32.dll", "comctl32.dll"}) platform::load_system_dll(dll);
  DWORD id = 0;
  const platform::UniqueHandle thread(::CreateThread(nullptr, 0, splash_thread, nullptr, 0, &id));
  if (!thread) return Failure::os_error(::GetLastError(), "failed to spawn thread");
  splash_thread_id = id;
  return {};  // detached: the handle closes here, the thread is never joined
}

void close_splash() noexcept {
  if (splash_thread_id == 0) return;
  // A thread that is already gone gives a null handle or an exit code other than STILL_ACTIVE, and
  // the wait below is skipped.
  const platform::UniqueHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, splash_thread_id));
  const auto running = [&] {
    DWORD code = 0;
    return thread && ::GetExitCodeThread(thread.get(), &code) && code == STILL_ACTIVE;
  };
  HWND window = nullptr;
  // The window may not exist yet just after start_splash. The loop looks up to 200 times, sleeping
  // 10 ms after each miss, so it waits about 2 seconds in all and stops sooner once the thread
  // ends.
  for (int waited = 0; window == nullptr && running() && waited < 200; ++waited) {
    ::EnumThreadWindows(
        splash_thread_id,
        [](HWND candidate, LPARAM found) -> BOOL {
          wchar_t name[std::size(kWindowClass)] = {};
          if (::GetClassNameW(candidate, name, static_cast<int>(std::size(name))) == 0 ||
              std::wstring_view(name) != kWindowClass) {
            return TRUE;
          }
          *reinterpret_cast<HWND*>(found) = candidate;
          // FALSE ends the enumeration at the first match.
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) ::Sleep(10);
  }
  DWORD_PTR ignored = 0;
  // WM_CLOSE is handled on the splash thread while this one waits, for about 2000 ms at most.
  // Teardown follows over there after the message loop ends, and nothing here waits for it.
  if (window != nullptr) {
    (void)::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
  }
}

void run_splash(const SplashPictures& pictures) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  if (!::InitCommonControlsEx(&controls)) {
    platform::write_error_line(last_error("InitCommonControlsEx").text());
    return;
  }
  if (!register_window_class()) {
    platform::write_error_line(last_error("RegisterClassExW").text());
    return;
  }
  const HRESULT com = ::CoInitialize(nullptr);
  // S_OK and S_FALSE both have to be balanced by the CoUninitialize at the end; S_FALSE just says
  // COM was already initialised on this thread. A failure must not be balanced, hence the early
  // return.
  if (com != S_OK && com != S_FALSE) {
    platform::write_error_line(splash_error(kInterface, com, "CoInitialize").text());
    return;
  }
  {
    // The bindings hold this variable's address, so it must stay put until they are removed. The
    // block makes the state, with its COM pointer, go before CoUninitialize.
    std::weak_ptr<SplashWindow> splash_reference;  // what every binding refers to
    std::vector<HWND> bound;
    auto built = build_splash(pictures, splash_reference, bound);
    if (built) {
      run_message_loop();
      // Unbound first, so that destroying the windows in the reset no longer enters the subclass
      // procedure.
      for (HWND target : bound) ::RemoveWindowSubclass(target, splash_subclass_procedure, kSubclassId);
      built->reset();
    } else {
      // A partly built state is gone already (build_splash owned it).
      for (HWND target : bound) ::RemoveWindowSubclass(target, splash_subclass_procedure, kSubclassId);
      platform::write_error_line(built.failure().text());
    }
  }
  ::CoUninitialize();
}

void handle_splash_event(const std::weak_ptr<SplashWindow>& splash, const SplashEvent& event) {
  const std::shared_ptr<SplashWindow> state = splash.lock();
  // Messages of the four controls end here; the timer and WM_CLOSE concern the top-level window.
  if (!state || event.target != state->window.get()) return;
  // A tick queued before the timer was stopped can still arrive, and `active` rejects it.
  if (event.message == WM_TIMER && event.wparam == state->animation_timer.id && state->animation_timer.active) {
    advance_frame(*state);
  } else if (event.message == WM_CLOSE) {
    stop_animation_timer(state->animation_timer);
    ::PostMessageW(nullptr, WM_QUIT, 0, 0);
  }
}

}  // namespace portable::ui
