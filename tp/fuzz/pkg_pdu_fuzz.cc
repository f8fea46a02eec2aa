// The packet protocol's receive path over arbitrary bytes. The first byte picks the framing
// (stream or datagram) or feeds the rest straight to the extension decoder or the datagram
// checksum check; the second picks where the input is cut into two receive calls, so PDUs straddle
// calls and blocks. Every dispatched body is read as the PDU its type names, and version 3
// payloads go through the extension decoder.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tp/pdu_header.h"
#include "tp/pkg_checksum.h"
#include "tp/pkg_pdu.h"

namespace {

int dispatch(tqn::tp_pdu_base_t& header, tqn::msg_db_t* body) {
  uint32_t consumed = 0;
  switch (header.type()) {
    case tqn::kPduConnect: {
      tqn::pdu_request_V3_t req(&header);
      if (req.read(body, &consumed) == 0) req.header_from_payload();
      break;
    }
    case tqn::kPduConnectResp: {
      tqn::pdu_response_V3_t resp(&header, 0);
      if (resp.read(body, &consumed) == 0) resp.header_from_payload();
      break;
    }
    case tqn::kPduKeepalive:
    case tqn::kPduKeepaliveResp: {
      tqn::pdu_keepalive_t k;
      tqn::read_keepalive(body, &k);
      break;
    }
    case tqn::kPduClose: {
      tqn::pdu_close_t c;
      tqn::read_close(body, &c);
      break;
    }
    case 8: {
      tqn::pdu_request_t v1(&header);
      v1.read(body, &consumed);
      tqn::pdu_response_t r1(&header, 0);
      r1.read(body, &consumed);
      break;
    }
    default:
      break;
  }
  return 0;
}

void feed(tqn::msg_db_t** rx, tqn::tp_pdu_base_t& header, const uint8_t* data, size_t n) {
  if (n == 0) return;
  tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n));
  if (!m) return;
  m->_write(data, static_cast<uint32_t>(n), nullptr);
  if (*rx) (*rx)->append(m);
  else *rx = m;
  tqn::cut_pdus(rx, header, dispatch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 17) return 0;
  const uint8_t mode = data[0];
  const size_t split = data[1] % (size - 1);
  data += 2;
  size -= 2;
  switch (mode % 4) {
    case 0:
    case 1: {
      std::unique_ptr<tqn::tp_pdu_base_t> header;
      if (mode % 4 == 0) header = std::make_unique<tqn::pdu_with_length_t>();
      else header = std::make_unique<tqn::tp_pdu_base_t>();
      tqn::msg_db_t* rx = nullptr;
      if (mode % 4 == 0) {
        feed(&rx, *header, data, split);
        feed(&rx, *header, data + split, size - split);
      } else {
        // One datagram per receive call.
        feed(&rx, *header, data, split);
        header->set(0, 0);
        if (rx) rx->release();
        rx = nullptr;
        feed(&rx, *header, data + split, size - split);
      }
      if (rx) rx->release();
      break;
    }
    case 3: {
      uint32_t offset = 0;
      if (tqn::pkg_checksum_check(split, data, static_cast<uint32_t>(size), &offset) == 0 &&
          offset > size) {
        __builtin_trap();
      }
      break;
    }
    default: {
      tqn::tp_pdu_base_t h;
      h.decode_extensions(data, static_cast<uint32_t>(size));
      uint8_t out[tqn::kExtensionScratchSize];
      h.encode_extensions(out, sizeof out);
      break;
    }
  }
  return 0;
}
