// The second process of the messenger database tests.
//   msgdb_peer block <jid>          inside a transaction block adds 200 messages, prints
//                                    "inside" and waits to be killed
//   msgdb_peer upgrade <old> <new>  upgrades a buddy JID with a hook that prints "halfway" and
//                                    waits to be killed
#include <unistd.h>

#include <cstdio>
#include <string>

#include "outside/jvt/client_data.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"

namespace {

orva_data::IOrvaMessengerDB* open_db(const char* jid) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = plat::text::utf8_to_wide(jid);
  info.mode = 1;
  return db->InitDBFile(info) ? db : nullptr;
}

[[noreturn]] void wait_forever(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  orva_data::IOrvaMessengerDB* db = open_db(argv[2]);
  if (db == nullptr) return 3;
  if (mode == "block") {
    Jvt::COrvaCurrMessengerDBTransactionBlock outer;
    Jvt::COrvaCurrMessengerDBTransactionBlock inner;
    for (int i = 0; i < 200; ++i) {
      orva_data::MessageDBRecordEx_s r;
      r.messageId = L"killed-" + std::to_wstring(i);
      r.peerJid = L"peer@x";
      r.messageTime = 1000000LL * (i + 1);
      if (!db->AddMessage(r)) return 4;
    }
    wait_forever("inside");
  }
  if (mode == "upgrade" && argc == 5) {
    Jvt::msgdb::testing_set_upgrade_hook([] { wait_forever("halfway"); });
    const int ok = Jvt::GetOrvaClientData()->UpgradeBuddyJID(L"", plat::text::utf8_to_wide(argv[3]),
                                                             plat::text::utf8_to_wide(argv[4]));
    return ok ? 0 : 5;
  }
  return 2;
}
