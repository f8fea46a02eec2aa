// TQN_UTIL_API marks what the shared form of the library (libtqnutil.so) exports. Everything else
// is compiled with hidden visibility; in-tree code links the static archive and sees all of it.
#pragma once

#if defined(TQN_UTIL_BUILDING)
#define TQN_UTIL_API __attribute__((visibility("default")))
#else
#define TQN_UTIL_API
#endif
