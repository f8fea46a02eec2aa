// The P2P probing of the application object: on a worker thread of its own, when the firewall
// gate allows it, the NAT type is probed against two zone controllers of the ping list and, on
// request, a UDP port is mapped on the gateway over UPnP. The results are read under one lock by
// the UI thread (the accessors and FlushEvents); nothing else here runs on the UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Common/p2plib/SyncUrlRequestHandler.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/services.h"

class IOrvaFirewallUtil;
class IOrvaPingListProvider;
class P2PClient;

namespace p2phelper {
// Settings of section "OrvaChat".
constexpr wchar_t kSection[] = L"OrvaChat";
constexpr wchar_t kUpnpPortKey[] = L"com.orva.upnp.port";
constexpr wchar_t kEnableUpnpKey[] = L"com.orva.test.enable_upnp";
constexpr wchar_t kTriedAndFailedKey[] = L"com.client.p2p.tried_and_failed";
constexpr wchar_t kPromptTimeKey[] = L"client.prev_fw_exception.prompttime";
// The client token of the probe's test requests (19 digits); the built-in one when unset.
constexpr wchar_t kProbeTokenKey[] = L"com.orva.p2p.probe_token";

// Thread states.
constexpr int32_t kStateStarted = 0;
constexpr int32_t kStateMapPort = 1;
constexpr int32_t kStateDetect = 3;
constexpr int32_t kStateIdle = 4;

// Event types.
constexpr int32_t kEventNatType = 1;
constexpr int32_t kEventDetectFailed = 2;
constexpr int32_t kEventPortMapped = 3;
constexpr int32_t kEventMapFailed = 4;
}  // namespace p2phelper

class CQPP2PHelper final : public ::CQPP2PHelperThread {
 public:
  CQPP2PHelper();  // starts the socket layer: a failure ends the process
  ~CQPP2PHelper() override;
  CQPP2PHelper(const CQPP2PHelper&) = delete;
  CQPP2PHelper& operator=(const CQPP2PHelper&) = delete;

  // The application object's view.
  void Start(KV_webservice::IKVWebServiceAPI* webService, COrvaPingListManager* pingList,
             IQPP2PLogger* logger, int launchedByWeb) override;
  void Stop() override;
  int32_t GetResultFlag() override { return IsNatDetected(); }
  int32_t GetState() override { return GetNatResult(); }
  Jvt::CStringW GetAddress(int32_t which) override;  // only while a port is mapped
  uint16_t GetPort() override;                       // only while a port is mapped
  void IdleStep() override { FlushEvents(); }

  void Start(KV_webservice::IKVWebServiceAPI* webService, IOrvaPingListProvider* pingList,
             IQPP2PLogger* logger, int launchedByWeb);
  // Asks for a new NAT detection and, with "com.orva.test.enable_upnp" = "yes", a port mapping.
  void RequestDetection();
  // Under the lock.
  int32_t IsNatDetected();
  bool HasMappedPort();
  int32_t GetNatResult();  // 5 until a detection ran
  Jvt::CStringW GetPublicAddress();
  Jvt::CStringW GetLocalAddress();
  Jvt::CStringW GetExternalAddress();
  uint16_t GetMappedPort();
  // Hands the queued events to the logger, in order, and empties the queue.
  void FlushEvents();
  // Whether probing may run (on the worker thread, before anything else).
  bool CanStartP2PDetect(int launchedByWeb);
  // Whether the worker is running.
  bool IsRunning();

  // Tests: the firewall helper (not owned; the built-in double otherwise), the user's privilege
  // level of an old Windows (-1: 2 for an effective uid of 0, else 1), the module's folder.
  void SetFirewallUtilForTesting(IOrvaFirewallUtil* util) { m_firewallForTesting = util; }
  void SetPrivilegeLevelForTesting(int level) { m_privilegeForTesting = level; }

 private:
  class CQPP2PHelperThread;
  struct Event {
    int32_t type;
    Jvt::CStringW first;
    Jvt::CStringW second;
  };
  void Queue(int32_t type, const Jvt::CStringW& first, const Jvt::CStringW& second);

  CQPP2PHelperThread* m_thread = nullptr;
  KV_webservice::IKVWebServiceAPI* m_webService = nullptr;
  IOrvaPingListProvider* m_pingList = nullptr;
  IQPP2PLogger* m_logger = nullptr;
  int32_t m_state = p2phelper::kStateStarted;
  int32_t m_natResult = 5;
  int32_t m_natDetected = 0;
  Jvt::CStringW m_publicAddress;
  Jvt::CStringW m_localAddress;
  Jvt::CStringW m_externalAddress;
  uint16_t m_mappedPort = 0;
  uint16_t m_savedPort = 0;
  Jvt::CCritical m_lock;
  uint32_t m_requests = 0;
  bool m_newMapRequest = false;
  int m_launchedByWeb = 0;
  std::deque<Event> m_events;

  IOrvaFirewallUtil* m_firewallForTesting = nullptr;
  int m_privilegeForTesting = -1;
};
