// The demo application's DLL, loaded at its start through its import table.
#pragma once

#ifdef MEADOWLARK_CORE_BUILD
#define MEADOWLARK_CORE_API __declspec(dllexport)
#else
#define MEADOWLARK_CORE_API __declspec(dllimport)
#endif

extern "C" {
// A static greeting text owned by the DLL.
MEADOWLARK_CORE_API const wchar_t* meadowlark_core_greeting();
}
