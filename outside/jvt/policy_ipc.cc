/*
 * Carries user policy values between two processes. Outgoing values are read from the policy
 * store, wrapped as entries and handed to SendPolicyIPCMessage; incoming messages are parsed and
 * written back to the store entry by entry. Both message types share one payload, so WriteFields
 * and ReadFields must stay in step field by field. Parsing is all or nothing, while storing
 * carries on past an entry that fails.
 */
#include "outside/jvt/policy_ipc.h"

#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"

namespace Jvt {
namespace Archive {

void CPolicyEntriesMessage::WriteFields(CJvtArchiveObjHelper& ar) const {
  ar.WriteUInt32(static_cast<uint32_t>(entries_.size()));
  for (const PolicyValueEntry& e : entries_) {
    ar.WriteInt32(e.id);
    ar.WriteUInt32(e.kind);
    ar.WriteString(e.value);
  }
}

namespace {

// A value read as its kind says: a boolean is "0" or "1", an int32 a decimal number.
bool value_fits(const PolicyValueEntry& e) {
  switch (e.kind) {
    case kPolicyKindBoolean: return e.value.str() == L"0" || e.value.str() == L"1";
    case kPolicyKindInt32: {
      int n = 0;
      // The number must read back as the same text, so "42" and "-7" fit while "007" and "+5" do
      // not.
      return StringToInt(std::wstring_view(e.value.str()), &n) && std::to_wstring(n) == e.value.str();
    }
    case kPolicyKindText: return true;
    default: return false;
  }
}

}  // namespace

bool CPolicyEntriesMessage::ReadFields(CJvtArchiveObjHelper& ar) {
  entries_.clear();
  uint32_t count = 0;
  // The count comes from the sender, so it is bounded before the loop relies on it.
  if (!ar.ReadUInt32(&count) || count > kMaxPolicyEntries) return false;
  std::vector<PolicyValueEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    PolicyValueEntry e;
    if (!ar.ReadInt32(&e.id) || !ar.ReadUInt32(&e.kind) || !ar.ReadString(&e.value) || !value_fits(e))
      return false;
    entries.push_back(std::move(e));
  }
  // The entries are gathered in a local list and moved in only here, so a failure halfway leaves
  // the message empty rather than half filled.
  entries_ = std::move(entries);
  return true;
}

}  // namespace Archive

namespace {

// The stored text of a user value, typed by its look (the store keeps texts).
PolicyValueEntry entry_of(int id, const CStringW& value) {
  PolicyValueEntry e;
  e.id = id;
  e.value = value;
  // Even a value such as "1" goes out as text, and value_fits accepts text of whatever content on
  // the receiving side.
  e.kind = kPolicyKindText;
  return e;
}

template <typename Msg>
bool store_entries(const JvtMQ_Msg* msg, const char* where) {
  Msg m;
  if (!m.ParseMsg(msg)) {
    JVT_LOG(3) << "[IPolicySettingIPCAdaptor::" << where << "] failed to parse the message";
    return false;
  }
  for (const PolicyValueEntry& e : m.Get_Entries()) {
    // notify 0: the update observers hear of it, the setting observers (which would send it
    // back) do not. A forced value wins over the user value as always.
    if (!UpdateUserSettingAsText(e.id, e.value, 0))
      JVT_LOG(2) << "[IPolicySettingIPCAdaptor::" << where << "] cannot store policy " << e.id;
  }
  // True means that the message parsed; an entry the store refused is only logged.
  return true;
}

}  // namespace

void IPolicySettingIPCAdaptor::OnUserManualPolicyUpdated(int policy_id) {
  CStringW value;
  if (!QueryUserPolicySetting(policy_id, &value)) return;
  Archive::CKVMBMessage_PolicyUpdated m;
  m.Set_Entries({entry_of(policy_id, value)});
  JvtMQ_Msg* msg = m.FlatternToMsg();
  if (msg == nullptr || SendPolicyIPCMessage(msg) == 0)
    JVT_LOG(2) << "[IPolicySettingIPCAdaptor::OnUserManualPolicyUpdated] not sent, policy " << policy_id;
}

bool IPolicySettingIPCAdaptor::InitRemoteUserPolicySettings() {
  std::vector<std::pair<int, CStringW>> all;
  ListUserPolicySettings(&all);
  std::vector<PolicyValueEntry> entries;
  for (const auto& [id, value] : all) {
    // ReadFields refuses a message with more entries than this as a whole, so the list is cut at
    // the limit. With no user values a message with count 0 is still sent.
    if (entries.size() == kMaxPolicyEntries) break;
    entries.push_back(entry_of(id, value));
  }
  Archive::CKVMBMessage_InitUserPolicySettings m;
  m.Set_Entries(entries);
  JvtMQ_Msg* msg = m.FlatternToMsg();
  return msg != nullptr && SendPolicyIPCMessage(msg) != 0;
}

bool IPolicySettingIPCAdaptor::HandlePolicyUpdatedMessage(const JvtMQ_Msg* msg) {
  return store_entries<Archive::CKVMBMessage_PolicyUpdated>(msg, "HandlePolicyUpdatedMessage");
}

bool IPolicySettingIPCAdaptor::HandleInitUserPolicySettingsMessage(const JvtMQ_Msg* msg) {
  return store_entries<Archive::CKVMBMessage_InitUserPolicySettings>(msg, "HandleInitUserPolicySettingsMessage");
}

}  // namespace Jvt
