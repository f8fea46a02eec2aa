// What the TLS layer writes to the log about its sessions: every TLS record sent or received
// (the context trace of every TLS context, and the session trace of client sessions) and every
// state change (the info callback), with the name tables they use.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>

namespace tqn {

// "TLSv1.0,", "TLSv1.1,", "TLSv1.2,", "SSLv3," (major byte 3, other minor), "SSLv2," (0x0002),
// else "SSL,".
const char* ssl_version_name(int version);
// The record's content type ("TLS handshake, " ...), used only for major byte 3; else "".
const char* ssl_content_type_name(int version, int content_type);
// The message name by the version's major byte and the message's first byte.
const char* ssl_message_name(int version, int first_byte);

// OpenSSL message callbacks. The context trace (argument: the tqn::ssl_ctx_t) leaves out
// records whose first byte is 23 (application-data record headers); the session trace
// (argument: the client connector) writes every record.
void ssl_ctx_msg_trace(int write_p, int version, int content_type, const void* buf, size_t len,
                       SSL* ssl, void* arg);
void ssl_session_msg_trace(int write_p, int version, int content_type, const void* buf,
                           size_t len, SSL* ssl, void* arg);
// The info callback of every TLS context.
void ssl_info_callback(const SSL* ssl, int where, int ret);

}  // namespace tqn
