// How twpack's functions fail: the launcher's one shape, a Result<T> (the
// value, or the Failure) or a Status (nothing, or the Failure). Every
// failure twpack makes is a message (Failure::message): the line, naming the
// path or the option, that the user reads after "twpack: error: ".
#pragma once

#include "platform/result.h"

namespace twpack {

using portable::Failure;
using portable::Result;
using portable::Status;

}  // namespace twpack
