// The messenger database the data-model benchmarks fill and read: the process's instance, opened
// for the benchmark's own user.
#pragma once

#include "outside/jvt/messenger_db.h"

namespace mmessager_bench {

inline orva_data::IOrvaMessengerDB* Db() { return Jvt::msgdb::instance(); }

// Opens (creating it when new) the desktop file of `jid`; false when it cannot be opened.
inline bool OpenDb(const Jvt::CStringW& jid) {
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = jid;
  info.mode = 1;
  info.desktopFlag = 1;
  return Db()->InitDBFile(info) != 0;
}

}  // namespace mmessager_bench
