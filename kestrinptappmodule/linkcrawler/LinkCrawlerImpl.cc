/*
 * Reads link-preview texts into a map keyed by message guid and forwards them to a session's
 * peers. ProcessMetaInfoAndNotifyPeers first parses and stores through ReadMetaInfo, and only a
 * text that was read goes on to SendIfAllowed, which checks the running flag and the size before
 * SendMetaInfo hands it to the XMPP wrapper. Reading does not depend on Start, so texts are kept
 * even when nothing may be sent.
 */
#include "kestrinptappmodule/linkcrawler/LinkCrawlerImpl.h"

#include <json/json.h>

#include <string>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {

namespace {

// A peer's meta-information text is small; nesting beyond the previews' own is refused.
constexpr int kMetaInfoMaxDepth = 8;
constexpr size_t kMetaInfoMaxBytes = 1u << 20;

// A missing member or one of another type gives an empty string, the same as an empty text. v must
// be an object or null, as JsonCpp's lookup by name requires.
std::string MemberText(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  return m.isString() ? m.asString() : std::string();
}

}  // namespace

// The pointers are borrowed, not owned. data and xmpp must point to the very types named here,
// since a cast from void* is not checked.
void LinkCrawlerImpl::Setup(void* userValue, void* data, void* xmpp, void* files, const wchar_t* id) {
  m_userValue = userValue;
  m_data = static_cast<COrvaMessengerData*>(data);
  m_xmpp = static_cast<COrvaMMXmppWrapper*>(xmpp);
  m_files = files;
  m_myJid = id != nullptr ? Jvt::CStringW(id) : Jvt::CStringW();
}

void LinkCrawlerImpl::Start() { m_running = true; }

// Kept meta information stays readable. Sending again needs Setup as well as Start, as the wrapper
// pointer is gone.
void LinkCrawlerImpl::Stop() {
  m_running = false;
  m_data = nullptr;
  m_xmpp = nullptr;
  m_files = nullptr;
}

bool LinkCrawlerImpl::ReadMetaInfo(const std::string& utf8Json) {
  if (utf8Json.empty()) return false;
  Json::Value root;
  std::string error;
  tqn::json::parse_options options;
  options.strict = true;
  options.max_depth = kMetaInfoMaxDepth;
  options.max_bytes = kMetaInfoMaxBytes;
  if (!tqn::json::parse(utf8Json, &root, &error, options) || !root.isObject()) {
    JVT_LOG(3) << "[LinkCrawlerImpl::ReadMetaInfo] unreadable meta info: " << error;
    return false;
  }
  MetaInfo_s info;
  info.sessionId = MemberText(root, "sessionId");
  info.messageGuid = MemberText(root, "messageGuid");
  // The guid is the map key, so a text without one is refused.
  if (info.messageGuid.empty()) return false;
  const Json::Value& previews = root["previews"];
  // Absent or null previews are allowed and give an empty list.
  if (!previews.isNull() && !previews.isArray()) return false;
  for (const Json::Value& p : previews) {
    if (!p.isObject()) continue;
    Preview_s preview;
    preview.link = MemberText(p, "link");
    preview.siteName = MemberText(p, "siteName");
    preview.type = MemberText(p, "type");
    preview.title = MemberText(p, "title");
    preview.description = MemberText(p, "description");
    preview.imageUrl = MemberText(p, "imageUrl");
    preview.videoUrl = MemberText(p, "videoUrl");
    info.previews.push_back(std::move(preview));
  }
  // The key is copied into the map before info is moved from, and a later text with the same guid
  // replaces the earlier record.
  m_metaInfos[info.messageGuid] = std::move(info);
  return true;
}

bool LinkCrawlerImpl::GetMetaInfo(const std::string& messageGuid, MetaInfo_s* out) const {
  auto it = m_metaInfos.find(messageGuid);
  if (it == m_metaInfos.end()) return false;
  if (out != nullptr) *out = it->second;
  return true;
}

int32_t LinkCrawlerImpl::SendMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  if (m_xmpp == nullptr) return 0;
  Jvt::CStringW messageId;
  return m_xmpp->SendLinkPreviewMetaInfo(m_data, messageId, sessionId, metaJson);
}

void LinkCrawlerImpl::SendIfAllowed(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  if (!m_running) return;
  // The limit counts UTF-8 bytes, not wide characters: 51200 bytes are sent, 51201 are only
  // logged.
  const size_t bytes = Jvt::WideToUTF8(metaJson.view()).str().size();
  if (bytes > kMaxSentBytes) {
    JVT_LOG(1) << "[LinkCrawlerImpl] meta info of " << std::to_string(bytes) << " bytes not sent";
    return;
  }
  SendMetaInfo(sessionId, metaJson);
}

bool LinkCrawlerImpl::ProcessMetaInfoAndNotifyPeers(const Jvt::CStringW& sessionId,
                                                    const Jvt::CStringW& metaJson, bool notifyPeers) {
  const bool read = ReadMetaInfo(Jvt::WideToUTF8(metaJson.view()).str());
  if (read && notifyPeers) SendIfAllowed(sessionId, metaJson);
  return read;
}

bool LinkCrawlerImpl::CrawlLinkMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  return ProcessMetaInfoAndNotifyPeers(sessionId, metaJson, true);
}

}  // namespace ns_orva_messager
