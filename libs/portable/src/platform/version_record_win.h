// The launcher's own version record, read for the words of a message.
#pragma once

#include <string>

namespace portable::platform {

// The ProductName of the running launcher's version record (its first
// language's strings), as UTF-8, trimmed; empty when it has none, the
// record is the launcher kit's own (its FileDescription is "Tarnwick
// portable launcher": a copy made without a record of its own), or it cannot
// be read. version.dll loads at the first call, not at the launcher's start.
[[nodiscard]] std::string own_product_name();

}  // namespace portable::platform
