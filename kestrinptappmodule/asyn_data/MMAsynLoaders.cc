/*
 * Finds the client data's messenger database for the loaders, and builds a data model's loader set
 * from a replaceable factory topped up with real loaders.
 */
#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"

#include <atomic>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "outside/jvt/client_data.h"

namespace ns_orva_messager {

// The client data's database, or none when the host has no client data; `found` tells which.
orva_data::IOrvaMessengerDB* ClientDataDB(bool& found) {
  Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData();
  // True even when the client data holds no database yet, in which case the caller receives null
  // with found set.
  found = data != nullptr;
  return found ? data->GetMessengerDB() : nullptr;
}

const char* NullText(const void* p) { return p == nullptr ? "YES" : "NO"; }

namespace {

std::atomic<AsynLoaderFactory> g_factory{nullptr};

}  // namespace

AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory) { return g_factory.exchange(factory); }

AsynLoaders_s MakeAsynLoaders() {
  // Read once, so the null test and the call use the same pointer.
  const AsynLoaderFactory factory = g_factory.load();
  AsynLoaders_s l = factory ? factory() : AsynLoaders_s{};
  if (!l.messages) l.messages = std::make_unique<AsynMessageLoader>();
  if (!l.atEvents) l.atEvents = std::make_unique<AsynAtEventLoader>();
  if (!l.sendInfos) l.sendInfos = std::make_unique<AsynMessageSendInfoLoader>();
  return l;
}

}  // namespace ns_orva_messager
