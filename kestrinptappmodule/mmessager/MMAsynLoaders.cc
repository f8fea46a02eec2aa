/*
 * Builds the set of three loaders, using the installed factory when there is one and do-nothing
 * loaders otherwise. The hook is one process-wide pointer, read each time a set is made, so
 * changing it affects later sets and not those already handed out. Whatever the factory answers,
 * empty slots are filled before the set is returned, which lets the receiver use all three
 * pointers without a null check.
 */
#include "kestrinptappmodule/mmessager/MMAsynLoaders.h"

#include <atomic>

#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"

namespace ns_orva_messager {

void AsynAtEventLoader::NotifyAtEventsLoaded(const Jvt::CStringW& sessionId) {
  if (m_pEventListener != nullptr) m_pEventListener->OnAtEventsLoaded(sessionId);
}

namespace {

class InertMessageLoader final : public AsynMessageLoader {
 public:
  void InitDB(orva_data::IOrvaMessengerDB*, IOrvaMessageContainer*) override {}
  int32_t QueryMessages(const std::vector<SessionLastMessage_s>&, const Jvt::CStringW&) override {
    return 0;
  }
  int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>&,
                                             const Jvt::CStringW&) override {
    return 0;
  }
  void Reset() override {}
};

class InertAtEventLoader final : public AsynAtEventLoader {
 public:
  void InitDB(orva_data::IOrvaMessengerDB*, IOrvaChatSessionContainer*) override {}
  int32_t QueryAllAtEvents() override { return 0; }
  void Reset() override {}
};

class InertSendInfoLoader final : public AsynMessageSendInfoLoader {
 public:
  void InitDB(orva_data::IOrvaMessengerDB*) override {}
  int32_t AsyncQueryAllMessageSendInfos() override { return 0; }
  // Null is also the answer of a read still under way, so a caller that polls this loader never
  // sees rows.
  const std::vector<orva_data::MessageSendInfo_s>* GetLoadedSendInfos() const override {
    return nullptr;
  }
  void Reset() override {}
};

std::atomic<AsynLoaderFactory> g_factory{nullptr};

}  // namespace

AsynLoaders_s MakeInertAsynLoaders() {
  AsynLoaders_s l;
  l.messages = std::make_unique<InertMessageLoader>();
  l.atEvents = std::make_unique<InertAtEventLoader>();
  l.sendInfos = std::make_unique<InertSendInfoLoader>();
  return l;
}

// The exchange swaps and reads in one step, so the caller gets exactly the factory it displaced
// and can put it back later.
AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory) {
  return g_factory.exchange(factory);
}

AsynLoaders_s MakeAsynLoaders() {
  // Read once into a local, so the null test and the call see the same pointer even if another
  // thread swaps the hook in between.
  const AsynLoaderFactory factory = g_factory.load();
  AsynLoaders_s l = factory ? factory() : MakeInertAsynLoaders();
  if (!l.messages) l.messages = std::make_unique<InertMessageLoader>();
  if (!l.atEvents) l.atEvents = std::make_unique<InertAtEventLoader>();
  if (!l.sendInfos) l.sendInfos = std::make_unique<InertSendInfoLoader>();
  return l;
}

}  // namespace ns_orva_messager
