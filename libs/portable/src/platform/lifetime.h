// PORTABLE_LIFETIMEBOUND marks what a returned reference, view or pointer
// points into: a parameter, or, written after a member function's
// qualifiers, the object itself. clang then warns (-Wdangling) where the
// result outlives a temporary it came from, as in
// `const std::u16string& text = make_path().shown();`, whose text is freed
// at the end of that line. Other compilers ignore it; the test command runs
// clang over every source, the Windows ones included, with that warning as
// an error.
#pragma once

#if defined(__clang__)
#define PORTABLE_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define PORTABLE_LIFETIMEBOUND
#endif
