/*
 * Probes the network from a worker thread to learn the NAT type and, on request, to map a port
 * through UPnP. Start launches the worker, which first asks CanStartP2PDetect and then steps
 * through the states in m_state until Stop sets its stop flag. RequestDetection only sets bits in
 * m_requests, which the worker picks up when idle. Results are stored in the owner under m_lock
 * for the getters, and events wait in a queue until FlushEvents passes them to the logger on its
 * caller's thread.
 */
#include "kestrinptappmodule/p2p/QPP2PHelper.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "Common/p2plib/P2PClient.h"
#include "Common/p2plib/P2PSocket.h"
#include "Common/p2plib/UPNPPortMapping.h"
#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"
#include "kestrinptappmodule/p2p/OrvaFirewallUtil.h"
#include "kestrinptappmodule/p2p/P2PInterfaces.h"
#include "kestrinptappmodule/p2p/PingListProvider.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/clock/clock.h"
#include "platform/os/os.h"

using namespace p2phelper;

namespace {

using P2PLocked = std::lock_guard<Jvt::CCritical>;


std::string P2PNarrow(const Jvt::CStringW& w) {
  const Jvt::CStringA a = Jvt::WideToUTF8(w.view());
  return std::string(a.GetString(), static_cast<size_t>(a.GetLength()));
}
Jvt::CStringW P2PWide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// The host of a zone-controller address: the text up to the first ","; from two characters
// after the first "/" to the last ":" when both are there, the whole text when neither is;
// 1 to 20 characters. Empty when none.
std::string QcHost(const std::string& address) {
  const std::string text = address.substr(0, address.find(','));
  const size_t slash = text.find('/');
  const size_t colon = text.rfind(':');
  std::string host;
  if (slash != std::string::npos && colon != std::string::npos && colon > slash) {
    // Keeps the length from going below zero: in "/:" the host would start behind the colon, so it
    // stays empty.
    if (slash + 2 <= colon) host = text.substr(slash + 2, colon - slash - 2);
  } else if (slash == std::string::npos && colon == std::string::npos) {
    host = text;
  }
  return host.size() >= 1 && host.size() <= 20 ? host : std::string();
}

// The caller handles class 0 itself, so the default word covers the remaining non-zero classes.
const wchar_t* ClassWord(int natClass) {
  switch (natClass) {
    case 1: return L"MappedIpSame";
    case 2: return L"MappedIpNotSame";
    case 3: return L"NotNat";
    default: return L"UDPBlocked";
  }
}

// One shared object, made on first use; callers must not delete the pointer.
IOrvaFirewallUtil* BuiltInFirewall() {
  static OrvaInstallerFirewallUtil util;
  return &util;
}

}  // namespace

// The worker.
class CQPP2PHelper::CQPP2PHelperThread final : public Jvt::IThread,
                                               public Jvt::CThread,
                                               public ISyncUrlRequestHandler {
 public:
  explicit CQPP2PHelperThread(CQPP2PHelper* owner) : m_owner(owner) {}

  void Run() override { ThreadProc(); }
  int SyncUrlRequest(const char* url, const char* const* headers, int headerCount,
                     const std::string& body, std::string* response) override;

  // Start sets this before the thread exists and ThreadProc clears it on leaving; Stop waits for
  // the 0.
  std::atomic<int> m_running{0};
  // Goes from 0 to 1 once. A later Start makes a new worker instead of resetting it.
  std::atomic<int> m_stop{0};

 private:
  void ThreadProc();
  bool DetectNatType(const Jvt::CStringW& address1, const Jvt::CStringW& address2,
                     int* reachable1, int* reachable2);
  bool MapPortByUPnP();
  bool MapAndVerify(uint16_t port, int* reason);
  bool Stopping() const { return m_stop.load() != 0; }

  CQPP2PHelper* m_owner;
  P2PClient* m_client = nullptr;
  // The port this run has mapped, or 0. It is used on the worker thread only, so it needs no lock.
  uint16_t m_runPort = 0;
  int m_attempts = 0;
};

int CQPP2PHelper::CQPP2PHelperThread::SyncUrlRequest(const char* url, const char* const* headers,
                                                     int headerCount, const std::string& body,
                                                     std::string* response) {
  // The lock is held through the whole request, so m_webService cannot be exchanged meanwhile, and
  // other users of m_lock wait for the answer.
  P2PLocked hold(m_owner->m_lock);
  KV_webservice::IKVWebServiceMain* main =
      m_owner->m_webService != nullptr ? m_owner->m_webService->GetMain() : nullptr;
  // Without a web service the result is 0 and *response is left untouched.
  if (main == nullptr) return 0;
  Jvt::CStringA answer;
  const int rc = main->SyncUrlRequest(Jvt::CStringA(url), headers, headerCount,
                                                       Jvt::CStringA(body), &answer);
  if (response != nullptr) response->assign(answer.GetString(), static_cast<size_t>(answer.GetLength()));
  return rc;
}

// Returns false when the two addresses give no pair of different hosts to probe. True means that
// the probe ran, even if it ended in a failure event. A flag set to 0 tells ThreadProc to drop
// that address from the list.
bool CQPP2PHelper::CQPP2PHelperThread::DetectNatType(const Jvt::CStringW& address1,
                                                     const Jvt::CStringW& address2,
                                                     int* reachable1, int* reachable2) {
  JVT_LOG(1) << "[CQPP2PHelper::CQPP2PHelperThread::DetectNatType] Start: qc1:" << address1
             << " qc2:" << address2;
  *reachable1 = 1;
  *reachable2 = 1;
  const std::string host1 = QcHost(P2PNarrow(address1));
  const std::string host2 = QcHost(P2PNarrow(address2));
  if (host1.empty() || host2.empty()) {
    // When neither address parses, only the first is reported and flagged; the second is judged in
    // a later round.
    const Jvt::CStringW& bad = host1.empty() ? address1 : address2;
    JVT_LOG(2) << "[CQPP2PHelper::CQPP2PHelperThread::DetectNatType] Failed to parse QC ip address:"
               << bad;
    m_owner->Queue(kEventDetectFailed, L"QCAddress", bad);
    *(host1.empty() ? reachable1 : reachable2) = 0;
    return false;
  }
  if (host1 == host2) {
    *reachable1 = 0;
    // Only the first address is flagged, so one of the two entries for this host stays in the
    // list.
    m_owner->Queue(kEventDetectFailed, L"QCSame", P2PWide(host1));
    return false;
  }
  int natClass = 0;
  const int result = m_client->getNatType(reachable1, reachable2, &natClass, host1, host2);
  // The public address is in place with the result, before the event goes out: the user
  // interface reads it when the event arrives.
  const Jvt::CStringW publicAddress = P2PWide(m_client->getPublicAddress());
  {
    P2PLocked hold(m_owner->m_lock);
    m_owner->m_natResult = result;
    // Result 0 counts as not detected, and GetNatResult then answers 5.
    m_owner->m_natDetected = result != 0 ? 1 : 0;
    m_owner->m_publicAddress = publicAddress;
  }
  if (natClass != 0) {
    m_owner->Queue(kEventNatType, P2PWide(std::to_string(result)), ClassWord(natClass));
  } else {
    m_owner->Queue(kEventDetectFailed, L"Socket", P2PWide(host1));
  }
  JVT_LOG(1) << "[CQPP2PHelper::CQPP2PHelperThread::DetectNatType] End: Nat type is:" << result;
  return true;
}

// Maps one port, removes a leftover of an earlier run, and publishes the new mapping only once it
// is verified. *reason is reset on entry, so it describes this try alone.
bool CQPP2PHelper::CQPP2PHelperThread::MapAndVerify(uint16_t port, int* reason) {
  *reason = 0;
  const bool added = m_client->mapPort(port, reason);
  m_runPort = added ? port : 0;
  const std::string local = m_client->getLocalAddress();
  const std::string external = added ? m_client->getExternalAddress() : std::string();
  uint16_t saved = 0;
  {
    P2PLocked hold(m_owner->m_lock);
    saved = m_owner->m_savedPort;
    // Taking the saved port and zeroing it in one locked step means that a second try does not
    // unmap it again.
    m_owner->m_savedPort = 0;
  }
  // The mapping a former run left behind goes first.
  if (saved != 0 && saved != port) m_client->unmapPort(saved);
  // The check comes after the clean-up, so the leftover mapping is removed even when the new one
  // failed.
  if (!added) return false;
  if (!m_client->verifyPortMapping(reason, port)) {
    // A mapping the gateway got but does not report as asked is not left behind.
    m_client->unmapPort(port);
    m_runPort = 0;
    return false;
  }
  // Kept in the settings so that the next Start can find this port and have it removed if it is
  // still mapped.
  Jvt::GetOrvaAppPropData()->SetIntValue(kUpnpPortKey, port, kSection);
  {
    // The addresses and the port change together, before the event is queued, so whoever reacts to
    // the event reads the matching values.
    P2PLocked hold(m_owner->m_lock);
    m_owner->m_localAddress = P2PWide(local);
    m_owner->m_externalAddress = P2PWide(external);
    m_owner->m_mappedPort = port;
  }
  m_owner->Queue(kEventPortMapped, P2PWide(external), P2PWide(local));
  return true;
}

// Tries two random ports at most and skips the second when a stop is wanted. The event carries the
// reason of the last try made.
bool CQPP2PHelper::CQPP2PHelperThread::MapPortByUPnP() {
  int reason = 0;
  if (MapAndVerify(p2p::RandomPort(), &reason)) return true;
  if (!Stopping() && MapAndVerify(p2p::RandomPort(), &reason)) return true;
  // Clears the stored port, so the next Start has no leftover to remove.
  Jvt::GetOrvaAppPropData()->SetIntValue(kUpnpPortKey, 0, kSection);
  m_owner->Queue(kEventMapFailed, Jvt::UTF8ToWide(p2p::UpnpReasonName(reason)), Jvt::CStringW());
  return false;
}

// Runs the state machine: started, detect, idle, and from idle back to detect or on to port
// mapping. m_lock is taken for short looks at the shared fields and released before probing,
// mapping or sleeping, because the helpers called there take it themselves.
void CQPP2PHelper::CQPP2PHelperThread::ThreadProc() {
  int launchedByWeb = 0;
  {
    P2PLocked hold(m_owner->m_lock);
    launchedByWeb = m_owner->m_launchedByWeb;
  }
  if (!m_owner->CanStartP2PDetect(launchedByWeb)) {
    // Stop waits for this flag, so the early way out has to clear it too.
    m_running = 0;
    return;
  }
  try {
    m_client = new P2PClient();
    m_client->setUrlRequestHandler(this);
    Jvt::CStringW token;
    if (Jvt::GetOrvaAppPropData()->GetStringValue(kProbeTokenKey, &token, kSection) == 1 &&
        !token.IsEmpty()) {
      m_client->setClientToken(P2PNarrow(token));
    }
    while (!Stopping()) {
      int32_t state = 0;
      {
        P2PLocked hold(m_owner->m_lock);
        state = m_owner->m_state;
      }
      switch (state) {
        case kStateStarted: {
          Jvt::CThread::Sleep(100);
          P2PLocked hold(m_owner->m_lock);
          m_owner->m_state = kStateDetect;
          break;
        }
        case kStateDetect: {
          Jvt::CStringW qc1, qc2;
          IOrvaPingListProvider* provider = nullptr;
          {
            P2PLocked hold(m_owner->m_lock);
            provider = m_owner->m_pingList;
          }
          // With fewer than two addresses the state stays at detect and is tried again every 500
          // ms. GetFirstTwo has by then noted that a new list is wanted, unless a request is
          // pending.
          if (provider == nullptr || provider->GetFirstTwo(&qc1, &qc2) == 0) {
            Jvt::CThread::Sleep(500);
            break;
          }
          int reachable1 = 1, reachable2 = 1;
          if (DetectNatType(qc1, qc2, &reachable1, &reachable2)) {
            Jvt::CStringW publicAddress;
            {
              P2PLocked hold(m_owner->m_lock);
              publicAddress = m_owner->m_publicAddress;
            }
            JVT_LOG(1) << "[CQPP2PHelper::CQPP2PHelperThread::ThreadProc] detect success, public IP:"
                       << publicAddress;
          } else {
            JVT_LOG(1) << "[CQPP2PHelper::CQPP2PHelperThread::ThreadProc] detect failed";
          }
          P2PLocked hold(m_owner->m_lock);
          // A dropped address also asks for another detection. If the list is a, b, c and b does
          // not answer, b goes and the next round probes a and c.
          if (reachable1 == 0) {
            provider->Remove(qc1);
            m_owner->m_requests |= 1;
          }
          if (reachable2 == 0) {
            provider->Remove(qc2);
            m_owner->m_requests |= 1;
          }
          // Failure leads to idle as well; what happens next depends on the request bits alone.
          m_owner->m_state = kStateIdle;
          break;
        }
        case kStateMapPort: {
          ++m_attempts;
          MapPortByUPnP();
          P2PLocked hold(m_owner->m_lock);
          // Rounds one and two ask for another try and round three does not. With two ports a
          // round, one request tries six ports at most.
          if (m_owner->m_mappedPort == 0 && m_attempts < 3) m_owner->m_requests |= 2;
          // Without a detected NAT the worker goes through detection first, and a mapping retry
          // waits in m_requests until idle.
          m_owner->m_state = m_owner->m_natDetected != 0 ? kStateIdle : kStateDetect;
          break;
        }
        case kStateIdle: {
          bool wait = false;
          {
            P2PLocked hold(m_owner->m_lock);
            // Detection goes before mapping. With both bits set, m_requests is 3: this pass leaves
            // 2 and detects, and mapping starts at a later idle pass.
            if ((m_owner->m_requests & 1) != 0) {
              m_owner->m_requests &= ~1u;
              m_owner->m_state = kStateDetect;
            } else if ((m_owner->m_requests & 2) != 0) {
              m_owner->m_requests &= ~2u;
              // Only a request from outside restarts the count. The worker's own retries set the
              // same bit, and resetting for them would undo the limit of three rounds.
              if (m_owner->m_newMapRequest) {
                m_owner->m_newMapRequest = false;
                m_attempts = 0;
              }
              m_owner->m_state = kStateMapPort;
            } else {
              wait = true;
            }
          }
          // The sleep is outside the locked block, so RequestDetection and the getters are not
          // held up by it.
          if (wait) Jvt::CThread::Sleep(500);
          break;
        }
        default:
          Jvt::CThread::Sleep(500);
          break;
      }
    }
    // Removes this run's mapping from the gateway when the loop ends on a stop.
    if (m_runPort != 0) m_client->unmapPort(m_runPort);
  } catch (...) {
    JVT_LOG(3) << "[CQPP2PHelper::CQPP2PHelperThread::ThreadProc] Error! failed to execute data thread!";
  }
  delete m_client;
  m_client = nullptr;
  // Has to stay the last step, since Stop deletes the worker once it reads 0.
  m_running = 0;
}

CQPP2PHelper::CQPP2PHelper() { p2p::StartWinsock(); }

// The worker holds a plain pointer to this object, so it must have ended before the members go.
CQPP2PHelper::~CQPP2PHelper() { Stop(); }

void CQPP2PHelper::Start(KV_webservice::IKVWebServiceAPI* webService,
                         COrvaPingListManager* pingList, IQPP2PLogger* logger,
                         int launchedByWeb) {
  // The cast selects the overload below; without it this method would call itself.
  Start(webService, static_cast<IOrvaPingListProvider*>(pingList), logger, launchedByWeb);
}

void CQPP2PHelper::Start(KV_webservice::IKVWebServiceAPI* webService,
                         IOrvaPingListProvider* pingList, IQPP2PLogger* logger,
                         int launchedByWeb) {
  // A worker that ended by itself still counts here, so a new run needs Stop first, even if
  // IsRunning is already false.
  if (m_thread != nullptr) return;
  int32_t saved = 0;
  Jvt::GetOrvaAppPropData()->GetIntValue(kUpnpPortKey, &saved, kSection);
  {
    P2PLocked hold(m_lock);
    m_webService = webService;
    m_pingList = pingList;
    m_logger = logger;
    // Only 1 to 65535 is a port; a stored 70000 or -1 becomes 0, which means nothing to clean up.
    m_savedPort = saved > 0 && saved <= 65535 ? static_cast<uint16_t>(saved) : 0;
    m_launchedByWeb = launchedByWeb;
  }
  m_thread = new (std::nothrow) CQPP2PHelperThread(this);
  if (m_thread == nullptr) return;
  // Set before the thread is created, so a Stop right after Start waits for the worker instead of
  // reading 0 too early.
  m_thread->m_running = 1;
  if (!m_thread->Create(m_thread, "p2p.probe")) {
    // The object stays in m_thread after a failed start; with the flag at 0, Stop deletes it
    // without waiting.
    m_thread->m_running = 0;
    JVT_LOG(3) << "[CQPP2PHelper::Start] failed to start the probing thread";
  }
}

void CQPP2PHelper::Stop() {
  if (m_thread == nullptr) return;
  m_thread->m_stop = 1;
  while (m_thread->m_running.load() != 0) Jvt::CThread::Sleep(50);
  delete m_thread;  // joins the ended thread
  m_thread = nullptr;
  // Cleared after the worker has ended, because it uses these pointers while it runs. Events still
  // queued are discarded by the next FlushEvents if no logger has been set again.
  P2PLocked hold(m_lock);
  m_webService = nullptr;
  m_pingList = nullptr;
  m_logger = nullptr;
}

bool CQPP2PHelper::IsRunning() { return m_thread != nullptr && m_thread->m_running.load() != 0; }

// Bit 1 asks for detection and bit 2 for port mapping, the latter only when the setting is exactly
// "yes". The worker reads the bits when it is idle, so the effect can come after a sleep of 500 ms
// or a longer step.
void CQPP2PHelper::RequestDetection() {
  Jvt::CStringW upnp;
  const bool enable =
      Jvt::GetOrvaAppPropData()->GetStringValue(kEnableUpnpKey, &upnp, kSection) == 1 &&
      upnp.view() == L"yes";
  P2PLocked hold(m_lock);
  m_requests |= 1;
  if (enable) {
    m_requests |= 2;
    m_newMapRequest = true;
  }
}

int32_t CQPP2PHelper::IsNatDetected() {
  P2PLocked hold(m_lock);
  return m_natDetected;
}
bool CQPP2PHelper::HasMappedPort() {
  P2PLocked hold(m_lock);
  return m_mappedPort != 0;
}
int32_t CQPP2PHelper::GetNatResult() {
  P2PLocked hold(m_lock);
  return m_natDetected != 0 ? m_natResult : 5;
}
Jvt::CStringW CQPP2PHelper::GetPublicAddress() {
  P2PLocked hold(m_lock);
  return m_publicAddress;
}
Jvt::CStringW CQPP2PHelper::GetLocalAddress() {
  P2PLocked hold(m_lock);
  return m_localAddress;
}
Jvt::CStringW CQPP2PHelper::GetExternalAddress() {
  P2PLocked hold(m_lock);
  return m_externalAddress;
}
uint16_t CQPP2PHelper::GetMappedPort() {
  P2PLocked hold(m_lock);
  return m_mappedPort;
}

// Answers with empty text until a port is mapped, even for the public address, which
// GetPublicAddress returns without that condition.
Jvt::CStringW CQPP2PHelper::GetAddress(int32_t which) {
  P2PLocked hold(m_lock);
  if (m_mappedPort == 0) return Jvt::CStringW();
  switch (which) {
    case 0: return m_publicAddress;
    case 1: return m_localAddress;
    case 2: return m_externalAddress;
    default: return Jvt::CStringW();
  }
}

uint16_t CQPP2PHelper::GetPort() { return GetMappedPort(); }

void CQPP2PHelper::Queue(int32_t type, const Jvt::CStringW& first, const Jvt::CStringW& second) {
  P2PLocked hold(m_lock);
  m_events.push_back(Event{type, first, second});
}

void CQPP2PHelper::FlushEvents() {
  P2PLocked hold(m_lock);
  for (const Event& e : m_events) {
    // The logger is called with m_lock held, so the worker waits at its next use of the lock until
    // the events are handed over. Without a logger they are dropped.
    if (m_logger != nullptr) m_logger->LogP2PEvent(e.type, e.first, e.second);
  }
  m_events.clear();
}

// Decides on the worker thread whether probing may begin. Systems before major version 6 need
// level 2; later ones need an enabled firewall rule for the meeting program. Where the rule is
// missing, this may start the installer that adds it, but the answer is still false, so probing
// has to wait for a later Start that finds the rule.
bool CQPP2PHelper::CanStartP2PDetect(int launchedByWeb) {
  const plat::os::identity_t os = plat::os::identity();
  if (os.version.major < 6) {
    // A test value of 0 or more replaces the real check, in which effective user id 0 gives level
    // 2.
    const int level = m_privilegeForTesting >= 0 ? m_privilegeForTesting : (geteuid() == 0 ? 2 : 1);
    if (level == 2) {
      JVT_LOG(1) << "[CQPP2PHelper::CanStartP2PDetect] XP or lower, use has admin privilege, start P2P detect.";
      return true;
    }
    JVT_LOG(1) << "[CQPP2PHelper::CanStartP2PDetect] XP or lower, use has no admin privilege, do not start P2P detect.";
    return false;
  }
  IOrvaFirewallUtil* firewall = m_firewallForTesting != nullptr ? m_firewallForTesting : BuiltInFirewall();
  const Jvt::CStringW folder = GetConfModuleFolder();
  const int rule = firewall->IsUsable() ? firewall->IsAppRuleEnabled(folder + L"/Larkel.exe") : -1;
  if (rule < 0) {
    JVT_LOG(2) << "[CQPP2PHelper::CanStartP2PDetect] Firewall util broken, cannot start P2P detect.";
    return false;
  }
  if (rule == 1) {
    JVT_LOG(1) << "[CQPP2PHelper::CanStartP2PDetect] Has firewall rule, start P2P detect.";
    return true;
  }
  if (launchedByWeb != 0) {
    JVT_LOG(1) << "[CQPP2PHelper::CanStartP2PDetect] Hasno firewall rule, launch by web, do not start P2P detect.";
    return false;
  }
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  bool triedAndFailed = false;
  // The installer is started only if this flag is stored and true; a missing value counts as
  // false.
  if (props->GetBoolValue(kTriedAndFailedKey, &triedAndFailed, kSection) != 1 || !triedAndFailed) {
    return false;
  }
  const int64_t now = plat::clock::real_time_us() / 1000000;
  int64_t prompted = 0;
  if (props->GetInt64Value(kPromptTimeKey, &prompted, kSection) == 1) {
    const int64_t hours = (now - prompted) / 3600;
    // Whole hours are compared, so 239 hours 59 minutes still blocks and 240 hours, ten days, does
    // not. A stored time in the future, as after the clock was set back, does not block either.
    if (now >= prompted && hours < 240) return false;
  }
  uint32_t lastError = 0;
  if (firewall->LaunchAddFirewallExceptionInstaller(folder, folder + L"/Installer.exe", &lastError) != 0) {
    JVT_LOG(1) << "[CQPP2PHelper::CanStartP2PDetect] Created Prompt Process.";
  } else {
    JVT_LOG(2) << "[CQPP2PHelper::CanStartP2PDetect] Failed to call LaunchAddFirewallExceptionInstaller, last error:"
               << lastError;
  }
  // Both values are written whether or not the installer started. Another prompt therefore needs
  // the flag set again as well as the 240 hours.
  props->SetInt64Value(kPromptTimeKey, now, kSection);
  props->SetBoolValue(kTriedAndFailedKey, false, kSection);
  return false;
}
