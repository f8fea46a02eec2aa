// The messages between the room's call-out client and a call-out server, and the call record
// they carry. Each message is one PDU in one data block (the transport keeps message
// boundaries, so there is no length prefix): a header of the type code (one byte up to 127,
// else two bytes, the first with its top bit set) and a version byte, then the body. Integers
// are 32-bit big-endian; a text is its 32-bit byte count and its UTF-8 bytes.
//
// Decoding never throws: it stops at the first missing byte, the fields not reached keep their
// constructed values, and the result is 999.
#pragma once

#include <cstdint>
#include <string>

#include "tp/qos_pdu.h"
#include "util/thread/ref_count.h"

namespace tqn {
class msg_db_t;
class msg_db_writer_t;
class msg_db_reader_t;
}  // namespace tqn

// One room-system call as the meeting manager builds it and the call-out client carries it.
struct CallInfo {
  int32_t m_call_type = 0;  // 0, 1 or 2
  std::string m_alias;          // display name of the device
  std::string m_remote_party;   // dial address; ";name=", ";rc=" and ";UserToken=" parts
  std::string m_e164;
  std::string m_meeting_number;  // decimal
  std::string m_password;
  int32_t m_encrypt = 2;  // 0, 1 or 2
  // The meeting's user identity token: not a field of the wire, the client appends it to the
  // remote party.
  std::string m_user_identify_token;
};

// Called-party information of a CallClientInfoUpdate, as the client hands it to its owner.
struct CallClientInfo {
  uint32_t node_id = 0;
  std::string user_name;
};

namespace callout {
constexpr uint32_t kTypeRegister = 6;
constexpr uint32_t kTypeRegisterRes = 2;
constexpr uint32_t kTypeMakeCall = 3;
constexpr uint32_t kTypeCancelCall = 4;
constexpr uint32_t kTypeMakeCallResult = 5;
constexpr uint32_t kTypeClientInfoUpdate = 8;
constexpr uint8_t kVersion = 1;
constexpr int kOk = 0;
constexpr int kBadData = 999;
}  // namespace callout

// The message base: the header, the interface query of a PDU and an embedded atomic count that
// starts at 0. Messages are values of the routine that builds or reads them.
class CallPDUBase : public tqn::pdu_base_t, public tqn::ref_count_t<tqn::null_lock> {
 public:
  // A type above 32767 is kept as 32767.
  explicit CallPDUBase(uint32_t type);
  ~CallPDUBase() override = default;
  CallPDUBase(const CallPDUBase&) = delete;
  CallPDUBase& operator=(const CallPDUBase&) = delete;

  // The main and the PDU interface answer the message, anything else null.
  void* query_it(uint32_t iid, int version) override { return tqn::pdu_base_t::query_it(iid, version); }

  // The byte count of the message (without the header when noHeader is set).
  virtual uint32_t GetEncodedLength(bool noHeader) const;
  // Header (unless noHeader) and body: 0, or 999 when the writer failed.
  virtual int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const;
  // Header (unless noHeader) and body: 0, or 999 when the reader failed.
  virtual int Decode(tqn::msg_db_reader_t& reader, bool noHeader);

  uint32_t type() const { return m_type; }
  uint8_t version() const { return m_version; }

  // A new block of exactly the message's length holding it; null when it could not be made.
  tqn::msg_db_t* EncodeToBlock() const;

  // The type code at the start of a block, which stays unread: 0; 2 without a block or output;
  // the block's own code when a byte is missing.
  static int PeekType(const tqn::msg_db_t* block, uint32_t* type);
  // The header's byte count for a type: the type code's one or two bytes and the version byte.
  static uint32_t HeaderLength(uint32_t type) { return (type > 127 ? 2 : 1) + 1; }

 protected:
  // 0, or 999 when the cursor's status is set.
  static int Status(int cursorStatus) { return cursorStatus == 0 ? callout::kOk : callout::kBadData; }
  static uint32_t TextLength(const std::string& s) { return 4 + static_cast<uint32_t>(s.size()); }

 private:
  uint32_t m_type;
  uint8_t m_version = callout::kVersion;
};

class CallClientRegister final : public CallPDUBase {
 public:
  CallClientRegister() : CallPDUBase(callout::kTypeRegister) {}
  explicit CallClientRegister(std::string token) : CallClientRegister() { m_token = std::move(token); }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  std::string m_token;
};

class CallClientRegisterRes final : public CallPDUBase {
 public:
  CallClientRegisterRes() : CallPDUBase(callout::kTypeRegisterRes) {}
  explicit CallClientRegisterRes(uint32_t result) : CallClientRegisterRes() { m_result = result; }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  uint32_t m_result = 0;
};

class CallMakeCall final : public CallPDUBase {
 public:
  CallMakeCall() : CallPDUBase(callout::kTypeMakeCall) {}
  CallMakeCall(uint32_t sequence, CallInfo info) : CallMakeCall() {
    m_call_seq = sequence;
    m_info = std::move(info);
  }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  uint32_t m_call_seq = 0;
  CallInfo m_info;
};

class CallMakeCallResult final : public CallPDUBase {
 public:
  CallMakeCallResult() : CallPDUBase(callout::kTypeMakeCallResult) {}
  CallMakeCallResult(uint32_t sequence, uint32_t status) : CallMakeCallResult() {
    m_call_seq = sequence;
    m_status = status;
  }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  uint32_t m_call_seq = 0;
  uint32_t m_status = 0;
};

class CallCancelCall final : public CallPDUBase {
 public:
  CallCancelCall() : CallPDUBase(callout::kTypeCancelCall) {}
  explicit CallCancelCall(uint32_t sequence) : CallCancelCall() { m_call_seq = sequence; }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  uint32_t m_call_seq = 0;
};

class CallClientInfoUpdate final : public CallPDUBase {
 public:
  CallClientInfoUpdate() : CallPDUBase(callout::kTypeClientInfoUpdate) {}
  CallClientInfoUpdate(uint32_t sequence, CallClientInfo info) : CallClientInfoUpdate() {
    m_call_seq = sequence;
    m_info = std::move(info);
  }
  uint32_t GetEncodedLength(bool noHeader) const override;
  int Encode(tqn::msg_db_writer_t& writer, bool noHeader) const override;
  int Decode(tqn::msg_db_reader_t& reader, bool noHeader) override;
  uint32_t m_call_seq = 0;
  CallClientInfo m_info;
};
