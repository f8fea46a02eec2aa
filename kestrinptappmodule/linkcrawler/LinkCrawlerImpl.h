#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class COrvaMessengerData;
class COrvaMMXmppWrapper;

// The link previews: the meta information of a message's links, as peers send it and as this
// side sends it to the chat's peers. No page is fetched here.
class LinkCrawlerImpl {
 public:
  // One preview of a link, as the meta-information text carries it.
  struct Preview_s {
    std::string link, siteName, type, title, description, imageUrl, videoUrl;
  };
  struct MetaInfo_s {
    std::string sessionId, messageGuid;
    std::vector<Preview_s> previews;
  };
  // The largest meta-information text sent to peers.
  static constexpr size_t kMaxSentBytes = 51200;

  LinkCrawlerImpl() = default;
  virtual ~LinkCrawlerImpl() = default;
  LinkCrawlerImpl(const LinkCrawlerImpl&) = delete;
  LinkCrawlerImpl& operator=(const LinkCrawlerImpl&) = delete;

  // The messenger utility's user value, the messenger data, the XMPP wrapper, the file
  // transfer manager and my JID text.
  virtual void Setup(void* userValue, void* data, void* xmpp, void* files, const wchar_t* id);
  virtual void Start();
  virtual void Stop();  // place 10: nothing is sent afterwards

  // Reads a UTF-8 JSON meta-information text and keeps it by message guid; false for an empty,
  // unreadable or too deeply nested text (nothing kept).
  bool ReadMetaInfo(const std::string& utf8Json);
  // Reads the text and, when set to send, sends it to the session's peers (only under 51,201
  // bytes); answers the read result.
  bool ProcessMetaInfoAndNotifyPeers(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson,
                                     bool notifyPeers);
  // The same read, then the same send.
  bool CrawlLinkMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson);
  // The kept meta information of a message; false when none.
  bool GetMetaInfo(const std::string& messageGuid, MetaInfo_s* out) const;
  bool IsRunning() const { return m_running; }
  const Jvt::CStringW& MyJid() const { return m_myJid; }

 protected:
  // Sends the text to the session's peers through the XMPP wrapper; its result.
  virtual int32_t SendMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson);

 private:
  void SendIfAllowed(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson);

  void* m_userValue = nullptr;
  COrvaMessengerData* m_data = nullptr;
  COrvaMMXmppWrapper* m_xmpp = nullptr;
  void* m_files = nullptr;
  Jvt::CStringW m_myJid;
  bool m_running = false;
  std::map<std::string, MetaInfo_s> m_metaInfos;  // by message guid
};

}  // namespace ns_orva_messager
