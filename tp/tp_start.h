// Start and stop of the network library, counted like the base library's, its build banner and
// the wireless-network query. Every network singleton is also created on first use and cleaned
// up by the base library's clean-up list; start and stop are for library users that want the
// network thread and the lookup threads gone at a known point.
#pragma once

#include <cstdint>

#include "tp/export.h"

namespace tqn {

TQN_TP_API const char* tp_banner();
// type: the socket type whose TLS context is set up (8, 11, 14, 17 the server context, others
// the client context; 18 and more refused); the ten values are the TLS set-up's material.
TQN_TP_API int tp_init(int type, const char* v1, const char* v2, const char* v3, const char* v4,
                       const char* v5, const char* v6, const char* v7, const char* v8,
                       const char* v9, const char* v10);
TQN_TP_API void tp_uninit();
// Signal quality of the connected wireless network (-1 none); its name into buffer (see the
// size rules in the implementation).
TQN_TP_API int get_wifi_ssid(uint32_t* size, char* buffer);

// The start count, for tests.
int tp_start_count();
// What the TLS set-up of the last tp_init answered (999 until the TLS layer exists, 10 already
// set up, 2 refused type); for tests.
int tp_last_tls_setup();

}  // namespace tqn
