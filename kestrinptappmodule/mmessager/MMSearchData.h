// The results of the two directory searches the messenger runs for its user interface: people
// (result contacts owned here, their pictures fetched on demand) and public rooms (in pages,
// each page asked for with the continuation token of the one before). Each object waits for
// one request at a time and drops the answers to any other. Members of the messenger; UI
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMSearchDataInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class COrvaBuddy;
class IMessengerSearchUtil;

// One person the directory search found, as the messenger fills it.
struct BuddySearchResultItem_s {
  Jvt::CStringW text1;              // not used here
  Jvt::CStringW email;              // 2
  Jvt::CStringW firstName;          // 3
  Jvt::CStringW lastName;           // 4
  Jvt::CStringW pictureUrl;         // 5
  Jvt::CStringW pbxNumber;          // 6
  Jvt::CStringW countryCode;        // 7
  Jvt::CStringW phoneNumber;        // 8
  Jvt::CStringW secondPhoneNumber;  // 9
  Jvt::CStringW jid;                // 10
  int32_t value = 0;                // 11, not used here
};

class COrvaMessengerSearchData : public IOrvaBuddySearchData {
 public:
  COrvaMessengerSearchData() = default;
  ~COrvaMessengerSearchData();
  COrvaMessengerSearchData(const COrvaMessengerSearchData&) = delete;
  COrvaMessengerSearchData& operator=(const COrvaMessengerSearchData&) = delete;

  // IOrvaBuddySearchData, in slot order.
  Jvt::CStringW GetSearchKey(int32_t& isFirstField) const override;
  int32_t GetBuddyCount() const override { return static_cast<int32_t>(m_buddies.size()); }
  IOrvaBuddy* GetBuddyAt(int32_t index) override;
  IOrvaBuddy* FindBuddyByJID(const Jvt::CStringW& jid) override;
  void ClearSearch() override;

  void SetSearchProvider(IMessengerSearchUtil* provider) { m_provider = provider; }
  // A search the messenger started: the results start empty and wait for `requestId`.
  void StartSearch(const Jvt::CStringW& key, bool firstField, const Jvt::CStringW& requestId);
  // False for an answer to another request (nothing changes).
  bool OnSearchResult(const std::vector<BuddySearchResultItem_s>& items, const Jvt::CStringW& requestId,
                      int32_t total);
  // False for a download this object did not ask for; else the result's JID goes out and, on
  // success, the result takes the picture path.
  bool OnPictureDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath, int32_t result,
                           Jvt::CStringW& outJid);
  int32_t GetTotalCount() const { return m_total; }
  const Jvt::CStringW& GetPendingRequestId() const { return m_requestId; }
  size_t GetPendingDownloadCount() const { return m_downloads.size(); }

 private:
  IMessengerSearchUtil* m_provider = nullptr;
  Jvt::CStringW m_requestId;
  Jvt::CStringW m_firstFieldKey;
  Jvt::CStringW m_secondFieldKey;
  int32_t m_total = 0;
  std::vector<COrvaBuddy*> m_buddies;
  std::map<Jvt::CStringW, Jvt::CStringW> m_downloads;  // download request id -> JID
};

class COrvaPublicRoomSearchData : public IOrvaPublicRoomSearchData {
 public:
  static constexpr int32_t kDefaultPageSize = 50;

  COrvaPublicRoomSearchData() = default;
  COrvaPublicRoomSearchData(const COrvaPublicRoomSearchData&) = delete;
  COrvaPublicRoomSearchData& operator=(const COrvaPublicRoomSearchData&) = delete;

  // IOrvaPublicRoomSearchData, in slot order.
  void SetListener(IOrvaPublicRoomSearchListener* listener) override { m_listener = listener; }
  bool SearchPublicRoom(const Jvt::CStringA& key, int32_t pageSize) override;
  bool GetNextPage() override;
  // The current rooms, key, token and request go; every room received stays findable.
  void ClearSearch() override;
  int32_t GetRoomCount() const override { return static_cast<int32_t>(m_rooms.size()); }
  void GetRoomAt(GroupInfo& out, int32_t index) const override;
  Jvt::CStringA GetSearchKey() const override { return m_key; }
  bool HasNextPage() const override { return !m_token.IsEmpty(); }
  bool IsSearching() const override { return !m_requestId.IsEmpty(); }
  int32_t JoinPublicRoom(const Jvt::CStringW& roomId) override;
  const GroupInfo* FindRoom(const Jvt::CStringW& roomId) const override;

  void SetSearchProvider(IMessengerSearchUtil* provider) { m_provider = provider; }
  // A page of rooms; answers to another request are ignored.
  void OnGetPublicRoomList(const Jvt::CStringW& requestId, int32_t result, const std::vector<GroupInfo>& rooms,
                           const Jvt::CStringA& token);
  int32_t GetPageSize() const { return m_pageSize; }
  // Hands a join's answer to the listener, when one is set.
  void NotifyJoinResult(const Jvt::CStringW& roomJid, int32_t error) {
    if (m_listener != nullptr) m_listener->OnJoinPublicRoomResult(roomJid, error);
  }

 private:
  bool RequestPage(const Jvt::CStringA& token);

  IMessengerSearchUtil* m_provider = nullptr;
  IOrvaPublicRoomSearchListener* m_listener = nullptr;
  Jvt::CStringA m_key;
  Jvt::CStringA m_token;
  int32_t m_pageSize = kDefaultPageSize;
  std::vector<GroupInfo> m_rooms;
  std::vector<GroupInfo> m_allRooms;
  Jvt::CStringW m_requestId;
};

}  // namespace ns_orva_messager
