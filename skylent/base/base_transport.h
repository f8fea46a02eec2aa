// What a transport reports to its upper layer (a server): the connection's arrival, send room,
// its end and each framed request or run of stream bytes. Transports hold their upper layer
// with a reference; the upper layer keeps the transport in its connection table.
#pragma once

#include <cstdint>

#include "util/thread/ref_count.h"

namespace tqn {

class transport_t;

class base_transport_t : public ref_count_it {
 public:
  // An accepted connection (result 0) or a listen or accept failure (transport null).
  virtual void on_connect(int32_t result, transport_t* transport) = 0;
  virtual void on_send(int32_t result, transport_t* transport) = 0;
  virtual void on_close(int32_t reason, transport_t* transport) = 0;
  // A request body (its header fields are in the transport's header map, option 0) or stream
  // bytes. The data pointer is never null; it is valid for the call only.
  virtual int32_t on_data_indicate(const char* data, int32_t length, transport_t* transport) = 0;

 protected:
  ~base_transport_t() override = default;
};

}  // namespace tqn
