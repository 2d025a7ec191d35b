// The resource through which a launcher copy carries an override package:
// RCDATA (RT_RCDATA) named "TWPKG". The launcher looks it up; the packer
// writes and reads it. Free of <windows.h>.
#pragma once

#include <string_view>

namespace portable::package {

inline constexpr std::string_view kResourceName = "TWPKG";
// The same name as the resource functions take it (UTF-16).
inline constexpr char16_t kResourceNameUtf16[] = u"TWPKG";

}  // namespace portable::package
