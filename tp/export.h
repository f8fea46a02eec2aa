// TQN_TP_API marks what the shared form of the network library (libtqntp.so) exports. Everything
// else is compiled with hidden visibility; in-tree code links the static archive and sees all of
// it.
#pragma once

// TQN_TP_VISIBLE gives default visibility to what other in-tree code reaches through a shared
// library that carries these objects whole (Parlane's test runtime: the start count and the
// certificate object): hidden there, it would make such a program take a second copy of the
// objects, and of their state, from the archive. The version script of libtqntp.so keeps it local.
#if defined(TQN_TP_BUILDING)
#define TQN_TP_API __attribute__((visibility("default")))
#define TQN_TP_VISIBLE __attribute__((visibility("default")))
#else
#define TQN_TP_API
#define TQN_TP_VISIBLE
#endif
