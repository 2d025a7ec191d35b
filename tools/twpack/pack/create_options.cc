/*
 * Builds the two messages for a Brotli quality or window outside its range, with the limits taken
 * from the header's constants so that text and ranges agree.
 */
#include "pack/create_options.h"

#include <brotli/encode.h>

#include <string>

namespace twpack {

// Stops the build if Brotli's own limits ever differ from these constants.
static_assert(kLowestQuality == BROTLI_MIN_QUALITY && kHighestQuality == BROTLI_MAX_QUALITY &&
              kSmallestWindow == BROTLI_MIN_WINDOW_BITS && kLargestWindow == BROTLI_MAX_WINDOW_BITS);

Failure quality_out_of_range(std::string_view given) {
  return Failure::message("--quality must be between " + std::to_string(kLowestQuality) + " and " +
                          std::to_string(kHighestQuality) + ": " + std::string(given));
}

Failure window_out_of_range(std::string_view given) {
  return Failure::message("--window must be between " + std::to_string(kSmallestWindow) + " and " +
                          std::to_string(kLargestWindow) + ": " + std::string(given));
}

}  // namespace twpack
