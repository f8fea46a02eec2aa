// The mentions of one chat session that still concern me: messages that mention me or
// everybody and that I have not read yet. They are kept in memory by mentioning message and
// mirrored in the messenger database, so that the unread mentions survive a restart; as the
// session's read time moves on, the events it passes are dropped from both.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSessionHelperInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"
#include "outside/xenlink/xmpp_records.h"

namespace orva_data {
class IOrvaMessengerDB;
}

namespace ns_orva_messager {

class IOrvaBuddyContainer;
class IOrvaChatSession;

// One mention event in the cache.
struct AtEvent_s {
  int64_t msgTime = 0;   // server time (ms) of the mentioning message
  int32_t isAtMe = 0;    // the at-list holds my JID
  int32_t isAtAll = 0;   // the at-list holds the session id followed by ".atall"
  Jvt::CStringW atMsgId;    // the mentioning message (the cache key)
  Jvt::CStringW atEventId;  // the mention event itself
  std::vector<Jvt::CStringW> atList;
};

// The XMPP mention record carries the mention event's own id in its sixth text (after the
// session, message, sender, action time and addressee texts).
inline const Jvt::CStringW& AtEventIdOf(const tqn_xmpp::AtMessageInfo& info) { return info.text6; }
inline void SetAtEventIdOf(tqn_xmpp::AtMessageInfo& info, const Jvt::CStringW& id) { info.text6 = id; }

// The at-list as the database row keeps it: the JIDs joined by ";", nothing after the last.
Jvt::CStringW JoinAtListForDB(const std::vector<Jvt::CStringW>& atList);

class COrvaAtEventContainer : public IOrvaAtEventContainer {
 public:
  // Neither is owned; the session may be null (then the time-based operations do nothing).
  COrvaAtEventContainer(IOrvaBuddyContainer* data, IOrvaChatSession* session);
  ~COrvaAtEventContainer() override;
  COrvaAtEventContainer(const COrvaAtEventContainer&) = delete;
  COrvaAtEventContainer& operator=(const COrvaAtEventContainer&) = delete;

  bool AddAtEvent(const tqn_xmpp::AtMessageInfo& info) override;  // 1
  bool AddAtEventForDBToCache(const orva_data::AtEventDBRecord_s& row) override;  // 2
  bool HasAtMe() const override;  // 3
  bool HasAtAll() const override;  // 4
  void UpdateAtEventCache() override;  // 5
  void DelAtEventByAtMsgId(const Jvt::CStringW& atMsgId) override;  // 6
  bool IsAtEventUseful(const tqn_xmpp::AtMessageInfo& info) override;  // 7
  bool HasAtEvent(const Jvt::CStringW& atMsgId) const override;  // 8
  void ClearCache() override;  // 9
  void ClearCacheAndDb() override;  // 10
  bool GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outAtMsgIds) override;  // 11
  bool GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outAtMsgIds) override;  // 12
  bool GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outAtMsgIds) override;  // 13

  // Binds the messenger database when none is bound yet and the host's client data exists.
  void InitDB();

  // The conversions; false (with a log line) when my JID or the at-list is empty.
  bool XmppAtEventParamToAtEvent(const tqn_xmpp::AtMessageInfo& info, AtEvent_s& out);
  bool AtEventForDBToAtEvent(const orva_data::AtEventDBRecord_s& row, AtEvent_s& out);
  // The row written for an XMPP mention; false (nothing to write) when its at-list text is empty.
  bool XmppAtEventParamToAtEventForDB(const tqn_xmpp::AtMessageInfo& info,
                                      orva_data::AtEventDBRecord_s& out);

  const std::map<Jvt::CStringW, AtEvent_s>& GetCache() const { return cache_; }
  orva_data::IOrvaMessengerDB* GetDB() const { return db_; }
  IOrvaChatSession* GetChatSession() const { return session_; }

 private:
  void AddAtEventToCache(const Jvt::CStringW& sessionId, const AtEvent_s& event);
  // The largest and smallest msgTime of the cache; both 0 when it is empty.
  void GetNewestAndOldest(int64_t& newest, int64_t& oldest) const;
  // The chosen events' ids, newest first (equal times keep the cache's order).
  std::vector<Jvt::CStringW> SortedIds(bool (*pick)(const AtEvent_s&)) const;
  Jvt::CStringW SessionIdText() const;

  std::map<Jvt::CStringW, AtEvent_s> cache_;
  orva_data::IOrvaMessengerDB* db_ = nullptr;
  IOrvaBuddyContainer* data_ = nullptr;
  IOrvaChatSession* session_ = nullptr;
};

}  // namespace ns_orva_messager
