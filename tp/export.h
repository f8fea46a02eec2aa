// TQN_TP_API marks what the shared form of the network library (libtqntp.so) exports. Everything
// else is compiled with hidden visibility; in-tree code links the static archive and sees all of
// it.
#pragma once

#if defined(TQN_TP_BUILDING)
#define TQN_TP_API __attribute__((visibility("default")))
#else
#define TQN_TP_API
#endif
