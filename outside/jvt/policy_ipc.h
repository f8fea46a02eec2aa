// Policy settings between the module and a meeting process: a user value changed on one side
// goes to the other over the channel (30010, one policy; 30011, every user value at start),
// where it is written into the policy store as a user value without notify, so that side's
// policy update observers hear of the changed ids but no policy-setting observer does and
// nothing echoes back. A forced (administrator) value is never changed by this.
//
// Payload of 30010 and 30011 (archive form): a u32 count, then per entry an i32 policy id, a
// u32 kind (kPolicyKind*) and the value as a wide text.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_queue.h"

namespace Jvt {

constexpr uint32_t kPolicyKindBoolean = 0;  // "1" or "0"
constexpr uint32_t kPolicyKindInt32 = 1;    // decimal
constexpr uint32_t kPolicyKindText = 2;     // the stored text as it is
// At most this many entries in one message.
constexpr uint32_t kMaxPolicyEntries = 4096;

struct PolicyValueEntry {
  int32_t id = 0;
  uint32_t kind = kPolicyKindText;
  CStringW value;
  bool operator==(const PolicyValueEntry&) const = default;
};

namespace Archive {

// The entries of a policy message; ReadFields fails on a count past the payload, an unknown
// kind or a value that does not fit its kind.
class CPolicyEntriesMessage : public IJvtArchiveObj {
 public:
  void WriteFields(CJvtArchiveObjHelper& ar) const override;
  bool ReadFields(CJvtArchiveObjHelper& ar) override;
  const std::vector<PolicyValueEntry>& Get_Entries() const { return entries_; }
  void Set_Entries(const std::vector<PolicyValueEntry>& v) { entries_ = v; }
  JvtMQ_Msg* FlatternToMsg(int64_t type_id = -1) const { return Archive::FlatternToMsg(*this, type_id); }
  int ParseMsg(const JvtMQ_Msg* msg) { return ParseMsgInto(msg, *this); }

 private:
  std::vector<PolicyValueEntry> entries_;
};

class CKVMBMessage_PolicyUpdated : public CPolicyEntriesMessage {
 public:
  static constexpr uint32_t kClassID = 30010;
  static constexpr const char* kArchiveName = "CKVMBMessage_PolicyUpdated";
  uint32_t GetClassID() const override { return kClassID; }
  const char* GetArchiveName() const { return kArchiveName; }
};

class CKVMBMessage_InitUserPolicySettings : public CPolicyEntriesMessage {
 public:
  static constexpr uint32_t kClassID = 30011;
  static constexpr const char* kArchiveName = "CKVMBMessage_InitUserPolicySettings";
  uint32_t GetClassID() const override { return kClassID; }
  const char* GetArchiveName() const { return kArchiveName; }
};

}  // namespace Archive

class IPolicySettingIPCAdaptor {
 public:
  // 0: a policy-setting notification for the policy id: sends 30010 with its user value
  // (nothing when the id has none).
  virtual void OnUserManualPolicyUpdated(int policy_id);
  // 1
  virtual ~IPolicySettingIPCAdaptor() = default;
  // 2: hands a message to the channel (taking it); non-zero when queued.
  virtual int SendPolicyIPCMessage(JvtMQ_Msg* msg) = 0;

  // Sends 30011 with every user value; false when sending failed.
  bool InitRemoteUserPolicySettings();
  // Write received values into the store (notify 0); false when the message does not parse
  // (nothing is written then).
  bool HandlePolicyUpdatedMessage(const JvtMQ_Msg* msg);
  bool HandleInitUserPolicySettingsMessage(const JvtMQ_Msg* msg);
};

}  // namespace Jvt
