/*
 * Runs the splash window on a thread of its own, from creation to teardown. run_splash registers
 * the window class and starts COM, build_splash creates the window, its nested controls, pictures
 * and timer, and the message loop then runs until WM_QUIT. The window and its controls are
 * subclassed so that their messages reach handle_splash_event through one weak pointer held in
 * run_splash; a timer tick advances the spinner and WM_CLOSE ends the loop. That weak pointer must
 * outlive the bindings, and the windows and COM objects must go before CoUninitialize.
 */
#include "ui/splash.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>

#include "platform/output.h"
#include "platform/system_error.h"
#include "ui/embedded_pictures.h"

namespace portable::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"TarnwickPortableSplash";
constexpr UINT_PTR kSubclassId = 1;
constexpr char kInterface[] = "user interface";

// CLSID_WICImagingFactory of Windows 7 ({cacaf262-9370-4615-a13b-9f5539da4c0a}).
constexpr CLSID kImagingFactoryClass = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

// Call it straight after the failing function, since another system call may overwrite the
// thread's error code.
SplashError last_error(const char* step) {
  return splash_error(kInterface, platform::hresult_from_win32(::GetLastError()), step);
}

LRESULT CALLBACK splash_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // DefWindowProcW would destroy the window here, leaving SplashWindow with a dead handle. Once
  // the window is bound, the subclass procedure has already stopped the timer and posted WM_QUIT
  // by the time this runs.
  if (message == WM_CLOSE) {
    // Hidden, not destroyed: teardown destroys it.
    ::ShowWindow(window, SW_HIDE);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

bool register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = splash_window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kWindowClass;
  // Nothing here unregisters the class, so a second run in the same process finds it present and
  // goes on.
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Every window and control of the splash routes here: the picture controls'
// background brushes, then the splash's own events.
LRESULT CALLBACK splash_subclass_procedure(HWND target, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR reference) {
  // `reference` is the address of the weak pointer in run_splash, so a binding does not keep the
  // splash alive.
  const auto& splash = *reinterpret_cast<const std::weak_ptr<SplashWindow>*>(reference);
  // A STATIC asks its parent for its background, with its own handle in `lparam`. That is why the
  // frames that act as parents are subclassed too: the panel answers for the spinner and the
  // label.
  if (message == WM_CTLCOLORSTATIC) {
    if (const auto state = splash.lock()) {
      if (const HBRUSH brush = state->brush_for(reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
    }
  }
  handle_splash_event(splash, {target, message, wparam});
  return ::DefSubclassProc(target, message, wparam, lparam);
}

// A picture control: a STATIC showing a centred bitmap over a solid colour.
std::variant<std::pair<UniqueWindow, UniqueBrush>, SplashError> create_picture_control(HWND parent,
                                                                                      COLORREF colour) {
  UniqueBrush brush(::CreateSolidBrush(colour));
  if (!brush) return last_error("CreateSolidBrush");
  UniqueWindow control(::CreateWindowExW(0, L"STATIC", nullptr,
                                         WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY | SS_CENTERIMAGE, 0, 0, 0, 0,
                                         parent, nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!control) return last_error("CreateWindowExW(STATIC)");
  return std::pair{std::move(control), std::move(brush)};
}

// Places `child` in its parent's client area by `layout`.
bool place(HWND child, const GridLayout& layout, int column, int row, int column_span, int row_span) {
  RECT client{};
  if (!::GetClientRect(::GetParent(child), &client)) return false;
  // The parent's current size decides the cell, so a parent has to be placed before its children.
  const CellRect cell = cell_rect(layout, client.right - client.left, client.bottom - client.top, column, row,
                                  column_span, row_span);
  return ::SetWindowPos(child, nullptr, cell.x, cell.y, cell.width, cell.height, SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

// The steps up to the message loop. On success the state is shared and
// every window and control is bound to the event handler through
// `splash_reference`, the bindings recorded in `bound`.
std::variant<std::shared_ptr<SplashWindow>, SplashError> build_splash(
    const SplashPictures& pictures, std::weak_ptr<SplashWindow>& splash_reference, std::vector<HWND>& bound) {
  auto state = std::make_unique<SplashWindow>();

  HRESULT result = ::CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      state->imaging_factory.put_void());
  if (FAILED(result)) return splash_error(kInterface, result, "CoCreateInstance(WICImagingFactory)");

  constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  // A popup without border or caption has an outer size equal to its client size, which is why the
  // centring below can use kSplashWidth and kSplashHeight.
  RECT outer{0, 0, kSplashWidth, kSplashHeight};
  ::AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  state->window.reset(::CreateWindowExW(0, kWindowClass, kSplashTitle, kStyle, 300, 300, outer.right - outer.left,
                                        outer.bottom - outer.top, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                                        nullptr));
  if (!state->window) return last_error("CreateWindowExW");

  // Centred on the nearest monitor's full rectangle, taskbar or not.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(state->window.get(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    return last_error("GetMonitorInfoW");
  }
  const RECT& screen = monitor.rcMonitor;
  // The monitor's own origin is added because it need not be zero. On a 1920 x 1080 monitor at the
  // origin, a 226 x 98 splash lands at (847, 491).
  const int x = screen.left + (screen.right - screen.left - kSplashWidth) / 2;
  const int y = screen.top + (screen.bottom - screen.top - kSplashHeight) / 2;
  ::SetWindowPos(state->window.get(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);

  const COLORREF dark = RGB(40, 40, 40);
  const COLORREF slate = RGB(90, 90, 120);
  const auto build_control = [&](HWND parent, COLORREF colour, UniqueWindow& control,
                                 UniqueBrush& brush) -> std::optional<SplashError> {
    auto created = create_picture_control(parent, colour);
    if (auto* error = std::get_if<SplashError>(&created)) return std::move(*error);
    auto& [window, window_brush] = std::get<0>(created);
    control = std::move(window);
    brush = std::move(window_brush);
    return std::nullopt;
  };
  // Each of these three controls is the child of the window made just before it, so the order is
  // fixed.
  if (auto error = build_control(state->window.get(), dark, state->background_frame, state->background_brush)) {
    return std::move(*error);
  }
  if (auto error = build_control(state->background_frame.get(), slate, state->panel_frame, state->panel_brush)) {
    return std::move(*error);
  }
  if (auto error = build_control(state->panel_frame.get(), slate, state->spinner_frame, state->spinner_brush)) {
    return std::move(*error);
  }

  {
    // The label comes from a factory of its own, released right after.
    ComPtr<IWICImagingFactory> label_factory;
    result = ::CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                label_factory.put_void());
    if (FAILED(result)) return splash_error(kInterface, result, "CoCreateInstance(WICImagingFactory)");
    auto label = decode_label(label_factory.get(), pictures.label);
    if (auto* error = std::get_if<SplashError>(&label)) return std::move(*error);
    if (auto error = build_control(state->panel_frame.get(), slate, state->label_frame, state->label_brush)) {
      return std::move(*error);
    }
    UniqueBitmap bitmap = std::get<UniqueBitmap>(std::move(label));
    const auto previous = reinterpret_cast<HBITMAP>(::SendMessageW(
        state->label_frame.get(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get())));
    if (previous != nullptr) ::DeleteObject(previous);
    // A control that made its own copy no longer needs ours; one that shows
    // our handle keeps it until teardown.
    const auto shown = reinterpret_cast<HBITMAP>(::SendMessageW(state->label_frame.get(), STM_GETIMAGE, IMAGE_BITMAP, 0));
    // If the handles differ, `bitmap` still owns ours and deletes it at the end of this block.
    if (shown == bitmap.get()) state->label_bitmap = std::move(bitmap);
  }

  state->animation_timer.window = state->window.get();

  std::shared_ptr<SplashWindow> shared(std::move(state));
  splash_reference = shared;

  shared->window_layout = {1, 1, 0, 0};
  shared->background_layout = {1, 1, 1, 0};
  shared->panel_layout = {7, 3, 0, 0};
  // Placed from the outside in. For a 226 x 98 client area the panel becomes 224 x 96 and its
  // cells 32 x 32; the spinner sits at (64, 32) and the label at (96, 32) with a width of 96.
  if (!place(shared->background_frame.get(), shared->window_layout, 0, 0, 1, 1) ||
      !place(shared->panel_frame.get(), shared->background_layout, 0, 0, 1, 1) ||
      !place(shared->spinner_frame.get(), shared->panel_layout, 2, 1, 1, 1) ||
      !place(shared->label_frame.get(), shared->panel_layout, 3, 1, 3, 1)) {
    return last_error("SetWindowPos");
  }

  for (HWND target : {shared->window.get(), shared->background_frame.get(), shared->panel_frame.get(),
                      shared->spinner_frame.get(), shared->label_frame.get()}) {
    if (!::SetWindowSubclass(target, splash_subclass_procedure, kSubclassId,
                             reinterpret_cast<DWORD_PTR>(&splash_reference))) {
      return last_error("SetWindowSubclass");
    }
    // Recorded after success, so the caller removes exactly the bindings that were made.
    bound.push_back(target);
  }

  // From here on a failure returns with the windows still bound. `shared` is destroyed on the way
  // out, and the last messages of its windows find the weak pointer expired.
  auto frames = decode_frames(shared->imaging_factory.get(), pictures.spinner);
  if (auto* error = std::get_if<SplashError>(&frames)) return std::move(*error);
  for (UniqueBitmap& frame : std::get<std::vector<UniqueBitmap>>(frames)) shared->frames.push_back(std::move(frame));

  if (!start_animation_timer(shared->animation_timer)) return last_error("SetTimer");
  return shared;
}

void run_message_loop() {
  MSG message;
  // Zero means WM_QUIT and -1 an error; both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // IsDialogMessageW has already processed a message it accepts, so passing it on would handle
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

bool SplashWindow::owns_frame(HBITMAP bitmap) const noexcept {
  return std::any_of(frames.begin(), frames.end(), [&](const UniqueBitmap& frame) { return frame.get() == bitmap; });
}

SplashPictures embedded_splash_pictures() noexcept { return {spinner_picture(), label_picture()}; }

// Reports a failure to create the thread, as its error code; errors inside the thread go to the
// error line that run_splash writes.
std::optional<DWORD> start_splash() {
  const HANDLE thread = ::CreateThread(nullptr, 0, splash_thread, nullptr, 0, nullptr);
  if (thread == nullptr) return ::GetLastError();
  ::CloseHandle(thread);  // detached: never joined
  return std::nullopt;
}

// Blocks until the splash is closed. A setup failure writes one line and returns without starting
// the later steps.
void run_splash(const SplashPictures& pictures) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  if (!::InitCommonControlsEx(&controls)) {
    platform::write_error_line(last_error("InitCommonControlsEx").description);
    return;
  }
  if (!register_window_class()) {
    platform::write_error_line(last_error("RegisterClassExW").description);
    return;
  }
  const HRESULT com = ::CoInitialize(nullptr);
  // S_FALSE means COM was already initialised on this thread; it still counts as an initialisation
  // that CoUninitialize must balance. A failure leaves nothing to undo.
  if (com != S_OK && com != S_FALSE) {
    platform::write_error_line(splash_error(kInterface, com, "CoInitialize").description);
    return;
  }
  {
    // Declared before `built`, so it is destroyed after the state. The enclosing block ends before
    // CoUninitialize so that the imaging factory is released while COM is still up.
    std::weak_ptr<SplashWindow> splash_reference;  // what every binding refers to
    std::vector<HWND> bound;
    auto built = build_splash(pictures, splash_reference, bound);
    if (auto* splash = std::get_if<std::shared_ptr<SplashWindow>>(&built)) {
      run_message_loop();
      for (HWND target : bound) ::RemoveWindowSubclass(target, splash_subclass_procedure, kSubclassId);
      splash->reset();
    } else {
      // A partly built state is gone already (build_splash owned it).
      for (HWND target : bound) ::RemoveWindowSubclass(target, splash_subclass_procedure, kSubclassId);
      platform::write_error_line(std::get<SplashError>(built).description);
    }
  }
  ::CoUninitialize();
}

void handle_splash_event(const std::weak_ptr<SplashWindow>& splash, const SplashEvent& event) {
  const std::shared_ptr<SplashWindow> state = splash.lock();
  // The lock keeps the state alive for the whole call. Controls are bound as well, but their
  // messages stop here.
  if (!state || event.target != state->window.get()) return;
  // A tick queued before the timer was stopped can still arrive, and `active` rejects it.
  if (event.message == WM_TIMER && event.wparam == state->animation_timer.id && state->animation_timer.active) {
    advance_frame(*state);
  } else if (event.message == WM_CLOSE) {
    // Stops the ticks, then posts WM_QUIT with no window, which puts it in this thread's own
    // queue, where run_message_loop reads it.
    stop_animation_timer(state->animation_timer);
    ::PostMessageW(nullptr, WM_QUIT, 0, 0);
  }
}

}  // namespace portable::ui
