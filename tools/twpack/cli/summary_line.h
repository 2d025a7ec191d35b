// The one line create, build and embed end with (without --quiet) to say
// what they made: "MyApp.exe: 315 files, 13.8 MB → 4.3 MB (the whole file:
// 31%), console launcher, 17.5 s".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pack/size_text.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// "{output}: {files} files, {content} → {size} (the whole file: {size as a
// percentage of content, rounded}%), {console|windowed} launcher, {seconds,
// one decimal} s" and a newline; without the launcher part when `launcher` is none (a
// package file), and without the percentage when `content_size` is 0.
[[nodiscard]] std::string summary_line(std::string_view output, std::size_t files, std::uint64_t content_size,
                                       std::uint64_t size, std::optional<pe_edit::Subsystem> launcher, double seconds);

}  // namespace twpack
