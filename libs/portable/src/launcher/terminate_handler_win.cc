// What the launcher's C++ runtime does when something fails that the code
// never expects to fail: it ends the process as abort() ends it. Errors here
// are values and nothing is meant to throw, so no exception is ever caught;
// an escaping one ends in std::terminate, whose handler aborts.
//
// The toolchain's own versions of these link far more than they do here:
// its default terminate handler prints the type of an escaping exception,
// demangled, and so links a whole C++ demangler (about 45 KiB, with the C
// library's formatted output behind it); its throwing helpers and operator
// new link the exception classes, their copy-on-write message strings and
// the machinery that throws them (about 50 KiB). Here each of them aborts
// where it would have thrown, which ends the process exactly as the
// uncaught exception did.
#include <cstddef>
#include <cstdlib>
#include <new>

// The names are the library's own: defining them is what replaces its
// versions, reserved or not.
// NOLINTBEGIN(bugprone-reserved-identifier)
namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// The library's throwing helpers (bits/functexcept.h), which its containers,
// strings and std::function call on a misuse or a failed allocation.
namespace std {

[[noreturn]] void __throw_bad_alloc() { std::abort(); }
[[noreturn]] void __throw_bad_array_new_length() { std::abort(); }
[[noreturn]] void __throw_bad_cast() { std::abort(); }
[[noreturn]] void __throw_bad_exception() { std::abort(); }
[[noreturn]] void __throw_bad_typeid() { std::abort(); }
[[noreturn]] void __throw_bad_function_call() { std::abort(); }
[[noreturn]] void __throw_domain_error(const char*) { std::abort(); }
[[noreturn]] void __throw_invalid_argument(const char*) { std::abort(); }
[[noreturn]] void __throw_length_error(const char*) { std::abort(); }
[[noreturn]] void __throw_logic_error(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range(const char*) { std::abort(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
[[noreturn]] void __throw_overflow_error(const char*) { std::abort(); }
[[noreturn]] void __throw_range_error(const char*) { std::abort(); }
[[noreturn]] void __throw_runtime_error(const char*) { std::abort(); }
[[noreturn]] void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std
// NOLINTEND(bugprone-reserved-identifier)

// As the library's own: the new-handler is asked to free memory while there
// is one; without one, an allocation that fails ends the process.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  while (true) {
    if (void* memory = std::malloc(size)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::abort();
    handler();
  }
}
