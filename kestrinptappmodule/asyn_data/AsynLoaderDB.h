// What every background reader of the messenger database shares: the client data's database
// and the log lines' null marks (defined in MMAsynLoaders.cc).
#pragma once

#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

// The client data's database, or none when the host has no client data; `found` tells which.
orva_data::IOrvaMessengerDB* ClientDataDB(bool& found);
const char* NullText(const void* p);

}  // namespace ns_orva_messager
