// The module client: the host message queue's client and, behind it, the application object
// (with its white-label layer). InitModule returns it as the message-queue client; the class
// ids answer the application object's sub-objects, never the client's own address.
#pragma once

#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "outside/jvt/message_queue.h"

class CKVPTAppModuleClient : public Jvt::IJvtMessageQueueClient, public CKVPTAppPso {
 public:
  explicit CKVPTAppModuleClient(CKVPTAppManagerFactory* factory = DefaultKVPTAppManagerFactory());
  ~CKVPTAppModuleClient() override;

  // Jvt::IJvtMessageQueueClient
  void AsyncMessageReceived(const char* id, void* reserved1, void* reserved2) override;
  int SyncMessageReceived(const char* id, void* reserved1, const Jvt::JvtMQ_Msg* msg,
                          void* reserved2) override;
  const char* GetModuleID() override;
  void* QueryInterfaceByClassID(const char* class_id) override;

  // The application-provider places the client takes over.
  int UICommandReceived(int command) override;
  int RunMainMessageLoop() override;
  bool AddIdleHandle(Jvt::IKVIdleHandler* handler) override;
  bool RemoveIdleHandle(Jvt::IKVIdleHandler* handler) override;
};

inline constexpr char kPTAppModuleId[] = "com.ruvevu.module.PTApp";
