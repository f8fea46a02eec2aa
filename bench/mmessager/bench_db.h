// The messenger database the data-model benchmarks fill and read: the process's instance, opened
// for the benchmark's own user.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Closes whatever file is open and opens (creating it when new) the one of `jid`; its path.
inline std::string OpenFresh(const Jvt::CStringW& jid) {
  Db()->SignOff();
  OpenDb(jid);
  return Jvt::msgdb::path_for_tests();
}

// What the data model's sign-in reads of the open file, as the database's records: buddies, chat
// groups, sessions, buddy groups with all their members, the named lists it starts from,
// deleted sessions and subscription requests.
struct StartupRecords {
  std::vector<orva_data::BuddyDBRecord_s> buddies;
  std::vector<orva_data::GroupDBRecord_s> groups;
  std::vector<orva_data::SessionDBRecord_s> sessions;
  std::vector<orva_data::BuddyGroupRecord_s> buddyGroups;
  std::map<int32_t, std::vector<Jvt::CStringW>> members;
  std::vector<std::vector<Jvt::CStringW>> lists;
  std::vector<Jvt::CStringW> deletedSessions;
  std::vector<orva_data::SubscribeReqDBRecord_s> requests;
};

inline StartupRecords ReadStartupRecords() {
  using DB = orva_data::IOrvaMessengerDB;
  StartupRecords r;
  Db()->QueryAllBuddies(&r.buddies);
  Db()->QueryAllGroups(&r.groups);
  Db()->QueryAllSessions(&r.sessions);
  Db()->QueryAllBuddyGroups(&r.buddyGroups);
  Db()->QueryAllBuddyGroupMembers(&r.members);
  for (int32_t which : {DB::kBlackList, DB::kSavedSessions, DB::kLastOpenedSessions, DB::kBlockedUsers,
                        DB::kAcceptedCerts})
    Db()->QueryList(which, &r.lists.emplace_back());
  Db()->QueryDeletedSessions(&r.deletedSessions);
  Db()->QueryAllSubscribeRequests(&r.requests);
  return r;
}

// The database's own two-stage message read without a loader: the first answer's flagged rows
// are asked again at once and the answers are only counted (`done` once per read, `rows` the
// first stage's rows).
struct TwoStageCounter final : orva_data::IAsyncReadMsgDataCallBack {
  orva_data::IOrvaMessengerDB* db = nullptr;
  int done = 0;
  size_t rows = 0;
  int OnQueryMessages(const Jvt::CStringW& requestId, int, orva_data::MessageSessionResult* result) override {
    std::vector<orva_data::MessageSendInfo_s> keys;
    for (const auto& [session, messages] : *result) {
      rows += messages.size();
      for (const auto& [id, row] : messages)
        if ((row.flags & 0x3) != 0) keys.push_back({session, id, row.flags});
    }
    if (keys.empty() || db->AsyncQueryMessagesExtraData(keys, this, requestId) == 0) ++done;
    return 1;
  }
  int OnQueryMessagesExtraData(const Jvt::CStringW&, int, orva_data::MessageExtraDataMap* extra) override {
    benchmark::DoNotOptimize(extra);
    ++done;
    return 1;
  }
};

}  // namespace mmessager_bench
