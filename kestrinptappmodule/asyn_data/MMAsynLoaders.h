// The messenger's background readers of its database: the message loader (two-stage reads
// and the local-search migration), the at-event, send-info and recent-search loaders, and the
// two index searchers. Every start answers at once (non-zero: started, the request id filled);
// the database answers later on the UI loop, never from inside the start, through the
// callback base each class brings. Nothing here locks: starts, answers and resets all run on
// the UI thread.
//
// The data model makes its three loaders through a factory hook (tests install doubles
// there); without one it gets these real loaders.
//
// One header per reader beside this one; this one holds the data model's factory.
#pragma once

#include <memory>

#include "kestrinptappmodule/asyn_data/AsynAtEventLoader.h"
#include "kestrinptappmodule/asyn_data/AsynGroupMemberLoader.h"
#include "kestrinptappmodule/asyn_data/AsynIndexSearch.h"
#include "kestrinptappmodule/asyn_data/AsynMessageLoader.h"
#include "kestrinptappmodule/asyn_data/AsynMessageSendInfoLoader.h"
#include "kestrinptappmodule/asyn_data/AsynSearchLoader.h"

namespace ns_orva_messager {

struct AsynLoaders_s {
  std::unique_ptr<AsynMessageLoader> messages;
  std::unique_ptr<AsynAtEventLoader> atEvents;
  std::unique_ptr<AsynMessageSendInfoLoader> sendInfos;
};

// Makes the three loaders of one data model. Never answers a null loader.
using AsynLoaderFactory = AsynLoaders_s (*)();

// Installs the factory the data model's constructor uses; null restores the real loaders.
// Answers the factory that was installed before.
AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory);
// The loaders the data model's constructor gets; a loader a factory leaves null is a real one.
AsynLoaders_s MakeAsynLoaders();

}  // namespace ns_orva_messager
