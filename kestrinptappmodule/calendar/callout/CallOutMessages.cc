/*
 * Turns the call-out messages into wire bytes and back. A sender calls EncodeToBlock, which sizes
 * a block through the virtual GetEncodedLength and fills it through the virtual Encode; a receiver
 * can read the type with PeekType before it picks the class whose Decode consumes the block. The
 * derived methods run the base method for the header first and then handle their body fields.
 * GetEncodedLength, Encode and Decode of a class must agree on the fields, and the last two on
 * their order too, since nothing on the wire names a field.
 */
#include "kestrinptappmodule/calendar/callout/CallOutMessages.h"

#include "tp/pdu.h"
#include "util/msg_db.h"

namespace {
// Fifteen bits: the top bit of the first byte marks the two-byte form, so it cannot carry part of
// the type.
constexpr uint32_t kMaxType = 32767;
}  // namespace

CallPDUBase::CallPDUBase(uint32_t type) : m_type(type > kMaxType ? kMaxType : type) {}

uint32_t CallPDUBase::GetEncodedLength(bool noHeader) const { return noHeader ? 0 : HeaderLength(m_type); }

int CallPDUBase::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  if (!noHeader) {
    // Type 300 (0x012C) goes out as 0x81 0x2C; 127 still fits the one-byte form. The limit must
    // match HeaderLength, or the computed length is off by one.
    if (m_type > 127) {
      writer.write_u8(static_cast<uint8_t>(0x80 | (m_type >> 8)));
      writer.write_u8(static_cast<uint8_t>(m_type & 0xFF));
    } else {
      writer.write_u8(static_cast<uint8_t>(m_type));
    }
    writer.write_u8(m_version);
  }
  return Status(writer.status());
}

int CallPDUBase::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  if (!noHeader) {
    uint8_t first = 0;
    reader.read_u8(first);
    // Returning before m_type is assigned keeps the constructed type when the header is cut short.
    if (reader.status() != 0) return callout::kBadData;
    uint32_t type = first;
    if (first & 0x80) {
      uint8_t second = 0;
      reader.read_u8(second);
      if (reader.status() != 0) return callout::kBadData;
      // The mask drops the marker bit after the shift: 0x81 0x2C gives 0x0100 | 0x2C = 300.
      type = ((static_cast<uint32_t>(first) << 8) & 0x7FFF) | second;
    }
    // The type read replaces the constructed one without a comparison, and the version below is
    // likewise only stored.
    m_type = type;
    reader.read_u8(m_version);
  }
  return Status(reader.status());
}

tqn::msg_db_t* CallPDUBase::EncodeToBlock() const {
  const uint32_t length = GetEncodedLength(false);
  tqn::msg_db_t* block = tqn::msg_db_t::new_instance(length);
  if (block == nullptr) return nullptr;
  tqn::msg_db_writer_t writer(block);
  if (Encode(writer, false) != callout::kOk) {
    // On failure the block is released here; on success the caller receives it and has to release
    // it.
    block->release();
    return nullptr;
  }
  return block;
}

int CallPDUBase::PeekType(const tqn::msg_db_t* block, uint32_t* type) {
  if (block == nullptr || type == nullptr) return 2;
  uint8_t first = 0;
  int r = block->peek(&first, 1, 0);
  if (r != 0) return r;
  if ((first & 0x80) == 0) {
    *type = first;
    return 0;
  }
  uint8_t second = 0;
  // Offset 1 is the second type byte. The output is written only on success, so a block cut here
  // leaves it untouched.
  r = block->peek(&second, 1, 1);
  if (r != 0) return r;
  *type = ((static_cast<uint32_t>(first) << 8) & 0x7FFF) | second;
  return 0;
}

// ---- the six messages ----

uint32_t CallClientRegister::GetEncodedLength(bool noHeader) const {
  return CallPDUBase::GetEncodedLength(noHeader) + TextLength(m_token);
}
int CallClientRegister::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  // The header's result is not checked here: a failure stays in the cursor's status, which the
  // final Status call reports. The other messages do the same.
  CallPDUBase::Encode(writer, noHeader);
  writer.write_string(m_token);
  return Status(writer.status());
}
int CallClientRegister::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  reader.read_string(m_token);
  return Status(reader.status());
}

uint32_t CallClientRegisterRes::GetEncodedLength(bool noHeader) const {
  return CallPDUBase::GetEncodedLength(noHeader) + 4;
}
int CallClientRegisterRes::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  CallPDUBase::Encode(writer, noHeader);
  writer.write_u32(m_result);
  return Status(writer.status());
}
int CallClientRegisterRes::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  reader.read_u32(m_result);
  return Status(reader.status());
}

uint32_t CallMakeCall::GetEncodedLength(bool noHeader) const {
  // The leading fours are the sequence number and the call type, the last one the encryption
  // setting. With five empty texts the message takes 2 + 8 + 5 * 4 + 4 = 34 bytes.
  return CallPDUBase::GetEncodedLength(noHeader) + 4 + 4 + TextLength(m_info.m_alias) +
         TextLength(m_info.m_remote_party) + TextLength(m_info.m_e164) +
         TextLength(m_info.m_meeting_number) + TextLength(m_info.m_password) + 4;
}
int CallMakeCall::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  CallPDUBase::Encode(writer, noHeader);
  writer.write_u32(m_call_seq)
      .write_u32(static_cast<uint32_t>(m_info.m_call_type))
      .write_string(m_info.m_alias)
      .write_string(m_info.m_remote_party)
      .write_string(m_info.m_e164)
      .write_string(m_info.m_meeting_number)
      .write_string(m_info.m_password)
      .write_u32(static_cast<uint32_t>(m_info.m_encrypt));
  return Status(writer.status());
}
int CallMakeCall::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  // The locals start from the current fields, so a body that ends early writes the old values
  // back, such as 2 for an untouched encryption setting.
  uint32_t type = static_cast<uint32_t>(m_info.m_call_type);
  uint32_t encrypt = static_cast<uint32_t>(m_info.m_encrypt);
  reader.read_u32(m_call_seq)
      .read_u32(type)
      .read_string(m_info.m_alias)
      .read_string(m_info.m_remote_party)
      .read_string(m_info.m_e164)
      .read_string(m_info.m_meeting_number)
      .read_string(m_info.m_password)
      .read_u32(encrypt);
  m_info.m_call_type = static_cast<int32_t>(type);
  m_info.m_encrypt = static_cast<int32_t>(encrypt);
  return Status(reader.status());
}

uint32_t CallMakeCallResult::GetEncodedLength(bool noHeader) const {
  return CallPDUBase::GetEncodedLength(noHeader) + 8;
}
int CallMakeCallResult::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  CallPDUBase::Encode(writer, noHeader);
  writer.write_u32(m_call_seq).write_u32(m_status);
  return Status(writer.status());
}
int CallMakeCallResult::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  reader.read_u32(m_call_seq).read_u32(m_status);
  return Status(reader.status());
}

uint32_t CallCancelCall::GetEncodedLength(bool noHeader) const {
  return CallPDUBase::GetEncodedLength(noHeader) + 4;
}
int CallCancelCall::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  CallPDUBase::Encode(writer, noHeader);
  writer.write_u32(m_call_seq);
  return Status(writer.status());
}
int CallCancelCall::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  reader.read_u32(m_call_seq);
  return Status(reader.status());
}

uint32_t CallClientInfoUpdate::GetEncodedLength(bool noHeader) const {
  // The 8 covers the sequence number and node id; for the name "Lab room" the total is 2 + 8 + 4 +
  // 8 = 22 bytes.
  return CallPDUBase::GetEncodedLength(noHeader) + 8 + TextLength(m_info.user_name);
}
int CallClientInfoUpdate::Encode(tqn::msg_db_writer_t& writer, bool noHeader) const {
  CallPDUBase::Encode(writer, noHeader);
  writer.write_u32(m_call_seq).write_u32(m_info.node_id).write_string(m_info.user_name);
  return Status(writer.status());
}
int CallClientInfoUpdate::Decode(tqn::msg_db_reader_t& reader, bool noHeader) {
  CallPDUBase::Decode(reader, noHeader);
  // The name comes last, so a body cut inside it returns 999 with the sequence number and node id
  // already set.
  reader.read_u32(m_call_seq).read_u32(m_info.node_id).read_string(m_info.user_name);
  return Status(reader.status());
}
