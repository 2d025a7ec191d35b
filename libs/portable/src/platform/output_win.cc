#include "platform/output_win.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace portable::platform {
namespace {

// Writes all of `bytes` to the standard stream `stream`, stopping at the
// first refusal.
void write_all(DWORD stream, std::string_view bytes) noexcept {
  const HANDLE handle = ::GetStdHandle(stream);  // borrowed; never closed here
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// One line in one write (`prefix` before `text`), as a reader of the stream
// would see it from a program that writes line by line.
void write_line_now(DWORD stream, std::string_view text, std::string_view prefix = {}) noexcept {
  try {
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix);
    line.append(text);
    line.push_back('\n');
    write_all(stream, line);
  } catch (...) {
    // Out of memory for one line of output: the line is dropped.
  }
}

// The standard-output lines not yet written. Static storage with nothing to
// destroy, so that a line from another thread while the process ends finds
// it intact; its members start zeroed (an all-zero SRWLOCK is SRWLOCK_INIT).
// The buffer comes from the process heap at the first line and is never
// freed: kept out of the image, whose zeroed data the toolchain would store
// in the file.
class PendingLines {
 public:
  void add(std::string_view text) noexcept {
    const Lock lock(lock_);
    if (dropped_) return;
    if (bytes_ == nullptr) bytes_ = static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, kCapacity));
    if (bytes_ != nullptr && text.size() + 1 > kCapacity - size_) write_out();
    if (bytes_ == nullptr || text.size() + 1 > kCapacity) {
      write_line_now(STD_OUTPUT_HANDLE, text);
      return;
    }
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
    bytes_[size_++] = '\n';
  }

  void write_error(std::string_view text) noexcept {
    const Lock lock(lock_);  // held so that no output line slips in between
    write_out();
    const std::size_t progress = progress_size_;
    erase_progress();
    write_line_now(STD_ERROR_HANDLE, text, std::string_view(error_prefix_, error_prefix_size_));
    if (progress > 0) draw_progress(progress);
  }

  void name_error_lines(std::string_view name) noexcept {
    const Lock lock(lock_);
    const std::size_t kept = name.size() < kPrefixCapacity - 2 ? name.size() : kPrefixCapacity - 2;
    std::memcpy(error_prefix_, name.data(), kept);
    error_prefix_[kept] = ':';
    error_prefix_[kept + 1] = ' ';
    error_prefix_size_ = kept + 2;
  }

  void drop() noexcept {
    const Lock lock(lock_);
    dropped_ = true;
  }

  void show_progress(std::u16string_view text) noexcept {
    const Lock lock(lock_);
    erase_progress();
    const std::size_t size = text.size() < kProgressCapacity ? text.size() : kProgressCapacity;
    for (std::size_t i = 0; i < size; ++i) progress_[i] = static_cast<wchar_t>(text[i]);
    draw_progress(size);
  }

  void clear_progress() noexcept {
    const Lock lock(lock_);
    erase_progress();
  }

  void flush() noexcept {
    const Lock lock(lock_);
    write_out();
  }

 private:
  class Lock {
   public:
    explicit Lock(SRWLOCK& lock) noexcept : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~Lock() { ::ReleaseSRWLockExclusive(&lock_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    SRWLOCK& lock_;
  };

  // With the lock held.
  void write_out() noexcept {
    if (size_ > 0) write_all(STD_OUTPUT_HANDLE, std::string_view(bytes_, size_));
    size_ = 0;
  }

  // The progress line goes to a console only; its handle is borrowed.
  static HANDLE progress_console() noexcept {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) ? error : nullptr;
  }

  // With the lock held: writes the first `size` units of progress_.
  void draw_progress(std::size_t size) noexcept {
    const HANDLE console = progress_console();
    DWORD written = 0;
    if (console == nullptr || size == 0 ||
        !::WriteConsoleW(console, progress_, static_cast<DWORD>(size), &written, nullptr)) {
      return;
    }
    progress_size_ = size;
  }

  // With the lock held: blanks the progress line and returns to its start.
  void erase_progress() noexcept {
    if (progress_size_ == 0) return;
    const HANDLE console = progress_console();
    wchar_t blank[kProgressCapacity + 2];
    blank[0] = L'\r';
    for (std::size_t i = 1; i <= progress_size_; ++i) blank[i] = L' ';
    blank[progress_size_ + 1] = L'\r';
    DWORD written = 0;
    if (console != nullptr)
      (void)::WriteConsoleW(console, blank, static_cast<DWORD>(progress_size_ + 2), &written, nullptr);
    progress_size_ = 0;
  }

  static constexpr std::size_t kCapacity = std::size_t{64} * 1024;
  static constexpr std::size_t kProgressCapacity = 200;
  static constexpr std::size_t kPrefixCapacity = 130;  // a name of 128 bytes, ": "
  SRWLOCK lock_;
  std::size_t size_;
  char* bytes_;                // kCapacity bytes; null until the first line, or when the heap refused
  bool dropped_;               // a console launcher: standard output is the program's
  std::size_t progress_size_;  // units of the progress line on the console; 0 when none is shown
  wchar_t progress_[kProgressCapacity];
  char error_prefix_[kPrefixCapacity];  // before every standard-error line; none while its size is 0
  std::size_t error_prefix_size_;
};

PendingLines pending_lines;

}  // namespace

void write_output_line(std::string_view text) noexcept { pending_lines.add(text); }
void write_error_line(std::string_view text) noexcept { pending_lines.write_error(text); }
void flush_output() noexcept { pending_lines.flush(); }
void drop_output_lines() noexcept { pending_lines.drop(); }
void name_error_lines(std::string_view name) noexcept { pending_lines.name_error_lines(name); }
void show_progress_line(std::u16string_view text) noexcept { pending_lines.show_progress(text); }
void clear_progress_line() noexcept { pending_lines.clear_progress(); }

}  // namespace portable::platform
