/*
 * Receives host messages by text id and turns them into calls on the application object that
 * shares this instance. A synchronous message is matched by id, parsed into its typed record,
 * logged and then dispatched, so a notification runs only after a successful parse. Asynchronous
 * messages are only logged. Class-id queries and the application-provider calls connect the host
 * to the base classes behind the client.
 */
#include "kestrinptappmodule/PTAppModuleClient.h"

#include <cstring>

#include "outside/jvt/host_messages.h"
#include "outside/jvt/jvt_log.h"

namespace {

using Jvt::HostMessage::kAfterInit;
using Jvt::HostMessage::kAppActive;
using Jvt::HostMessage::kAppEvent;
using Jvt::HostMessage::kAppInActive;
using Jvt::HostMessage::kBeforeTerm;
using Jvt::HostMessage::kNetworkState;

// An array rather than a pointer, streamed in front of the log lines of SyncMessageReceived.
constexpr char kPrefix[] = "[CKVPTAppModuleClient::SyncMessageReceived] ";

// Compares with the literal up to and including its terminating zero: a prefix or a longer id
// differs (and nothing past the id's own end is read).
bool Is(const char* id, const char* literal) { return std::strcmp(id, literal) == 0; }

}  // namespace

CKVPTAppModuleClient::CKVPTAppModuleClient(CKVPTAppManagerFactory* factory)
    : CKVPTAppPso(factory) {
  JVT_LOG(1) << "[CKVPTAppModuleClient::CKVPTAppModuleClient]";
}

CKVPTAppModuleClient::~CKVPTAppModuleClient() {
  JVT_LOG(1) << "[CKVPTAppModuleClient::~CKVPTAppModuleClient]";
}

void CKVPTAppModuleClient::AsyncMessageReceived(const char* id, void*, void*) {
  // A null id is replaced by a text before streaming, because writing a null character pointer to
  // a stream is not allowed.
  JVT_LOG(1) << "[CKVPTAppModuleClient::AsyncMessageReceived] id: " << (id != nullptr ? id : "NULL");
}

// Answers 4 for a null id, 7 when a known message does not parse, and 0 otherwise. An unknown id
// also gives 0, so the result does not show whether a message was handled.
int CKVPTAppModuleClient::SyncMessageReceived(const char* id, void*, const Jvt::JvtMQ_Msg* msg,
                                              void*) {
  JVT_LOG(1) << kPrefix << "id: " << (id != nullptr ? id : "NULL");
  if (id == nullptr) return 4;
  using namespace Jvt::Archive;
  if (Is(id, kAfterInit)) {
    CKVMBMessage_NotifyAfterInit m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix << "Error! fail to parse notify module after init message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received module after-init message for app: " << m.Get_AppName();
    // The qualified name calls the CKVPTApp version directly, without virtual dispatch; the
    // before-term branch does the same, while the other notifications are called unqualified.
    CKVPTApp::NotifyAfterAppInit();
    return 0;
  }
  if (Is(id, kBeforeTerm)) {
    CKVMBMessage_NotifyBeforeTerm m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix << "Error! fail to parse module before-term message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received module before-term message for app: " << m.Get_AppName();
    CKVPTApp::NotifyBeforeAppTerm();
    return 0;
  }
  if (Is(id, kAppActive)) {
    CKVMBMessage_NotifyAppActive m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix << "Error! fail to parse CKVMBMessage_NotifyAppActive message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received CKVMBMessage_NotifyAppActive for Reason: " << m.Get_Reason();
    NotifyAppActive();
    return 0;
  }
  if (Is(id, kAppInActive)) {
    CKVMBMessage_NotifyAppInActive m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix << "Error! fail to parse CKVMBMessage_NotifyAppInActive message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received CKVMBMessage_NotifyAppInActive for Reason: "
               << m.Get_Reason();
    NotifyAppInActive();
    return 0;
  }
  if (Is(id, kNetworkState)) {
    CKVMBMessage_NotifyNetworkStateChanged m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix
                 << "Error! fail to parse CKVMBMessage_NotifyNetworkStateChanged message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received CKVMBMessage_NotifyNetworkStateChanged for State: "
               << m.Get_State() << " flag:" << m.Get_Flag();
    // State and flag are read from the record parsed in this block, which ends with it; values
    // needed later must be copied.
    NotifyNetworkState(m.Get_State(), m.Get_Flag());
    return 0;
  }
  if (Is(id, kAppEvent)) {
    CKVMBMessage_NotifyAppEvent m;
    if (!m.ParseMsg(msg)) {
      JVT_LOG(3) << kPrefix << "Error! fail to parse CKVMBMessage_NotifyAppEvent message";
      return 7;
    }
    JVT_LOG(1) << kPrefix << "Received CKVMBMessage_NotifyAppEvent for ID: " << m.Get_EventID()
               << " param:" << m.Get_Param();
    NotifyAppEvent(m.Get_EventID(), m.Get_Param());
    return 0;
  }
  return 0;
}

const char* CKVPTAppModuleClient::GetModuleID() { return kPTAppModuleId; }

// Each cast yields the address of that base inside the object, and the bases can lie at different
// offsets. Since the result is a void pointer, the caller must cast it back to exactly the
// interface it asked for; returning this unconverted would give a wrong address. Ids are compared
// whole and with case, and an unknown or null id answers null.
void* CKVPTAppModuleClient::QueryInterfaceByClassID(const char* class_id) {
  if (class_id == nullptr) return nullptr;
  if (std::strcmp(class_id, "ruvevu.class.IKVPTAppAPI") == 0) {
    return static_cast<IKVPTAppAPI*>(this);
  }
  if (std::strcmp(class_id, "ruvevu.class.IKVAppProvider") == 0) {
    return static_cast<Jvt::IKVAppProvider*>(this);
  }
  if (std::strcmp(class_id, "ruvevu.class.CLASS_ID_IKVIdleHandler") == 0) {
    return static_cast<Jvt::IKVIdleHandler*>(this);
  }
  return nullptr;
}

// The qualification is what reaches the base: an unqualified call would enter this override again
// and recurse without end.
int CKVPTAppModuleClient::UICommandReceived(int command) {
  return CKVPTApp::UICommandReceived(command);
}
// This and the two idle-handler methods name Jvt::CKVAppProxy explicitly, which settles whose
// version runs and keeps them from calling themselves.
int CKVPTAppModuleClient::RunMainMessageLoop() { return Jvt::CKVAppProxy::RunMainMessageLoop(); }
bool CKVPTAppModuleClient::AddIdleHandle(Jvt::IKVIdleHandler* handler) {
  return Jvt::CKVAppProxy::AddIdleHandle(handler);
}
bool CKVPTAppModuleClient::RemoveIdleHandle(Jvt::IKVIdleHandler* handler) {
  return Jvt::CKVAppProxy::RemoveIdleHandle(handler);
}
