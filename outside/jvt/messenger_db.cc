#include "outside/jvt/messenger_db.h"

namespace Jvt::msgdb {

orva_data::IOrvaMessengerDB* instance() { return nullptr; }
int handle_my_jid_upgrade(const CStringW&, const CStringW&, const CStringW&) { return 0; }
int upgrade_buddy_jid(const CStringW&, const CStringW&, const CStringW&) { return 0; }

}  // namespace Jvt::msgdb
