#pragma once
// The platform seam exists once per process, in libtqnplat.so. Its headers put their
// declarations between PLAT_API_BEGIN and PLAT_API_END, which keeps them at default visibility
// in libraries built with hidden visibility: an inline function of the seam that another library
// emits stays a weak symbol and its static locals stay unique symbols, so the dynamic linker
// merges every copy with the rest of the process instead of leaving a private one behind.
#define PLAT_API_BEGIN _Pragma("GCC visibility push(default)")
#define PLAT_API_END _Pragma("GCC visibility pop")
