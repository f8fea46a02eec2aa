// A messenger of the benchmarks signed in as the product does it after a web login, on the
// benchmark user's own database file.
#pragma once

#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"

namespace mmessager_bench {

inline void SignIn(ns_orva_messager::COrvaMessenger& messenger, ns_orva_messager::testing::ScriptedMessagerUtil& util,
                   const Jvt::CStringW& jid) {
  OpenDb(jid);
  util.myJid = jid;
  messenger.SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
  ns_orva_messager::WebLoginInfo_s info;
  info.myJid = jid;
  messenger.PrepareAfterWebLogin();
  messenger.InitWithLoginInfo(info);
}

}  // namespace mmessager_bench
