/*
 * Turns OpenSSL's message and info callbacks into log lines. Both message callbacks cut the
 * message down to its first byte and pass it, with the version and content type, through the name
 * tables, whose literals carry their own separators. The context trace formats each line it
 * writes, while the session trace looks for a finished text in a two-slot cache owned by the
 * thread, so no lock is needed. The info callback uses none of these tables: it sorts events by
 * the bits of where and takes its names from OpenSSL.
 */
#include "tp/ssl_trace.h"

#include "util/log.h"

namespace tqn {

namespace {

// Bits above the low 16 are dropped: 0x0303 gives 3 and 0x0002 gives 0.
int major_of(int version) { return (version >> 8) & 0xFF; }

// The first byte of a message as a signed decimal (an empty message reads as 0).
int first_byte(const void* buf, size_t len) {
  // The step through signed char makes bytes from 0x80 up negative, so 0xFF is logged as -1. A
  // null buffer reads as 0, like an empty message.
  return (buf && len > 0) ? static_cast<int>(static_cast<signed char>(*static_cast<const uint8_t*>(buf)))
                          : 0;
}

const char* direction(int write_p) { return write_p ? "<<:" : ">>:"; }

}  // namespace

const char* ssl_version_name(int version) {
  // Only the low four bits of the minor byte choose the name, so 0x0303 gives "TLSv1.2,". Versions
  // with another major byte fall through to the checks below.
  if (major_of(version) == 3) {
    switch (version & 0x0F) {
      case 1: return "TLSv1.0,";
      case 2: return "TLSv1.1,";
      case 3: return "TLSv1.2,";
      default: return "SSLv3,";
    }
  }
  if (version == 0x0002) return "SSLv2,";
  return "SSL,";
}

const char* ssl_content_type_name(int version, int content_type) {
  if (major_of(version) != 3) return "";
  switch (content_type) {
    case 20: return "TLS change cipher, ";
    case 21: return "TLS alert, ";
    case 22: return "TLS handshake, ";
    case 23: return "TLS app data, ";
    default: return "TLS Unknown, ";
  }
}

const char* ssl_message_name(int version, int first) {
  const int major = major_of(version);
  // Undoes the sign extension of first_byte, so -2 is looked up as 254.
  const int b = first & 0xFF;
  // The major byte has to choose the table first, because the same number means different
  // messages: 4 is "Server hello" here but "Server new session ticket" under major 3.
  if (major == 0) {
    switch (b) {
      case 0: return "Error";
      case 1: return "Client hello";
      case 2: return "Client key";
      case 3: return "Client finished";
      case 4: return "Server hello";
      case 5: return "Server verify";
      case 6: return "Server finished";
      case 7: return "Request CERT";
      case 8: return "Client CERT";
      default: return "Unknown";
    }
  }
  if (major == 3) {
    switch (b) {
      case 0: return "Hello request";
      case 1: return "Client hello";
      case 2: return "Server hello";
      case 4: return "Server new session ticket";
      case 11: return "CERT";
      case 12: return "Server key exchange";
      case 13: return "Request CERT";
      case 14: return "Server finished";
      case 15: return "CERT verify";
      case 16: return "Client key exchange";
      case 20: return "Finished";
      default: return "Unknown";
    }
  }
  return "Unknown";
}

void ssl_ctx_msg_trace(int write_p, int version, int content_type, const void* buf, size_t len,
                       SSL* ssl, void* arg) {
  const int first = first_byte(buf, len);
  // The test is on the message's first byte, not on content_type, and it comes before any
  // formatting.
  if (first == 23) return;  // application-data record headers
  TQN_LOG_INFO("[" << static_cast<const void*>(ssl) << "]EXPORT_SSL_CTX::" << direction(write_p)
               << ssl_version_name(version) << ssl_content_type_name(version, content_type)
               << ssl_message_name(version, first) << "," << first
               << ", args = " << static_cast<const void*>(arg) << "\n");
}

namespace {

// The text of a session trace line after its head. A bulk transfer describes every record
// alike (TLS 1.3 calls twice per record: the record header, then the inner content type), so
// each thread keeps the texts of the last two descriptions it formatted and writes a repeated
// one as it stands instead of formatting it again for every 16 KiB record.
struct session_trace_text {
  bool valid = false;
  int write_p = 0, version = 0, content_type = 0, first = 0;
  const void* ssl = nullptr;
  const void* arg = nullptr;
  char text[256] = {};
};

// Two slots are enough for a transfer that alternates between two descriptions: after the first
// record both are cached, and neither pushes the other out.
thread_local session_trace_text t_session_trace[2];
thread_local unsigned t_session_trace_next = 0;

// The returned pointer refers to a slot of the calling thread. A later miss may overwrite that
// slot, so the text has to be used before the next call on the same thread.
const char* session_trace_text_of(int write_p, int version, int content_type, int first,
                                  const void* ssl, const void* arg) {
  for (session_trace_text& e : t_session_trace) {
    // Every value that goes into the text is compared, so a hit is the same text character for
    // character. The two pointers count only as addresses, and nothing behind them is read.
    if (e.valid && e.write_p == write_p && e.version == version && e.content_type == content_type &&
        e.first == first && e.ssl == ssl && e.arg == arg)
      return e.text;
  }
  // A miss replaces the slot that was formatted longer ago, whatever was hit since: after misses A
  // and B and a hit on A, a miss C still takes A's slot.
  session_trace_text& e = t_session_trace[t_session_trace_next];
  t_session_trace_next ^= 1u;
  text_stream_t t(e.text, sizeof e.text);
  t << "EXPORT_SSL::" << direction(write_p) << ssl_version_name(version)
    << ssl_content_type_name(version, content_type) << ssl_message_name(version, first) << ","
    << first << ", ssl = " << ssl << ", arg = " << arg << "\n";
  e.valid = true;
  e.write_p = write_p;
  e.version = version;
  e.content_type = content_type;
  e.first = first;
  e.ssl = ssl;
  e.arg = arg;
  return e.text;
}

}  // namespace

void ssl_session_msg_trace(int write_p, int version, int content_type, const void* buf,
                           size_t len, SSL* ssl, void* arg) {
  const int first = first_byte(buf, len);
  // Of the message itself only the first byte reaches the line, which is why the records of one
  // transfer can share a cached text.
  TQN_LOG_INFO(session_trace_text_of(write_p, version, content_type, first,
                                     static_cast<const void*>(ssl), static_cast<const void*>(arg)));
}

void ssl_info_callback(const SSL* ssl, int where, int ret) {
  // The connect bit is tested first; an event with neither role bit is logged as "undef".
  const char* role = (where & SSL_ST_CONNECT) ? "connect" : (where & SSL_ST_ACCEPT) ? "accept" : "undef";
  const char* rw = (where & SSL_CB_READ) ? "read" : "write";
  const void* s = static_cast<const void*>(ssl);
  // Loop and exit events are handled first and return, because below this point ret is read as an
  // alert code.
  if (where & SSL_CB_LOOP) {
    TQN_LOG_INFO("[" << s << "]SSL_" << role << ", SSL_state_string_long(ssl) = "
                 << SSL_state_string_long(ssl)
                 << ", SSL_get_cipher_name(ssl) = " << SSL_get_cipher_name(ssl) << "\n");
    return;
  }
  if (where & SSL_CB_EXIT) {
    if (ret == 0) return;
    // On a non-blocking socket, want-read and want-write mean only that the call must be repeated
    // later, so they are not logged. Other negative results and positive ones are.
    if (ret < 0) {
      const int e = SSL_get_error(ssl, ret);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
    }
    TQN_LOG_INFO("[" << s << "]SSL_" << role << ", SSL_state_string_long(ssl) = "
                 << SSL_state_string_long(ssl) << ", ret = " << ret << "\n");
    return;
  }
  // An alert code holds the level in its high byte and the description in its low byte: 0x0228 is
  // level 2, fatal, with description 40, handshake failure.
  const char* type = SSL_alert_type_string_long(ret);
  const char* desc = SSL_alert_desc_string_long(ret);
  if (where & SSL_CB_ALERT) {
    TQN_LOG_WARNING("[" << s << "]SSL alert " << rw << ", SSL_alert_type_string_long(ret) = " << type
                    << ", SSL_alert_desc_string_long(ret) = " << desc << "\n");
  } else if (where & SSL_CB_HANDSHAKE_START) {
    TQN_LOG_INFO("[" << s << "]SSL handshake started " << rw << ", SSL_alert_type_string_long(ret) = "
                 << type << ", SSL_alert_desc_string_long(ret) = " << desc << "\n");
  } else if (!(where & SSL_CB_HANDSHAKE_DONE)) {
    // This branch takes what is neither alert, handshake start nor handshake done; the done event
    // lands in the last else.
    TQN_LOG_INFO("[" << s << "]SSL state , SSL_state_string_long(ssl) = " << SSL_state_string_long(ssl)
                 << ", SSL_alert_type_string_long(ret) = " << type
                 << ", SSL_alert_desc_string_long(ret) = " << desc << "\n");
  } else {
    TQN_LOG_INFO("[" << s << "]SSL handshake done " << rw << ", SSL_alert_type_string_long(ret) = "
                 << type << ", SSL_alert_desc_string_long(ret) = " << desc << "\n");
  }
}

}  // namespace tqn
