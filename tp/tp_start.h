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
// the client context; 18 and more refused); the ten values are the TLS set-up's material, passed
// to ssl_ctx_t::init unchanged (lists are null-terminated arrays; any value may be null).
TQN_TP_API int tp_init(int type, int verify_mode, const char* ca_file, const char* key_file,
                       const char* cert_file, const char* cipher_list, const char* const* list_a,
                       const char* const* list_b, const char* const* subject_names,
                       const char* const* issuer_names, long extra_options);
TQN_TP_API void tp_uninit();
// Signal quality of the connected wireless network (-1 none); its name into buffer (see the
// size rules in the implementation).
TQN_TP_API int get_wifi_ssid(uint32_t* size, char* buffer);

// The start count, for tests.
TQN_TP_VISIBLE int tp_start_count();
// What the TLS set-up of the last first tp_init answered (0 set up, 10 already set up, 2 refused
// type, or the TLS context's own failure); for tests.
TQN_TP_VISIBLE int tp_last_tls_setup();

}  // namespace tqn
