// What the data model and its chat sessions tell the messenger beyond the chat-session sink's
// table, and the file events the messenger fans out to its file listeners.
//
// The messenger hands the data model and every session one pointer, its IOrvaChatSessionSink;
// the operations below are the messenger's own ones that they call besides. The messenger
// implements IOrvaMessengerDataEvents next to the sink, and the data model and the sessions
// reach it from the sink pointer (MessengerDataEventsOf); a sink without it simply hears none
// of these calls. The message-event distributor is the messenger's IMSGEventListener
// (favourite, company-contact and chat-group member events); the file-event distributor is the
// IFileEventListener below.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification

namespace ns_orva_messager {

class IOrvaChatSession;
class IOrvaChatSessionSink;
class COrvaFileDownloadInfo;
class COrvaFileShareInfo;

class IOrvaMessengerDataEvents {
 public:
  // The notification settings whose two group-session lists order the sessions; null when the
  // application has none.
  virtual ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() = 0;
  // Asynchronously loaded messages are in the cache now.
  virtual void NotifyMessagesLoaded() = 0;
  // A session's messages left the cache and the database.
  virtual void OnSessionMessagesReleased(const Jvt::CStringW& sessionId) = 0;
  // The session's read time (ms) moved.
  virtual void OnSessionReadedTimeNotify(IOrvaChatSession* session, int64_t readTime) = 0;
  virtual void NotifyStarMessagesChanged() = 0;
  // 1 when the XMPP wrapper took the value; 0 for a group session, an empty id or no
  // connection.
  virtual int32_t SendValueToPeer(IOrvaChatSession* session, int32_t value) = 0;
  // The XMPP client's domain (empty without a client): the domain of the old-scheme JIDs, which
  // are the telephone number, "@" and this domain.
  virtual void GetJIDDomain(Jvt::CStringW& outDomain) = 0;
  // A buddy moved from its old-scheme JID to a new one; the user interface follows it.
  virtual void NotifyBuddyJIDUpgraded(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                                      const Jvt::CStringW& newJid) = 0;

 protected:
  ~IOrvaMessengerDataEvents() = default;
};

// The messenger's further operations behind a chat-session sink, or null.
inline IOrvaMessengerDataEvents* MessengerDataEventsOf(IOrvaChatSessionSink* sink) {
  return sink ? dynamic_cast<IOrvaMessengerDataEvents*>(sink) : nullptr;
}

// The file events, in the distributor's order; each passes its argument on unchanged.
class IFileEventListener {
 public:
  virtual void OnFileAdded(const orva_data::FileDBRecord_s& row) = 0;  // 0
  virtual void OnFileUpdated(const orva_data::FileDBRecord_s& row) = 0;  // 1
  virtual void OnFileDeleted(const orva_data::FileDBRecord_s& row) = 0;  // 2
  virtual void OnWebFilesDeleted(const Jvt::CStringW& webFileId) = 0;  // 3
  virtual void OnWebFileAdded(const orva_data::WebFileInfo_s& row) = 0;  // 4
  virtual void OnWebFileUpdated(const orva_data::WebFileInfo_s& row) = 0;  // 5
  virtual void OnFileWiped(const Jvt::CStringW& webFileId) = 0;  // 6
  virtual void OnDownloadInfoChanged(const Jvt::CStringW& fileId) = 0;  // 7
  virtual void OnShareInfoChanged(const Jvt::CStringW& fileId) = 0;  // 8
  virtual void OnShareInfoDetached(COrvaFileShareInfo* info) = 0;  // 9
  virtual void OnDownloadInfoDetached(COrvaFileDownloadInfo* info) = 0;  // 10

 protected:
  ~IFileEventListener() = default;
};

}  // namespace ns_orva_messager
