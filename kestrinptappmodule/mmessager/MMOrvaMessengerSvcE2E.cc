// The messenger's end-to-end receive hooks: decrypting received messages with the E2E context,
// the two queues of messages that wait for their key (by key, and in the order they came), the
// key-arrival callbacks and the heartbeat's expiry of waiting decryptions. Logs carry ids,
// codes and counts, never a decrypted text.
#include <iterator>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

using M = MessengerMember;

// Named (not anonymous): the unity batches join this file with others that have steps of the
// same names.
namespace e2e_hooks {

// These are results of calls, not message states. Queuing a message also returns 0, so a 0 from
// E2E_DecodeReceivedMessage does not by itself mean the text is readable; the wait output tells
// the two apart.
constexpr int32_t kDecodeDone = 0;
constexpr int32_t kMessageNotFound = 3;
constexpr int32_t kInvalid = 5;
constexpr int32_t kWaitingForKey = 37;
// The age at which E2Ev2_SweepDecodingQueue gives up on a waiting message.
constexpr int64_t kDecodingWaitSeconds = 7;

// Message states, a different set of numbers from the results above. A message waiting for its key
// normally stays in state 3; the sweep moves only states 3 and 13 to 11, and a failed key answer
// leaves 7 and 8 as they are.
constexpr int32_t kStateDecoding = 3;
constexpr int32_t kStateDecrypted = 7;
constexpr int32_t kStateUndecryptable = 8;
constexpr int32_t kStateKeyFetchFailed = 11;
constexpr int32_t kStateNoReceiver = 13;

// The encrypted part's protocol: body kind 0 is version 1, 1 version 2; the version-2 part kind
// is 20 for a text and 23 for a file (0 none).
int32_t E2EVersionOf(const COrvaMessage& m) { return m.m_e2ePayload.bodyKind; }
int32_t V2PartKindOf(const COrvaMessage& m) { return m.m_e2ePayload.partB.kind; }
// Either mark is enough: body kind 0 with part kind 20 is still version 2.
bool IsVersion2(const COrvaMessage& m) { return E2EVersionOf(m) == 1 || V2PartKindOf(m) != 0; }
// Needs both values to be 0, so this is not simply the opposite of IsVersion2. Body kind 2 with
// part kind 0 is neither version; KeyOf then gives an empty key and the message cannot be queued.
bool IsVersion1(const COrvaMessage& m) { return E2EVersionOf(m) == 0 && V2PartKindOf(m) == 0; }

// The version-2 key: the key text of the key record, or the file key of a file message, which
// carries no key record (the chat session finds a message's waiting key the same way).
Jvt::CStringW V2KeyIdOf(const COrvaMessage& m) { return m.E2Ev2KeyId(); }

// The version-1 key is named by its thread (the conversation of the encrypted part), as the E2E
// context reports an arrived key: (thread, key owner).
Jvt::CStringW V1KeyIdOf(const COrvaMessage& m) {
  // The thread of the encrypted part is preferred. Without one, the older part's cipherText field
  // serves as the key name, except for a version-2 message, which gets an empty name and so
  // matches no version-1 entry.
  const Jvt::CStringW thread = m.m_e2ePayload.GetKind0Text();
  if (!thread.IsEmpty()) return thread;
  return m.IsE2EV2Message() ? Jvt::CStringW() : m.m_e2ePart.cipherText;
}
// The key owner a version-1 key arrives for.
const Jvt::CStringA& V1ThreadIdOf(const COrvaMessage& m) { return m.m_e2ePart.v1Text3; }

// Declared ahead because the definition further down uses the qualified name, and that needs an
// earlier declaration inside the namespace.
int32_t DecodeWithContext(IMessengerE2EContextOps* ops, COrvaMessage* message, Jvt::CStringW& extra,
                          Jvt::CStringW& body);

// The key a queued message waits under.
Jvt::CStringW KeyOf(const COrvaMessage& m) {
  if (IsVersion2(m)) return V2KeyIdOf(m);
  if (IsVersion1(m)) return V1KeyIdOf(m);
  return {};
}

}  // namespace e2e_hooks

namespace h = e2e_hooks;

// A context set in m_e2eContextOps takes precedence over the messenger's own. The result can be
// null, so the callers check it before use.
IMessengerE2EContextOps* COrvaMessenger::E2EContextOps() const {
  if (m_e2eContextOps != nullptr) return m_e2eContextOps;
  return member_as<CMSGE2EContext>(M::E2EContext);
}

// Tries one stored message again on demand. It returns 0 when the message is readable or was
// handled without a wait, 37 when it now waits for a key, 3 when it is not found, and otherwise
// the failure code.
int32_t COrvaMessenger::E2E_TryDecodeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  JVT_LOG(1) << "[COrvaMessenger::E2E_TryDecodeMessage] SessionID:" << sessionId << " msgID:" << messageId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindSessionMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::E2E_TryDecodeMessage] Cannot find message with sessionID:" << sessionId
               << " msgID:" << messageId;
    return h::kMessageNotFound;
  }
  if (!message->E2Ev2_PrepareToTryDecode()) {
    const int32_t state = message->GetMessageState();
    JVT_LOG(1) << "[COrvaMessenger::E2E_TryDecodeMessage] Prepare to decode for message failed with sessionID:"
               << sessionId << " msgID:" << messageId << " State:" << state;
    // A refused preparation is no error if the message is already decrypted; any other state gives
    // 5.
    return state == h::kStateDecrypted ? h::kDecodeDone : h::kInvalid;
  }
  // Set before the attempt because success and failure write their own state over it. If the
  // message has to wait, it stays at 3, which is a state the sweep can expire.
  message->SetMessageState(h::kStateDecoding);
  // Must start at 0, since E2E_DecodeReceivedMessage writes it on some of its paths only.
  int32_t needWait = 0;
  const int32_t result = E2E_DecodeReceivedMessage(message, needWait);
  JVT_LOG(1) << "[COrvaMessenger::E2E_TryDecodeMessage] After called E2E_HandleMessageReceived, return:" << result
             << " need wait:" << needWait << " GUID:" << messageId;
  // Queuing returns 0, so 0 with a wait becomes 37 here. A failure keeps its own code: an empty
  // key gives 5 even when a wait was noted.
  return result == h::kDecodeDone && needWait != 0 ? h::kWaitingForKey : result;
}

// Decrypts the encrypted part with the context: the text is the plain file part of a version-2
// file message and the plain body of any other.
int32_t e2e_hooks::DecodeWithContext(IMessengerE2EContextOps* ops, COrvaMessage* message, Jvt::CStringW& extra,
                                 Jvt::CStringW& body) {
  // The text goes to a local first, so that after a failure both outputs are left as they were;
  // E2E_ProcessPendingMessage relies on an empty extra to mean that there is no file part to
  // store.
  Jvt::CStringW text;
  const int32_t result = ops->DecodeMessage(text, message, message->GetSessionID(), message->m_e2ePayload);
  if (result == h::kDecodeDone) (h::V2PartKindOf(*message) == 23 ? extra : body) = std::move(text);
  return result;
}

// Runs from the cheapest answer to the dearest: nothing encrypted, a local decode for version 2,
// an existing wait for the same key, the context, and last the queue with a key request. Apart
// from the local attempt, state changes go through E2E_MessageDecode_Success and
// E2E_MarkDecodeFailed.
int32_t COrvaMessenger::E2E_DecodeReceivedMessage(IOrvaMessage* message, int32_t& outNeedWait) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  IMessengerE2EContextOps* ops = E2EContextOps();
  if (own == nullptr || m_pUtil == nullptr || ops == nullptr) return h::kInvalid;
  // A message whose payload is none of these types has nothing to decrypt, so it counts as done
  // and its state is not touched here.
  if (!own->m_e2ePayload.IsType5Or20Or23()) return h::kDecodeDone;
  if (h::IsVersion2(*own)) {
    if (E2Ev2_TryDecodeMessageLocalOnly(own) != 0) {
      outNeedWait = 0;
      return h::kDecodeDone;
    }
    // Messages of this key wait already: their key fetch serves this one too.
    if (E2Ev2_HasPendingE2EMessagesForKey(h::V2KeyIdOf(*own))) {
      // The message joins the queue without going to the context, so no second fetch starts for a
      // key that is already awaited.
      outNeedWait = 1;
      return E2E_EnqueNoKeyMessage(own);
    }
  }
  Jvt::CStringW extra, body;
  int32_t result = h::DecodeWithContext(ops, own, extra, body);
  if (result == h::kDecodeDone) {
    E2E_MessageDecode_Success(own, extra, body);
    return h::kDecodeDone;
  }
  // Only 37 can still turn out well later; any other code is final, so the message is marked and
  // never queued.
  if (result != h::kWaitingForKey) {
    E2E_MarkDecodeFailed(own);
    return result;
  }
  // Queued before the key is requested below, so that an answer finds the entry.
  result = E2E_EnqueNoKeyMessage(own);
  if (h::V2PartKindOf(*own) != 0) outNeedWait = 1;
  // In another state of mine the message waits until my certificate is registered
  // (E2E_RequestKeysForPendingMessages asks then).
  if (h::IsVersion1(*own) && ops->GetMyState() == MyE2EState_Ready) {
    if (ops->RequestKeyForMessage(own) != 0) {
      outNeedWait = 1;
    } else {
      // The queue entry is not taken out here. If the sweep reaches it, it drops the records and
      // leaves state 8 alone, because it rewrites only states 3 and 13.
      E2E_MarkDecodeFailed(own);
    }
  }
  return result;
}

// Puts the decrypted text where it belongs but saves nothing and tells nobody;
// E2E_ProcessPendingMessage does both after calling it. A message with a file takes its details
// from extra and keeps its body, while one without a file gets the body.
void COrvaMessenger::E2E_MessageDecode_Success(COrvaMessage* message, const Jvt::CStringW& extra,
                                               const Jvt::CStringW& body) {
  if (message == nullptr) return;
  // Setting 7 drops the encrypted part of a message that carries no file.
  message->SetMessageState(h::kStateDecrypted);
  if (IOrvaFile* file = message->GetFile()) {
    if (!extra.IsEmpty()) {
      if (COrvaIntegrationFile* integration = file->AsIntegrationFile()) {
        // The parse starts from a copy of the present details, so whatever the reader does not set
        // keeps its value when the whole record is put back.
        IntegrationFileInfo info = integration->info;
        ReadIntegrationJson(extra, info);
        integration->info = info;
      }
    }
    return;
  }
  message->SetBody(body);
}

// The end state for a message that cannot be decrypted. A version-1 message is also acknowledged
// through the context, and that happens before the state changes; a version-2 message only changes
// state.
void COrvaMessenger::E2E_MarkDecodeFailed(COrvaMessage* message) {
  if (message == nullptr) return;
  if (h::IsVersion1(*message)) {
    if (IMessengerE2EContextOps* ops = E2EContextOps()) ops->AckMessage(message);
  }
  message->SetMessageState(h::kStateUndecryptable);
}

// Second attempt for a queued message once its key may be there. It finishes the message in the
// data, the decoding queue and the user interface, but leaves the entry in the by-key queue, which
// the callers E2E_OnKeyArrived and E2Ev2_KeyResponsed erase themselves.
int32_t COrvaMessenger::E2E_ProcessPendingMessage(COrvaMessage* message) {
  if (message == nullptr) return h::kMessageNotFound;
  IMessengerE2EContextOps* ops = E2EContextOps();
  if (ops == nullptr) return h::kInvalid;
  Jvt::CStringW extra, body;
  const int32_t result = h::DecodeWithContext(ops, message, extra, body);
  // Still no key: the message keeps its state and its place in the decoding queue, so it can still
  // expire there.
  if (result == h::kWaitingForKey) return result;
  if (result == h::kDecodeDone) {
    E2E_MessageDecode_Success(message, extra, body);
  } else {
    E2E_MarkDecodeFailed(message);
  }
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    // Runs after a failure as well, so that the data also receives the undecryptable state.
    data->UpdateMessage(message, 0);
    // Extra is filled only by a successful decode of a version-2 file part, so the file record is
    // updated in that case alone.
    if (!extra.IsEmpty()) {
      if (IOrvaFile* file = message->GetFile()) data->UpdateFile(file);
    }
  }
  // Goes by message id and not by key, since the encrypted part that names the key may have been
  // dropped when the state became 7.
  E2Ev2_DequeueDecodingMessage(message->GetMessageID());
  if (m_pUI != nullptr) {
    m_pUI->Indicate_E2EMessageStateChanged(message->GetSessionID(), message->GetMessageID(), message->GetMessageState());
    GetLoginTime();
  }
  return result;
}

// Enters a message in both queues: the map by key answers "who waits for this key", the list in
// order of arrival answers "who has waited too long". Code that removes a message has to think of
// both.
int32_t COrvaMessenger::E2E_EnqueNoKeyMessage(COrvaMessage* message) {
  if (message == nullptr) return h::kInvalid;
  const Jvt::CStringW key = h::KeyOf(*message);
  const Jvt::CStringW& messageId = message->GetMessageID();
  if (key.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::E2E_EnqueNoKeyMessage] KeyID is empty for MSGID:" << messageId;
    return h::kInvalid;
  }
  JVT_LOG(1) << "[COrvaMessenger::E2E_EnqueNoKeyMessage] KeyID:" << key << " GUID:" << messageId
             << " MSGID:" << messageId << " SessionID:" << message->GetSessionID();
  E2EPendingMessage record{Jvt::Time::Now(), message->GetSessionID(), key, messageId};
  // Creates an empty map for a key seen for the first time. Later erasures can leave the map empty
  // again, which is why E2Ev2_HasPendingE2EMessagesForKey tests for entries and not only for the
  // key.
  auto& waiting = m_e2eNoKeyQueue[key];
  // A duplicate returns before it reaches the list, so the first entry time stands: a message
  // queued at second 0 and again at second 5 still expires at second 7.
  if (!waiting.emplace(messageId, record).second) {
    JVT_LOG(1) << "[COrvaMessenger::E2E_EnqueNoKeyMessage] Message already in queue, KeyID:" << key
               << " MSGID:" << messageId;
    return h::kDecodeDone;
  }
  // Adding at the back with the present time keeps the oldest record in front, and the sweep
  // depends on that order.
  m_e2eDecodingQueue.push_back(std::move(record));
  return h::kDecodeDone;
}

// Withdraws a message from both queues. A message that has no key name or is not queued is no
// error and also returns 0; only an object of another class gives 5.
int32_t COrvaMessenger::E2E_DequeNoKeyMessage(IOrvaMessage* message) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (own == nullptr) return h::kInvalid;
  // Only the version-1 key is looked at: a dropped version-2 message leaves the queues by the
  // sweep and by its key's answer, both of which skip a message that is gone.
  const Jvt::CStringW key = h::V1KeyIdOf(*own);
  if (key.IsEmpty()) return h::kDecodeDone;
  auto it = m_e2eNoKeyQueue.find(key);
  if (it == m_e2eNoKeyQueue.end()) return h::kDecodeDone;
  const Jvt::CStringW& messageId = own->GetMessageID();
  if (it->second.erase(messageId) == 0) return h::kDecodeDone;
  JVT_LOG(1) << "[COrvaMessenger::E2E_DequeNoKeyMessage] MSGID:" << messageId;
  // Reached only if the by-key entry existed, and takes the matching record out of the list so
  // that the sweep does not meet it later.
  E2Ev2_DequeueDecodingMessage(messageId);
  return h::kDecodeDone;
}

void COrvaMessenger::E2Ev2_DequeueDecodingMessage(const Jvt::CStringW& messageId) {
  if (messageId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_DequeueDecodingMessage] GUID:" << messageId;
  for (auto it = m_e2eDecodingQueue.begin(); it != m_e2eDecodingQueue.end(); ++it) {
    if (it->messageId == messageId) {
      // Erasing invalidates the iterator, so the loop must end here; the first record with this id
      // is the one removed.
      m_e2eDecodingQueue.erase(it);
      return;
    }
  }
}

bool COrvaMessenger::E2Ev2_HasPendingE2EMessagesForKey(const Jvt::CStringW& keyId) {
  auto it = m_e2eNoKeyQueue.find(keyId);
  const bool result = it != m_e2eNoKeyQueue.end() && !it->second.empty();
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_HasPendingE2EMessagesForKey] Key_ID:" << keyId << " Return:" << result;
  return result;
}

// Serves version-1 keys. keyId is the conversation name the messages were queued under and
// threadId is the key owner; a waiting message is processed only when both fit, so messages under
// the same name that need another owner's key stay queued.
void COrvaMessenger::E2E_OnKeyArrived(const Jvt::CStringW& keyId, const Jvt::CStringW& threadId, int32_t error) {
  if (keyId.IsEmpty() || threadId.IsEmpty() || error != 0) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The check for the key also keeps the lookups by index below from creating an entry for a key
  // nobody waits for.
  if (data == nullptr || m_e2eNoKeyQueue.find(keyId) == m_e2eNoKeyQueue.end()) return;
  const Jvt::CStringA thread = Jvt::WideToUTF8(threadId.view());
  // Entries before the one processed did not match and still do not: each scan goes on after it.
  Jvt::CStringW after;
  bool first = true;
  for (;;) {
    // Looked up anew on each pass, so that no reference or iterator is held across
    // E2E_ProcessPendingMessage, which reaches the data and the user interface.
    auto& waiting = m_e2eNoKeyQueue[keyId];
    COrvaMessage* match = nullptr;
    Jvt::CStringW matchId;
    // Goes on strictly after the last processed id, so the loop must end. With ids a, b and c
    // where b has another owner, the passes process a, then c, and the third finds nothing; b
    // stays.
    for (auto it = first ? waiting.begin() : waiting.upper_bound(after); it != waiting.end(); ++it) {
      auto* message = dynamic_cast<COrvaMessage*>(data->FindSessionMessage(it->second.sessionId, it->first));
      if (message != nullptr && h::V1ThreadIdOf(*message) == thread) {
        match = message;
        // The id is copied because it is needed after the processing, when the iterator may no
        // longer be good.
        matchId = it->first;
        break;
      }
    }
    if (match == nullptr) return;
    E2E_ProcessPendingMessage(match);
    m_e2eNoKeyQueue[keyId].erase(matchId);
    after = matchId;
    first = false;
  }
}

// Asks for the keys of the version-1 messages that were queued while my own state did not allow a
// request. A request that cannot be made marks its message undecryptable.
void COrvaMessenger::E2E_RequestKeysForPendingMessages() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IMessengerE2EContextOps* ops = E2EContextOps();
  if (data == nullptr || ops == nullptr) return;
  // The records are copied first: nothing here takes an entry out, but the calls reach the
  // context and the user interface.
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> entries;
  for (const auto& [key, waiting] : m_e2eNoKeyQueue)
    for (const auto& [messageId, record] : waiting) entries.emplace_back(record.sessionId, messageId);
  for (const auto& [sessionId, messageId] : entries) {
    auto* message = dynamic_cast<COrvaMessage*>(data->FindSessionMessage(sessionId, messageId));
    // A message may have been deleted since it was queued, so it is looked up again; version-2
    // messages are passed over.
    if (message == nullptr || !h::IsVersion1(*message)) continue;
    if (ops->RequestKeyForMessage(message) == 0) E2E_MarkDecodeFailed(message);
  }
}

// Handles the answer to a version-2 key fetch in three steps: the messages queued under the key,
// then the messages the chat session itself finds waiting, then the auto-request helper. The
// result is 1 if at least one message was decrypted.
int32_t COrvaMessenger::E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId,
                                          int32_t noReceiver) {
  if (keyId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_KeyResponsed] Success:" << success << " Key_ID:" << keyId
             << " Session ID:" << sessionId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  int32_t result = 0;
  // Starts as the caller's session and is replaced by the session of each queued entry in turn, so
  // the later steps use the last entry's session. The caller's value remains only when nothing was
  // queued.
  Jvt::CStringW currentSession = sessionId;
  auto found = m_e2eNoKeyQueue.find(keyId);
  if (found != m_e2eNoKeyQueue.end() && data != nullptr) {
    // Copied because the loop erases from the very map it would otherwise be walking.
    std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> entries;  // message id, session id
    for (const auto& [messageId, record] : found->second) entries.emplace_back(messageId, record.sessionId);
    for (const auto& [messageId, entrySession] : entries) {
      currentSession = entrySession;
      auto* message = dynamic_cast<COrvaMessage*>(data->FindSessionMessage(entrySession, messageId));
      // Removal is the normal case, including for a message that no longer exists; only one that
      // still waits for a key is kept.
      bool remove = true;
      if (message == nullptr) {
        JVT_LOG(2) << "[COrvaMessenger::E2Ev2_KeyResponsed] Failed to find message for session:" << entrySession
                   << " GUID:" << messageId;
      } else if (success != 0) {
        const int32_t processed = E2E_ProcessPendingMessage(message);
        JVT_LOG(1) << "[COrvaMessenger::E2Ev2_KeyResponsed] E2E_ProcessPendingMessage return:" << processed
                   << " For session:" << entrySession << " MSGID:" << messageId << " GUID:" << messageId;
        if (processed == h::kDecodeDone) result = 1;
        // A result of 37 keeps the message in both queues for a later answer or for the sweep. A
        // message that failed for good leaves them like a decrypted one.
        remove = processed != h::kWaitingForKey;
      } else {
        const int32_t state = message->GetMessageState();
        const int32_t failed = noReceiver != 0 ? h::kStateNoReceiver : h::kStateKeyFetchFailed;
        // A decrypted or undecryptable message keeps its state, and one already in the wanted
        // state is not announced a second time.
        if (state != failed && state != h::kStateDecrypted && state != h::kStateUndecryptable) {
          message->SetMessageState(failed);
          if (m_pUI != nullptr) m_pUI->Indicate_E2EMessageStateChanged(entrySession, messageId, failed);
        }
      }
      if (remove) {
        // After a failed fetch the message leaves both queues too, so a later message with this
        // key finds no waiting entry and goes to the context again.
        E2Ev2_DequeueDecodingMessage(messageId);
        m_e2eNoKeyQueue[keyId].erase(messageId);
      }
    }
  }
  // Needs no queued entry: a key that came for messages only the session knows about is still
  // used, as long as the caller named the session.
  if (success != 0 && !currentSession.IsEmpty() && data != nullptr) {
    if (COrvaChatSession* session = data->FindChatSessionByID(currentSession)) {
      std::vector<IOrvaMessage*> waiting;
      session->E2Ev2_OnKeyResponsed(E2EKeyResponse_s{keyId, currentSession, success}, waiting);
      JVT_LOG(1) << "[COrvaMessenger::E2Ev2_KeyResponsed] Need decrypt message count is:"
                 << static_cast<int64_t>(waiting.size()) << " for key:" << keyId << " in session:" << currentSession
                 << "   bkidDecryptMsgSucceed:" << result;
      if (E2Ev2_TryDecodeMessageLocalOnly(waiting, 1) == 1) {
        result = 1;
        JVT_LOG(1) << "[COrvaMessenger::E2Ev2_KeyResponsed] Need decrypt message count is:"
                   << static_cast<int64_t>(waiting.size()) << " for key:" << keyId << " in session:" << currentSession
                   << "   bkidDecryptMsgSucceed:" << result;
      }
    }
  }
  // Told about failures as well as successes, and also when no message was waiting; only an empty
  // key id ends the method before this.
  if (auto* autoRequests = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) {
    autoRequests->E2EKeyResponded(success, currentSession);
  }
  return result;
}

// Names one sender from whom the waiting key may be had. The output is cleared first, so after a 0
// it is empty and not left over from an earlier call.
int32_t COrvaMessenger::E2Ev2_FindMessageSenderForPendingKey(const Jvt::CStringW& keyId, Jvt::CStringW& outSenders) {
  outSenders = Jvt::CStringW();
  int32_t result = 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto found = m_e2eNoKeyQueue.find(keyId);
  if (found != m_e2eNoKeyQueue.end() && data != nullptr) {
    for (const auto& [messageId, record] : found->second) {
      auto* message = dynamic_cast<COrvaMessage*>(data->FindSessionMessage(record.sessionId, messageId));
      // Deleted messages and those without a sender are passed over, so the first usable entry in
      // the order of message ids decides.
      if (message == nullptr || message->GetSenderJID().IsEmpty()) continue;
      const Jvt::CStringW userId = message->GetSenderUserName();
      outSenders += userId;
      result = 1;
      JVT_LOG(1) << "[COrvaMessenger::E2Ev2_FindMessageSenderForPendingKey]"
                 << "  Key_ID:" << keyId << " Session ID:" << record.sessionId << "msgID:" << messageId
                 << " sender:" << message->GetSenderJID() << "  userId:" << userId;
      // One sender is enough: although the output is appended to, it never holds more than one
      // name.
      break;
    }
  }
  JVT_LOG(1) << "[COrvaMessenger::E2Ev2_FindMessageSenderForPendingKey]"
             << " Key_ID:" << keyId << " Senders:" << outSenders;
  return result;
}

// Works from the oldest record and stops at the first that is too young, so a call costs little
// when nothing has expired. With the limit of 7 a record aged 7 seconds goes, while one aged 6
// stays and ends the sweep.
void COrvaMessenger::E2Ev2_SweepDecodingQueue(const Jvt::Time& now) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  while (!m_e2eDecodingQueue.empty()) {
    const E2EPendingMessage& head = m_e2eDecodingQueue.front();
    const Jvt::TimeDelta age = now - head.entryTime;
    // Later records are younger; a clock set back expires nothing.
    if (age.InMicroseconds() < 0 || age.InSeconds() < h::kDecodingWaitSeconds) return;
    auto* message =
        data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindSessionMessage(head.sessionId, head.messageId)) : nullptr;
    if (message != nullptr) {
      const int32_t state = message->GetMessageState();
      // Other states mean the message was settled in another way, so only its records are removed
      // and no notice is sent. A missing message, or missing data, is treated the same.
      if (state == h::kStateDecoding || state == h::kStateNoReceiver) {
        message->SetMessageState(h::kStateKeyFetchFailed);
        if (m_pUI != nullptr) m_pUI->Indicate_E2EMessageStateChanged(head.sessionId, head.messageId, h::kStateKeyFetchFailed);
      }
    }
    auto waiting = m_e2eNoKeyQueue.find(head.keyId);
    // Must come before the pop, because head refers to the front record and its key and id are
    // still needed here.
    if (waiting != m_e2eNoKeyQueue.end()) waiting->second.erase(head.messageId);
    m_e2eDecodingQueue.pop_front();
  }
}

}  // namespace ns_orva_messager
