/*
 * Hands out a string literal, which callers must not free.
 */
#include "meadowlark_core.h"

extern "C" const wchar_t* meadowlark_core_greeting() { return L"Hello from meadowlark_core.dll"; }
