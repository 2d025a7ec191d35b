// How twpack's functions fail: the launcher's one shape, a Result<T> (the
// value, or the Failure) or a Status (nothing, or the Failure). Every
// failure twpack makes is a message (Failure::message): the line, naming the
// path or the option, that the user reads after "twpack: error: ".
//
// What a function notes on the way (a warning, a signature removed) is
// returned too, never printed from inside: a Noted<T> is the outcome with
// those lines, which stand whether or not the outcome is a success.
#pragma once

#include <string>

#include "platform/result.h"

namespace twpack {

using portable::Failure;
using portable::Result;
using portable::Status;

// An outcome and the lines noted on the way to it: whole lines, each ending
// in '\n' and starting as the user reads it ("twpack: warning: ..."), to be
// printed before the outcome.
template <typename T>
struct Noted {
  Result<T> outcome;
  std::string notes;
};

}  // namespace twpack
