// The user's signature, the blocked users, the black list and the block-all setting: the
// messenger data keeps them; the blocked users and the signature go to the XMPP client, whose
// answers come back through the wrapper's forwarding.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

using M = MessengerMember;

// The limit is inclusive and counted by GetLength: a text of length 240 passes, one of 241 is
// refused before anything else is checked.
constexpr int kSignatureMaxLength = 240;

// Linear search with the string's own ==. The list edit below calls it once per entry in both
// directions, so its cost grows with the product of the two list lengths.
bool Holds(const std::vector<Jvt::CStringW>& list, const Jvt::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// True means that the client accepted the request (its call returned 0) or that no request was
// needed. The server's verdict comes later, through OnSignatureSet. Too long a text, no client or
// no connection gives false.
bool COrvaMessenger::SetUserSignature(const SignatureInfo_s& signature, int32_t word) {
  if (signature.text.GetLength() > kSignatureMaxLength) {
    JVT_LOG(1) << "[COrvaMessenger::SetUserSignature] exeeds length:" << signature.text;
    return false;
  }
  IOrvaBuddy* me = GetMyself();
  if (me != nullptr && me->GetVCardField8() == signature.text) {
    JVT_LOG(1) << "[COrvaMessenger::SetUserSignature] sig:" << signature.text << " is same.";
    return true;
  }
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  tqn_xmpp::ITQNXmppClient* client = wrapper != nullptr ? wrapper->GetXmppClient() : nullptr;
  // A non-null client implies a non-null wrapper, so the second half may use the wrapper without a
  // test of its own.
  if (client == nullptr || wrapper->IsXmppConnected() == 0) return false;
  Jvt::CStringW requestId;
  return client->SetSignature(signature.text, word, &requestId) == 0;
}

int32_t COrvaMessenger::OnSignatureSet(const Jvt::CStringW& requestId, int32_t result) {
  if (m_pUI != nullptr) m_pUI->Indicate_SignatureSetResult(requestId, result);
  return 0;
}

// ---- blocked users ----

bool COrvaMessenger::GetBlockedUsers(std::vector<Jvt::CStringW>& outList) {
  // Without the messenger data the caller's list stays as it was passed and the result is still
  // true, so start with an empty list.
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) outList = data->GetBlockUserData().GetBlockedList();
  return true;
}

bool COrvaMessenger::IsUserBlocked(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetBlockUserData().IsBlockedUser(jid);
}

// The result is 1 once the data model has taken the users, not once the server has confirmed them.
// Offline nothing is recorded, so the change is not kept for a later connection.
int32_t COrvaMessenger::BlockUser_BlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) {
  if (IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::BlockUser_BlockUsers] xmpp connection no good.";
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool done = data != nullptr && data->BlockUsers_Add(listOfJIDs);
  // Runs the heartbeat's step at once instead of waiting for it. The tick still decides what is
  // sent: a due fetch goes first, and the data model may hold the store back.
  if (done) SyncBlockListTick(Jvt::Time::Now());
  return done ? 1 : 0;
}

int32_t COrvaMessenger::BlockUser_UnBlockUsers(const std::vector<Jvt::CStringW>& listOfJIDs) {
  if (IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::BlockUser_UnBlockUsers] xmpp connection no good.";
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool done = data != nullptr && data->BlockUsers_Remove(listOfJIDs);
  if (done) SyncBlockListTick(Jvt::Time::Now());
  return done ? 1 : 0;
}

// Turns a complete list into the two changes the data model understands. With a and b blocked now
// and a new list of b and c, c is added, a is removed and b is left alone. Order does not matter,
// and an empty new list unblocks everybody.
bool COrvaMessenger::BlockUser_EditBlockedUsersList(const std::vector<Jvt::CStringW>& completeNewList) {
  if (IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::BlockUser_EditBlockedUsersList] xmpp connection no good.";
    return false;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  const std::vector<Jvt::CStringW> current = data->GetBlockUserData().GetBlockedList();
  std::vector<Jvt::CStringW> added;
  std::vector<Jvt::CStringW> removed;
  for (const Jvt::CStringW& jid : completeNewList) {
    if (!Holds(current, jid)) added.push_back(jid);
  }
  for (const Jvt::CStringW& jid : current) {
    if (!Holds(completeNewList, jid)) removed.push_back(jid);
  }
  // The next heartbeat sends them. An empty side is no change (the data model refuses an empty
  // removal list).
  const bool addedOk = added.empty() || data->BlockUsers_Add(added);
  // Worked out in its own statement, so the removals are tried even when adding failed; the result
  // is true only if both sides went well.
  const bool removedOk = removed.empty() || data->BlockUsers_Remove(removed);
  return addedOk && removedOk;
}

// One step of the block list's sync, run by the heartbeat and straight after a block or unblock.
// It sends at most the pending additions and removals and does not clear them itself.
void COrvaMessenger::SyncBlockListTick(Jvt::Time now) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr) return;
  tqn_xmpp::ITQNXmppClient* client = wrapper != nullptr ? wrapper->GetXmppClient() : nullptr;
  const bool connected = client != nullptr && wrapper->IsXmppConnected() != 0;
  COrvaBlockUserData& blocked = data->GetBlockUserData();
  // A due fetch wins over storing and ends the step even when offline, so pending changes wait for
  // a later tick, when no fetch is due any more.
  if (blocked.NeedFetch(now)) {
    if (connected) client->FetchBlockedUsers(&wrapper->serverRequestIds().blockedUsers);
    return;
  }
  if (!data->BlockUsers_ShouldStore(now.ToInternalValue())) return;
  if (connected && !blocked.GetPendingAdded().empty()) {
    client->BlockUsers(blocked.GetPendingAdded(), &wrapper->serverRequestIds().blockedUsers);
  }
  if (connected && !blocked.GetPendingRemoved().empty()) {
    client->UnblockUsers(blocked.GetPendingRemoved(), &wrapper->serverRequestIds().blockedUsers);
  }
}

// ---- black list and block-all ----

bool COrvaMessenger::GetBlackList(std::vector<Jvt::CStringW>& outList) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) outList = data->GetUserData().GetList();
  return true;
}

bool COrvaMessenger::IsBlackListed(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetUserData().Contains(jid);
}

// Any nonzero flag adds and zero removes. The data model takes lists, hence the list of one. An
// empty JID is refused here, in keeping with IsBlackListed, which never finds one.
int32_t COrvaMessenger::SetBlackListed(const Jvt::CStringW& jid, int32_t addFlag) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (jid.IsEmpty() || data == nullptr) return 0;
  const bool done = addFlag != 0 ? data->AddToBlackList({jid}) : data->RemoveFromBlackList({jid});
  return done ? 1 : 0;
}

// The pointer is only read. Types 1, 4 and 5 are stored with both flags at 0, type 2 with both at
// 1; any other value, 3 for instance, stores nothing and returns 0.
int32_t COrvaMessenger::BlockAll_Set(int32_t* blockAllType) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (blockAllType == nullptr || data == nullptr) return 0;
  switch (*blockAllType) {
    case 1:
    case 4:
    case 5: return data->BlockAll_Set(*blockAllType, 0, 0) ? 1 : 0;
    case 2: return data->BlockAll_Set(2, 1, 1) ? 1 : 0;
    default: return 0;
  }
}

int32_t COrvaMessenger::BlockAll_Get(int32_t& outType) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  int32_t type = 0, blockAll = 0, night = 0, hourStart = 0, hourEnd = 0;
  const bool read = data->BlockAll_Get(type, blockAll, night, hourStart, hourEnd);
  // Types 4 and 5 must be recognised first: they are stored with both flags at 0, just like type
  // 1, so testing the flags first would report them as 1.
  if (type == 4 || type == 5) {
    outType = type;
  } else if (blockAll != 0 && night != 0) {
    outType = 2;
  } else if (blockAll == 0 && night == 0) {
    outType = 1;
  } else {
    // Only one of the two flags is set, a mix BlockAll_Set above does not write; the stored type
    // is passed on as it is.
    outType = type;
  }
  JVT_LOG(1) << "[COrvaMessenger::BlockAll_Get] config._type:" << outType;
  // The out value is written even when the read failed, so callers must look at the result before
  // using it.
  return read ? 1 : 0;
}

int32_t COrvaMessenger::OnBlackListFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfJIDs) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->BlackList_NotifyFetch(result, listOfJIDs);
  return 0;
}

int32_t COrvaMessenger::OnBlackListStored(int32_t result) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  CRidiDeveData& user = data->GetUserData();
  if (result != 0) {
    // Stored again later, whatever the state was.
    user.SetSyncState(SyncState_Dirty);
    return 0;
  }
  bool changed = false;
  user.NotifyStoreSuccess(changed);
  // Written to the database only when the success really changed the state and a database is
  // there. The failure path above returns before this and leaves the saving to others.
  if (changed && data->GetMsgDB() != nullptr) data->GetMsgDB()->SaveSyncState(kSyncKind_BlackList, user.GetSyncState());
  return 0;
}

int32_t COrvaMessenger::OnBlockAllFetched(int32_t result, int32_t* blockAllAction) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    // A missing action is handed on as 0, so a fetch result without one still reaches the data
    // model.
    data->BlockAll_NotifyFetch(result, blockAllAction != nullptr ? *blockAllAction : 0);
  }
  return 0;
}

int32_t COrvaMessenger::OnBlockAllStored(int32_t result) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  CRidiDeveData& user = data->GetUserData();
  bool changed = false;
  // Success and failure take the same call here, unlike the black list above: the flag is true for
  // any nonzero result, and the state is saved only if the call reports a change.
  user.BlockAll_NotifyStore(result != 0, changed);
  if (changed && data->GetMsgDB() != nullptr) data->GetMsgDB()->SaveSyncState(kSyncKind_BlockAll, user.GetBlockAllState());
  return 0;
}

}  // namespace ns_orva_messager
