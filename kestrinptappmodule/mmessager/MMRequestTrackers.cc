// The messenger's request trackers: what a request was about, kept until its answer comes.
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {

// Each use defines a constructor and a destructor that log the object's address, so a listed class
// must declare both in the header and define neither elsewhere. #Class turns the argument into
// text that joins the neighbouring literals: for StickerReqTracker the destructor logs
// "ns_orva_messager::StickerReqTracker::~StickerReqTracker -this-:" and the address, which lets a
// log reader pair creation with destruction.
#define MM_TRACKER_LIFE(Class)                                                              \
  Class::Class() {                                                                          \
    JVT_LOG(1) << "ns_orva_messager::" #Class "::" #Class << " -this-:"                    \
               << static_cast<const void*>(this);                                           \
  }                                                                                         \
  Class::~Class() {                                                                         \
    JVT_LOG(1) << "ns_orva_messager::" #Class "::~" #Class << " -this-:"                   \
               << static_cast<const void*>(this);                                           \
  }

MM_TRACKER_LIFE(AddonCommandMsgTracker)
MM_TRACKER_LIFE(RevokeMsgReqTracker)
MM_TRACKER_LIFE(EditMsgReqTracker)
MM_TRACKER_LIFE(GiphyDownloadReqTracker)
MM_TRACKER_LIFE(StickerReqTracker)
MM_TRACKER_LIFE(FileShareMessageTracker)
MM_TRACKER_LIFE(SyncFileAttachRequestTracker)
MM_TRACKER_LIFE(CallActionTracker)
MM_TRACKER_LIFE(AvailableAlertNotifier)

#undef MM_TRACKER_LIFE

// ---- add-on commands ----

bool AddonCommandMsgTracker::Take(const CStringW& requestId, StringTriple_s& out) {
  // An entry can be taken once: it is copied to out before the erase invalidates the iterator, and
  // a second Take with the same id returns false. On a miss, out keeps its old value.
  auto it = m_entries.find(requestId);
  if (it == m_entries.end()) return false;
  out = it->second;
  m_entries.erase(it);
  return true;
}

// ---- GIF downloads ----

bool GiphyDownloadReqTracker::JoinRunningDownload(const CStringW& giphyId, int32_t kind,
                                                  const CStringW& contextText,
                                                  CStringW& outRequestId) {
  // Looks for a running download of the same GIF in the same kind and attaches the new request to
  // it. With request A fetching GIF g as kind 1, joining (g, 1) adds a fresh id B to A's
  // piggyBacked list and returns true; joining (g, 2) returns false and leaves outRequestId unset.
  for (auto& [key, record] : m_entries) {
    if (record.giphyId != giphyId || record.kind != kind) continue;
    Jvt::JvtGUID guid;
    outRequestId = guid.GetStr();
    // The joined id lives only in this list and is not a key of m_entries, so Find does not see it
    // and Cancel has to search the lists.
    record.piggyBacked.push_back({guid.GetStr(), contextText});
    return true;
  }
  return false;
}

// Returns true only when a whole download entry was removed. If A is running with B joined,
// Cancel(B) takes B off the list and returns false, and A's entry stays; a following Cancel(A)
// finds the list empty, erases the entry and returns true.
bool GiphyDownloadReqTracker::Cancel(const CStringW& requestId) {
  if (requestId.IsEmpty()) return false;
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // An entry that others have joined is not erased under its own id, since that would also lose
    // the requests waiting in its list.
    if (it->first == requestId && it->second.piggyBacked.empty()) {
      m_entries.erase(it);
      return true;
    }
    auto& joined = it->second.piggyBacked;
    for (auto j = joined.begin(); j != joined.end(); ++j) {
      if (j->requestId == requestId) {
        joined.erase(j);
        // Returning at once matters, because the erase has just invalidated j.
        return false;
      }
    }
  }
  return false;
}

// Matches only the id that a download is stored under. The pointer refers to the stored record, so
// do not keep it past a Cancel that may erase that record.
const GiphyDownloadRecord* GiphyDownloadReqTracker::Find(const CStringW& requestId) const {
  auto it = m_entries.find(requestId);
  return it == m_entries.end() ? nullptr : &it->second;
}

// ---- stickers ----

void StickerReqTracker::Track(const CStringW& requestId) {
  if (!requestId.IsEmpty()) m_ids.insert(requestId);
}

// Tells whether the id was tracked and forgets it in the same step, so only the first answer for a
// request gets true.
bool StickerReqTracker::Take(const CStringW& requestId) { return m_ids.erase(requestId) != 0; }

// ---- file shares ----

bool FileShareMessageTracker::Track(const CStringW& requestId, const FileShareRequestInfo_s& info) {
  // Incomplete records are refused here, so lookups can rely on every field tested in this
  // condition being filled.
  if (requestId.IsEmpty() || info.requestId.IsEmpty() || info.webFileId.IsEmpty() ||
      info.targetSessionId.IsEmpty() || info.message.IsEmpty()) {
    JVT_LOG(1) << "[FileShareMessageTracker::Track] invalid input.";
    return false;
  }
  JVT_LOG(1) << "[FileShareMessageTracker::Track] reqID: " << requestId;
  // Tracking the same id again replaces the earlier record.
  m_entries[requestId] = info;
  return true;
}

bool FileShareMessageTracker::Get(const CStringW& requestId, FileShareRequestInfo_s& out) const {
  if (requestId.IsEmpty()) return false;
  auto it = m_entries.find(requestId);
  if (it == m_entries.end()) return false;
  out = it->second;
  return true;
}

// Reverse lookup by message rather than by request id. It walks the entries and copies the first
// match; an empty key is turned away before the walk.
bool FileShareMessageTracker::FindByMessage(const SessionMessageKey_s& message,
                                            FileShareRequestInfo_s& out) const {
  if (message.IsEmpty()) return false;
  for (const auto& [key, info] : m_entries) {
    if (info.message == message) {
      out = info;
      return true;
    }
  }
  return false;
}

bool FileShareMessageTracker::Remove(const CStringW& requestId) {
  if (requestId.IsEmpty()) return false;
  return m_entries.erase(requestId) != 0;
}

// ---- file-attach listings ----

void SyncFileAttachRequestTracker::Track(const CStringW& requestId, const CStringW& fileId) {
  if (requestId.IsEmpty() || fileId.IsEmpty()) return;
  // The file id is the key and the request id the value. emplace does not overwrite an entry
  // already stored for the file, unlike the assignment in FileShareMessageTracker::Track.
  m_entries.emplace(fileId, requestId);
}

bool SyncFileAttachRequestTracker::GetRequestId(const CStringW& fileId, CStringW& outRequestId) const {
  if (fileId.IsEmpty()) return false;
  auto it = m_entries.find(fileId);
  if (it == m_entries.end()) return false;
  outRequestId = it->second;
  return true;
}

bool SyncFileAttachRequestTracker::Remove(const CStringW& fileId) {
  return m_entries.erase(fileId) != 0;
}

// ---- call actions ----

bool CallActionTracker::TrackCallAction(int64_t meetingNumber, const CallActionRecord& record) {
  JVT_LOG(1) << "[CallActionTracker::TrackCallAction] sessionID:" << record.sessionId
             << ", _xmpp_id" << record.xmppId << ", call action:" << record.action
             << ", _tm_server_side:" << static_cast<long long>(record.serverTime)
             << ", _prev_msg_time:" << static_cast<long long>(record.previousMsgTime)
             << ", meetingNumber:" << static_cast<long long>(meetingNumber);
  // Once a meeting is accepted, further actions are logged but not stored, and the caller gets
  // false. Otherwise the next line creates the meeting's entry on first use.
  if (IsAccepted(meetingNumber)) return false;
  m_meetings[meetingNumber].actions.push_back(record);
  return true;
}

bool CallActionTracker::TrackInviteInfo(int64_t meetingNumber, const CStringW& sessionId,
                                        const tqn_xmpp::CallInviteInfo& invite) {
  JVT_LOG(1) << "[CallActionTracker::TrackInviteInfo] sessionID:" << sessionId
             << ", call action:" << invite.action << ", raw:" << invite.rawText
             << ", caption:" << invite.caption << ", my_device_id:" << invite.myDeviceId
             << ", dst_device_id:" << invite.destDeviceId
             << ", notify_other_device:" << invite.notifyOtherDevice;
  // Invites are kept apart from m_meetings and stamped with the local time. They are added
  // whatever the meeting's state, even after it was accepted.
  m_invites[meetingNumber].push_back({invite, Jvt::Time::Now(), sessionId});
  return true;
}

// Closes or updates a meeting after an action and hands back the actions collected so far. When it
// returns false, neither output has been written.
bool CallActionTracker::CallActionDone(int64_t meetingNumber, int32_t action,
                                       std::list<CallActionRecord>& outActions,
                                       int32_t& outRespondedType) {
  auto it = m_meetings.find(meetingNumber);
  if (it == m_meetings.end()) return false;
  // front() below needs a non-empty list, so an entry without actions is dropped and treated as
  // unknown.
  if (it->second.actions.empty()) {
    m_meetings.erase(it);
    return false;
  }
  outActions = it->second.actions;
  // Copied, not referenced: decline and cancel erase the entry, and the log line at the end still
  // reads this record.
  const CallActionRecord first = it->second.actions.front();
  switch (action) {
    case 3:  // decline
      // A decline on a meeting already marked by NotifyMissedCall is reported as kMissed, not
      // kDeclined. The state must be read before the erase.
      outRespondedType = it->second.state == kMissed ? kMissed : kDeclined;
      m_meetings.erase(it);
      break;
    case 2:  // accept
      // The entry stays after an accept, because IsAccepted reads this state to make
      // TrackCallAction refuse later actions. A later cancel still finds the entry, reports
      // kCancelled and removes it.
      it->second.state = kAccepted;
      outRespondedType = kAccepted;
      break;
    case 4:  // cancel
      outRespondedType = kCancelled;
      m_meetings.erase(it);
      break;
    default:
      // Other action codes change neither the state nor the stored actions.
      outRespondedType = kOther;
      break;
  }
  JVT_LOG(1) << "[CallActionTracker::CallActionDone] sessionID:" << first.sessionId
             << ", _xmpp_id" << first.xmppId << ", call action:" << action
             << ", _tm_server_side:" << static_cast<long long>(first.serverTime)
             << ", _prev_msg_time:" << static_cast<long long>(first.previousMsgTime)
             << ", meetingNumber:" << static_cast<long long>(meetingNumber)
             << ", msgType:" << outRespondedType;
  return true;
}

void CallActionTracker::OnLeaveMeeting(int64_t meetingNumber) {
  if (m_meetings.erase(meetingNumber) != 0) {
    JVT_LOG(1) << "[CallActionTracker::OnLeaveMeeting] delete meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
  } else {
    JVT_LOG(1) << "[CallActionTracker::OnLeaveMeeting] no meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
  }
  // Invites are cleared even if the meeting had no entry in m_meetings. CallActionDone and
  // DelMeetingNumber leave them in place.
  m_invites.erase(meetingNumber);
}

void CallActionTracker::NotifyMissedCall(int64_t meetingNumber) {
  auto it = m_meetings.find(meetingNumber);
  if (it != m_meetings.end()) {
    // Overwrites whatever state was there. Only a meeting that already has an entry can be marked;
    // none is created here.
    it->second.state = kMissed;
    JVT_LOG(1) << "[CallActionTracker::NotifyMissedCall] meetingNumber:"
               << static_cast<long long>(meetingNumber);
  } else {
    JVT_LOG(1) << "[CallActionTracker::NotifyMissedCall] no meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
  }
}

// Forgets the meeting's actions and state only, so GetInviteInfoList can still return its invites
// afterwards.
void CallActionTracker::DelMeetingNumber(int64_t meetingNumber) {
  if (m_meetings.erase(meetingNumber) != 0) {
    JVT_LOG(1) << "[CallActionTracker::DelMeetingNumber] delete meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
  } else {
    JVT_LOG(1) << "[CallActionTracker::DelMeetingNumber] no meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
  }
}

bool CallActionTracker::GetInviteInfoList(int64_t meetingNumber, std::list<InviteInfoEntry>& out) const {
  auto it = m_invites.find(meetingNumber);
  if (it == m_invites.end()) {
    JVT_LOG(1) << "[CallActionTracker::GetInviteInfoList] no meetingNumber in CallActionTracker, meetingNumber:"
               << static_cast<long long>(meetingNumber);
    return false;
  }
  // The caller gets its own copy of the list, which later tracking does not change.
  out = it->second;
  return true;
}

bool CallActionTracker::IsAccepted(int64_t meetingNumber) const {
  auto it = m_meetings.find(meetingNumber);
  return it != m_meetings.end() && it->second.state == kAccepted;
}

// Null for an unknown meeting. The pointer refers to the stored entry and must not be used after a
// call that erases it, such as OnLeaveMeeting or a declining CallActionDone.
const MeetingCallEntry* CallActionTracker::Find(int64_t meetingNumber) const {
  auto it = m_meetings.find(meetingNumber);
  return it == m_meetings.end() ? nullptr : &it->second;
}

// ---- availability alerts ----

void AvailableAlertNotifier::Queue(const CStringW& jid, int32_t kind) { m_queue.push_back({kind, jid}); }

void AvailableAlertNotifier::Flush(IOrvaMessengerUI* ui) {
  // The queue is taken first: a sink that queues again while it is called waits for the next tick.
  std::list<Notice> queue;
  queue.swap(m_queue);
  // This check comes after the swap, so with a null ui the queued notices are discarded, not held
  // for the next call.
  if (!ui) return;
  // Notices go out in the order they were queued; a kind other than the two tested below is
  // skipped silently.
  for (const Notice& n : queue) {
    if (n.kind == kAlertAdded)
      ui->UI_Slot153(n.jid, 1);
    else if (n.kind == kAlertRemoved)
      ui->UI_Slot154(n.jid, 1);
  }
}

}  // namespace ns_orva_messager
