/*
 * Accepts a name by its two fixed ends; 18 and 4 bytes make 22.
 */
#include "launcher/verified_update.h"

namespace portable::launcher {

bool is_verified_update_file_name(std::string_view file_name) noexcept {
  return file_name.size() >= 22 && file_name.starts_with("tarnwick-verified-") && file_name.ends_with(".exe");
}

}  // namespace portable::launcher
