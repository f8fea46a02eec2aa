// The wrapper's construction and destruction, the operations the application object and the
// managers call, and the small client-sink slots.
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Builds the XMPP client, registers the wrapper as the client's sinks, and translates between the
// client and the messenger in both directions. Outgoing operations check for the client, call it,
// and turn its result 0 into 1 for success. Answers come back through the sink slots, which pass
// them to m_sink or return early without one. A device-list request and its answer meet through a
// shared text id built from a counter. Construction and destruction follow a fixed order, because
// the read-count tracker keeps a plain pointer to the client.
testing::XmppClientFactory& WrapperClientFactory() {
  static testing::XmppClientFactory factory;
  return factory;
}

std::string WrapperAddress(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

}  // namespace

testing::XmppClientFactory testing::SetXmppClientFactory(XmppClientFactory factory) {
  // Handing back the previous factory lets a test restore it afterwards. Only wrappers constructed
  // later see the change, since the constructor alone reads the factory.
  return std::exchange(WrapperClientFactory(), std::move(factory));
}

COrvaMMXmppWrapper::COrvaMMXmppWrapper()
    : m_psRequestTracker(std::make_unique<PSRequestTracker>()),
      m_alertRequests(std::make_unique<AlertRequestMap>()) {
  JVT_LOG(1) << "ns_orva_messager::COrvaMMXmppWrapper::COrvaMMXmppWrapper" << " -this-:" << WrapperAddress(this);
  const testing::XmppClientFactory& factory = WrapperClientFactory();
  // An empty std::function tests false and would throw if called, hence the fallback to the
  // library's own client. Either way the destructor destroys the result.
  m_client = factory ? factory() : tqn_xmpp::CreateXmppClient();
  if (m_client != nullptr) {
    // Each cast selects the base subobject for that sink interface; with several bases these
    // pointers generally differ from one another.
    m_client->SetClientSink(static_cast<tqn_xmpp::ITQNXmppClientSink*>(this));
    m_client->SetBuddyListMgrSink(static_cast<tqn_xmpp::ITQNXmppBuddyListMgrSink*>(this));
    m_client->SetPresenceMgrSink(static_cast<tqn_xmpp::ITQNXmppPresenceMgrSink*>(this));
    m_client->SetIMMgrSink(static_cast<tqn_xmpp::ITQNXmppIMMgrSink*>(this));
    m_client->SetGroupChatMgrSink(static_cast<tqn_xmpp::ITQNGroupChatMgrSink*>(this));
    m_client->SetPersonalGroupMgrSink(static_cast<tqn_xmpp::IXmppPersonalGroupMgrSink*>(this));
  }
  // Made here rather than in the initializer list because it copies m_client, which must already
  // have its final value, null included.
  m_readCountTracker = std::make_unique<ReadCountIQRequestTracker>(m_client);
}

COrvaMMXmppWrapper::~COrvaMMXmppWrapper() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMMXmppWrapper::~COrvaMMXmppWrapper" << " -this-:" << WrapperAddress(this);
  // The links go first, so a slot that the client calls while being destroyed finds a null sink
  // and returns early.
  m_sink = nullptr;
  m_mucSink = nullptr;
  m_personalGroupSink = nullptr;
  m_pendingMessages.clear();
  if (m_client != nullptr) {
    tqn_xmpp::DestroyXmppClient(m_client);
    m_client = nullptr;
  }
  // Until this reset the tracker still holds the destroyed client's pointer, so nothing may use it
  // in between.
  m_readCountTracker.reset();
  m_psRequestTracker.reset();
  m_alertRequests.reset();
}

// ---- IOrvaMMXmppWrapper ----

int32_t COrvaMMXmppWrapper::ProcessXmppStanza(const Jvt::CStringA& stanza) {
  if (m_client == nullptr) return 0;
  // The 1 returned below means only that the stanza was handed to the client; no result of
  // PassValue is looked at.
  m_client->PassValue(stanza);
  return 1;
}

// ---- the landed operations ----

int32_t COrvaMMXmppWrapper::IsXmppConnected() {
  if (m_client == nullptr) return 0;
  int32_t state = 0;
  // A failed state query counts as not connected, and callers here treat nonzero as connected.
  return m_client->GetConnectionState(&state) == 0 ? state : 0;
}

int32_t COrvaMMXmppWrapper::GetBoundText(Jvt::CStringW& outText) {
  // Emptied first, so that each failure path leaves no stale text with the caller.
  outText.Empty();
  if (m_client == nullptr) return 0;
  tqn_xmpp::WText bound;
  if (m_client->GetBoundText(&bound) != tqn_xmpp::kXmppOk) return 0;
  outText = bound;
  return outText.IsEmpty() ? 0 : 1;
}

Jvt::CStringW COrvaMMXmppWrapper::GetXmppDomain() {
  std::wstring jid(m_myJid.view());
  const size_t at = jid.find(L'@');
  if (at == std::wstring::npos) return {};
  const size_t slash = jid.find(L'/', at + 1);
  return Jvt::CStringW(jid.substr(at + 1, slash == std::wstring::npos ? std::wstring::npos : slash - at - 1).c_str());
}

void COrvaMMXmppWrapper::RefreshPushRegistration() { PushDeviceInfo(); }

void COrvaMMXmppWrapper::RenewXmsSecret() {
  if (m_client != nullptr) m_client->RenewXMSSecret(Jvt::CStringA());
}

// There is no re-login helper: sign-on and its retries are the heartbeat's.
void COrvaMMXmppWrapper::StartReloginHelper() {}

int32_t COrvaMMXmppWrapper::SyncBuddyGroupInfo(const BuddyGroupInfo_s& info) {
  // The explicit vector selects the list overload; passing info itself would call this method
  // again without end. The 1 returned says nothing about whether anything was sent.
  SyncBuddyGroupInfo(std::vector<BuddyGroupInfo_s>{info});
  return 1;
}

int32_t COrvaMMXmppWrapper::GetDevices(Jvt::CStringW& outReqId) {
  if (m_client == nullptr || !IsXmppConnected()) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::GetDevices]-devicelist--, xmpp is not good";
    return 0;
  }
  // Counted before sending, so the first request is number 1 and becomes "devices-1". A refused
  // request still uses up its number, and outReqId then stays untouched.
  const int32_t number = ++m_deviceRequests;
  if (m_client->GetMyDevices(number) != 0) return 0;
  outReqId = Jvt::UTF8ToWide("devices-" + std::to_string(number));
  return 1;
}

int32_t COrvaMMXmppWrapper::KickoffDevice(const Jvt::CStringW& resource, const Jvt::CStringW& deviceId,
                                          Jvt::CStringW& outReqId) {
  if (m_client == nullptr || !IsXmppConnected()) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::KickoffDevice]-devicelist--, xmpp is not good, deviceId:" << deviceId
               << ", res:" << resource;
    return 0;
  }
  // The client takes the device id before the resource, the reverse of this method's parameters;
  // both are texts, so a swap would still compile.
  return m_client->SignDeviceOut(&outReqId, deviceId, resource) == 0 ? 1 : 0;
}

tqn_xmpp::ITQNGroupChatAdmin* COrvaMMXmppWrapper::GetGroupChatAdmin() {
  tqn_xmpp::ITQNXmppClient* client = GetXmppClient();
  return client != nullptr ? client->GetGroupChatAdmin() : nullptr;
}

// ---- small client-sink slots ----

int32_t COrvaMMXmppWrapper::OnLocalStateChange(int32_t state) {
  if (state == 2) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnLocalStateChange] state:" << 2;
    // Puts the watchdog time back to unset; other states leave it running.
    m_connectingWatchdog = Jvt::Time();
  }
  return 0;
}

int32_t COrvaMMXmppWrapper::OnClientValues5(int32_t a, int32_t b) {
  return m_sink != nullptr ? m_sink->RelayToAppUtil19(a, b) : 0;
}

int32_t COrvaMMXmppWrapper::OnClientValues6(int32_t a, int32_t b, int32_t c, int32_t d, const tqn_xmpp::WText& e) {
  if (m_sink == nullptr) return 0;
  // wcstol reads the leading number and ignores what follows: "12x" gives 12, and a text without a
  // number gives 0.
  return m_sink->RelayToAppUtil20(a, b, c, d, static_cast<int32_t>(std::wcstol(e.GetString(), nullptr, 10)));
}

int32_t COrvaMMXmppWrapper::OnVCardChanged(const tqn_xmpp::WText& jid, const tqn_xmpp::NText& vcard) {
  if (m_sink == nullptr) return 0;
  tqn_xmpp::VCardInfo_s record;
  // A failed parse may leave some fields filled, so the record is reset; an empty vCard skips
  // parsing.
  if (!vcard.IsEmpty() && !tqn_xmpp::ParseVCardData(vcard, &record)) record = tqn_xmpp::VCardInfo_s();
  // The first field falls back to the JID, so the messenger can still tell whose record it is when
  // the vCard was empty or unreadable.
  if (record.fields[0].IsEmpty()) record.fields[0] = jid;
  m_sink->OnFetchVCard(jid, record);
  return 0;
}

// ---- device answers: the number the request carried is its id "devices-N" ----

int32_t COrvaMMXmppWrapper::OnGetDevicesDone(int32_t value, int32_t result,
                                             const std::vector<tqn_xmpp::XmppDevice>& devices) {
  if (m_sink == nullptr) return 2;
  // The client's answer carries the number GetDevices sent; the messenger knows the request by
  // the id GetDevices gave for it.
  m_sink->HandleGetDevicesDone(Jvt::UTF8ToWide("devices-" + std::to_string(value)), result, devices);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnKickoffDeviceDone(const tqn_xmpp::WText& reqId, int32_t result) {
  if (m_sink == nullptr) return 2;
  // Unlike the device list, this answer already carries the text id that SignDeviceOut wrote for
  // the caller, so it passes through unchanged.
  m_sink->HandleKickoffDeviceDone(reqId, result);
  return 0;
}

}  // namespace ns_orva_messager
