// The messenger's search provider for tests of the search-result objects: records every call,
// answers as the test sets, and hands out numbered request ids ("search-1", ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMSearchDataInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager::testing {

// Keeps one list per kind of request, so order is known within a kind but not between kinds.
// Avatar downloads and room queries share one id counter that moves only on acceptance: a download
// and then a query get "search-1" and "search-2". Nothing here delivers a result later; a test
// does that itself, with LastId naming the newest request.
class SearchUtilDouble : public IMessengerSearchUtil {
 public:
  struct Query {
    int32_t pageSize;
    Jvt::CStringW key;
    Jvt::CStringW continuation;
  };

  bool NeedDownloadSearchAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) override {
    neededAsked.push_back(jid);
    (void)pictureUrl;
    return needDownload;
  }
  int32_t DownloadSearchAvatar(const Jvt::CStringW& pictureUrl, const Jvt::CStringW& jid,
                               Jvt::CStringW& outRequestId) override {
    downloads.push_back(jid);
    (void)pictureUrl;
    // A download answered with 0 is still in downloads, but outRequestId keeps what the caller had
    // in it.
    if (downloadResult != 0) outRequestId = NextId();
    return downloadResult;
  }
  int32_t GetBuddyGroupMode() override { return 0; }
  bool QueryPublicRooms(int32_t pageSize, const Jvt::CStringW& key, const Jvt::CStringW& continuation,
                        Jvt::CStringW& outRequestId) override {
    // Logged before the acceptance check, so refused queries count too.
    queries.push_back(Query{pageSize, key, continuation});
    if (!acceptQueries) return false;
    outRequestId = NextId();
    return true;
  }
  int32_t JoinPublicRoom(const Jvt::CStringW& roomId) override {
    joined.push_back(roomId);
    return joinResult;
  }

  Jvt::CStringW NextId() {
    return Jvt::CStringW(L"search-") + Jvt::CStringW(std::to_wstring(++lastId));
  }
  // Reads the counter without moving it; before the first request it gives "search-0", an id that
  // NextId does not hand out from a fresh counter.
  Jvt::CStringW LastId() const { return Jvt::CStringW(L"search-") + Jvt::CStringW(std::to_wstring(lastId)); }

  bool needDownload = true;
  int32_t downloadResult = 1;  // 0: the download could not start
  bool acceptQueries = true;
  int32_t joinResult = 1;
  int lastId = 0;
  std::vector<Jvt::CStringW> neededAsked;
  std::vector<Jvt::CStringW> downloads;
  std::vector<Query> queries;
  std::vector<Jvt::CStringW> joined;
};

// Records what the public-room search reports.
class RoomSearchListenerDouble : public IOrvaPublicRoomSearchListener {
 public:
  // The defaulted comparison lets a test compare the whole calls vector with an expected list.
  struct Call {
    int32_t result, start, count;
    bool operator==(const Call&) const = default;
  };
  void OnPublicRoomListResult(int32_t result, int32_t start, int32_t count) override {
    calls.push_back(Call{result, start, count});
  }
  std::vector<Call> calls;
};

}  // namespace ns_orva_messager::testing
