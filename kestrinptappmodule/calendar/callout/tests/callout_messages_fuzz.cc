// Random blocks decoded as each call-out message: decoding reports 0 or 999, never more.
#include <cstddef>
#include <cstdint>

#include "kestrinptappmodule/calendar/callout/CallOutMessages.h"
#include "tp/pdu.h"
#include "util/msg_db.h"

namespace {

template <class M>
void DecodeAs(const uint8_t* data, size_t size) {
  tqn::msg_db_t* block = tqn::msg_db_t::new_instance(static_cast<uint32_t>(size));
  if (block == nullptr) return;
  uint32_t written = 0;
  if (size > 0) block->_write(data, static_cast<uint32_t>(size), &written);
  uint32_t type = 0;
  (void)CallPDUBase::PeekType(block, &type);
  M m;
  tqn::msg_db_reader_t reader(block);
  const int r = m.Decode(reader, false);
  if (r != 0 && r != 999) __builtin_trap();
  block->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  DecodeAs<CallClientRegister>(data, size);
  DecodeAs<CallClientRegisterRes>(data, size);
  DecodeAs<CallMakeCall>(data, size);
  DecodeAs<CallMakeCallResult>(data, size);
  DecodeAs<CallCancelCall>(data, size);
  DecodeAs<CallClientInfoUpdate>(data, size);
  return 0;
}
