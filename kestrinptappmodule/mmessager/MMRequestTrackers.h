// The messenger's request trackers. Many answers the messenger receives carry nothing but a
// request id (the delivery result of an XMPP message, a web-service completion) or, for calls,
// a meeting number; each tracker remembers what such a request was about until its answer is
// matched. They hold no timers and take no locks: everything runs on the host's UI thread.
//
// Keys are wide texts ordered by code unit (meeting numbers as signed 64-bit values); "empty"
// means length 0. Every tracker logs its construction and destruction.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class IOrvaMessengerUI;

// An edit of a sent message awaiting the delivery result of its XMPP message.
struct EditRequestRecord {
  CStringW sessionId;
  CStringW messageId;
  CStringW newText;
  std::vector<tqn_xmpp::XmppExtensionItem> extensions;  // of the edit part sent
  std::vector<tqn_xmpp::WText> atList;
};

// A GIF download and the requests that joined it while it ran.
struct GiphyPiggyBackRequest {
  CStringW requestId;  // a GUID of its own
  CStringW contextText;
};
struct GiphyDownloadRecord {
  CStringW requestId;    // texts[0]
  CStringW localPath;    // texts[1]
  CStringW url;          // texts[2]
  CStringW text4;        // stays empty
  CStringW contextText;  // texts[4]: the caller's context
  CStringW giphyId;      // texts[5]
  CStringW text7;        // stays empty
  CStringW text8;        // stays empty
  int32_t kind = 0;      // 0 normal picture, 1 big picture
  std::list<GiphyPiggyBackRequest> piggyBacked;
};

// A file or sticker share awaiting its web-service answer.
struct FileShareRequestInfo_s {
  CStringW requestId;
  CStringW webFileId;
  CStringW sharedFileId;  // written by the share result
  CStringW targetSessionId;
  SessionMessageKey_s sourceMessage;  // kind 2 only
  int32_t kind = 0;                   // 1, 2 file shares, 3 sticker
  SessionMessageKey_s message;        // the message that carries the share
};

// One call action of a meeting, received or sent.
struct CallActionRecord {
  CStringW sessionId;
  CStringW xmppId;
  CStringW callerJid;
  CStringW callerName;
  int32_t action = 0;
  int64_t serverTime = 0;       // ms
  int64_t previousMsgTime = 0;  // ms
  int32_t videoCall = 0;
};

// A meeting's call actions and its state: 0 new, 50 missed, 51 accepted.
struct MeetingCallEntry {
  std::list<CallActionRecord> actions;
  int32_t state = 0;
};

// An invitation sent for a meeting and when it was tracked.
struct InviteInfoEntry {
  tqn_xmpp::CallInviteInfo invite;
  Jvt::Time trackedAt;
  CStringW sessionId;
};

// XMPP id of an add-on command message -> {command data, session id, robot JID}.
class AddonCommandMsgTracker {
 public:
  AddonCommandMsgTracker();
  ~AddonCommandMsgTracker();
  AddonCommandMsgTracker(const AddonCommandMsgTracker&) = delete;
  AddonCommandMsgTracker& operator=(const AddonCommandMsgTracker&) = delete;

  // The sender stores with a plain assignment once its send succeeded (an entry is replaced).
  std::map<CStringW, StringTriple_s>& Entries() { return m_entries; }
  bool Take(const CStringW& requestId, StringTriple_s& out);
  void Clear() { m_entries.clear(); }
  size_t size() const { return m_entries.size(); }

 private:
  std::map<CStringW, StringTriple_s> m_entries;
};

// The keyed tracker shape: Track refuses an empty or known key, Take hands the record out once.
template <typename Record>
class KeyedRequestTracker {
 public:
  bool Track(const CStringW& requestId, const Record& record) {
    if (requestId.IsEmpty()) return false;
    return m_entries.emplace(requestId, record).second;
  }
  bool Take(const CStringW& requestId, Record& out) {
    auto it = m_entries.find(requestId);
    if (it == m_entries.end()) return false;
    out = it->second;
    m_entries.erase(it);
    return true;
  }
  size_t size() const { return m_entries.size(); }

 protected:
  KeyedRequestTracker() = default;
  ~KeyedRequestTracker() = default;
  std::map<CStringW, Record> m_entries;
};

// XMPP id of a revoke message -> the revoked message (its kind is the quiet flag).
class RevokeMsgReqTracker : public KeyedRequestTracker<MessageRef_s> {
 public:
  RevokeMsgReqTracker();
  ~RevokeMsgReqTracker();
  RevokeMsgReqTracker(const RevokeMsgReqTracker&) = delete;
  RevokeMsgReqTracker& operator=(const RevokeMsgReqTracker&) = delete;
};

// XMPP id of an edit message -> the edit.
class EditMsgReqTracker : public KeyedRequestTracker<EditRequestRecord> {
 public:
  EditMsgReqTracker();
  ~EditMsgReqTracker();
  EditMsgReqTracker(const EditMsgReqTracker&) = delete;
  EditMsgReqTracker& operator=(const EditMsgReqTracker&) = delete;
};

// Download request id -> the GIF download; later requests for the same GIF and kind join it.
class GiphyDownloadReqTracker : public KeyedRequestTracker<GiphyDownloadRecord> {
 public:
  GiphyDownloadReqTracker();
  ~GiphyDownloadReqTracker();
  GiphyDownloadReqTracker(const GiphyDownloadReqTracker&) = delete;
  GiphyDownloadReqTracker& operator=(const GiphyDownloadReqTracker&) = delete;

  // True when the GIF is being downloaded in that kind: the request joins it under a new GUID
  // (outRequestId) and no second download starts.
  bool JoinRunningDownload(const CStringW& giphyId, int32_t kind, const CStringW& contextText,
                           CStringW& outRequestId);
  // True only when the id is a download nobody else waits for (removed; the caller cancels
  // the download). A joined request's id is dropped from its download (false).
  bool Cancel(const CStringW& requestId);
  const GiphyDownloadRecord* Find(const CStringW& requestId) const;
};

// Request ids of sticker operations (no values).
class StickerReqTracker {
 public:
  StickerReqTracker();
  ~StickerReqTracker();
  StickerReqTracker(const StickerReqTracker&) = delete;
  StickerReqTracker& operator=(const StickerReqTracker&) = delete;

  void Track(const CStringW& requestId);
  bool Take(const CStringW& requestId);
  size_t size() const { return m_ids.size(); }

 private:
  std::set<CStringW> m_ids;
};

// Web request id of a file share -> the share.
class FileShareMessageTracker {
 public:
  FileShareMessageTracker();
  ~FileShareMessageTracker();
  FileShareMessageTracker(const FileShareMessageTracker&) = delete;
  FileShareMessageTracker& operator=(const FileShareMessageTracker&) = delete;

  // Refuses a record missing its ids or message key; else stores it, replacing an older one.
  bool Track(const CStringW& requestId, const FileShareRequestInfo_s& info);
  bool Get(const CStringW& requestId, FileShareRequestInfo_s& out) const;
  // The first share (in request-id order) carried by the message.
  bool FindByMessage(const SessionMessageKey_s& message, FileShareRequestInfo_s& out) const;
  bool Remove(const CStringW& requestId);
  void Clear() { m_entries.clear(); }
  size_t size() const { return m_entries.size(); }

 private:
  std::map<CStringW, FileShareRequestInfo_s> m_entries;
};

// File id -> the pending file-attach-info listing request.
class SyncFileAttachRequestTracker {
 public:
  SyncFileAttachRequestTracker();
  ~SyncFileAttachRequestTracker();
  SyncFileAttachRequestTracker(const SyncFileAttachRequestTracker&) = delete;
  SyncFileAttachRequestTracker& operator=(const SyncFileAttachRequestTracker&) = delete;

  void Track(const CStringW& requestId, const CStringW& fileId);
  bool GetRequestId(const CStringW& fileId, CStringW& outRequestId) const;
  bool Remove(const CStringW& fileId);
  size_t size() const { return m_entries.size(); }

 private:
  std::map<CStringW, CStringW> m_entries;
};

// Call actions and invitations by meeting number.
class CallActionTracker {
 public:
  // The responded types handed to the user interface.
  enum : int32_t { kMissed = 50, kAccepted = 51, kDeclined = 52, kOther = 53, kCancelled = 54 };

  CallActionTracker();
  ~CallActionTracker();
  CallActionTracker(const CallActionTracker&) = delete;
  CallActionTracker& operator=(const CallActionTracker&) = delete;

  // False once the meeting was accepted.
  bool TrackCallAction(int64_t meetingNumber, const CallActionRecord& record);
  bool TrackInviteInfo(int64_t meetingNumber, const CStringW& sessionId,
                       const tqn_xmpp::CallInviteInfo& invite);
  // The meeting's actions and the type the response gives them; false (outputs untouched)
  // for an untracked meeting, false (entry removed) for one without actions.
  bool CallActionDone(int64_t meetingNumber, int32_t action, std::list<CallActionRecord>& outActions,
                      int32_t& outRespondedType);
  void OnLeaveMeeting(int64_t meetingNumber);
  void NotifyMissedCall(int64_t meetingNumber);
  void DelMeetingNumber(int64_t meetingNumber);
  bool GetInviteInfoList(int64_t meetingNumber, std::list<InviteInfoEntry>& out) const;
  bool IsAccepted(int64_t meetingNumber) const;
  void Clear() {
    m_meetings.clear();
    m_invites.clear();
  }
  const MeetingCallEntry* Find(int64_t meetingNumber) const;

 private:
  std::map<int64_t, MeetingCallEntry> m_meetings;
  std::map<int64_t, std::list<InviteInfoEntry>> m_invites;
};

// Availability-alert notices queued for the user interface, and the pending list fetch.
class AvailableAlertNotifier {
 public:
  enum : int32_t { kAlertAdded = 1, kAlertRemoved = 2 };
  struct Notice {
    int32_t kind = 0;
    CStringW jid;
  };

  AvailableAlertNotifier();
  ~AvailableAlertNotifier();
  AvailableAlertNotifier(const AvailableAlertNotifier&) = delete;
  AvailableAlertNotifier& operator=(const AvailableAlertNotifier&) = delete;

  CStringW GetFetchReqId() const { return m_fetchReqId; }
  void SetFetchReqId(const CStringW& requestId) { m_fetchReqId = requestId; }
  void Queue(const CStringW& jid, int32_t kind);
  // Hands every notice to the sink (kind 1 slot 153, kind 2 slot 154) and empties the queue,
  // also without a sink.
  void Flush(IOrvaMessengerUI* ui);
  void Clear() { m_queue.clear(); }
  size_t size() const { return m_queue.size(); }

 private:
  std::list<Notice> m_queue;
  CStringW m_fetchReqId;
};

}  // namespace ns_orva_messager
