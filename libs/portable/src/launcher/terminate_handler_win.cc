// The launcher's std::terminate handler. The toolchain's default one prints
// the type of an escaping exception, demangled, and so links a whole C++
// demangler (about 45 KiB, with the C library's formatted output behind it)
// into every launcher. Errors here are values and nothing is meant to
// escape; should something still do, the process ends as abort() ends it.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
