// What the user interface reads of the directory search of people, of the public-room list and
// of the friend requests still waiting for an answer. Every slot is in its table place.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaBuddy;

class IOrvaBuddySearchData {
 public:
  // The key of the last search; isFirstField is set to 1 when it searched the first key field.
  virtual Jvt::CStringW GetSearchKey(int32_t& isFirstField) const = 0;  // 0
  virtual int32_t GetBuddyCount() const = 0;  // 1
  virtual IOrvaBuddy* GetBuddyAt(int32_t index) = 0;  // 2
  virtual IOrvaBuddy* FindBuddyByJID(const Jvt::CStringW& jid) = 0;  // 3
  virtual void ClearSearch() = 0;  // 4

 protected:
  ~IOrvaBuddySearchData() = default;
};

// Told when a page of public rooms arrives: a non-zero result is a failure (with the rooms so
// far); on success the rooms before this page and the rooms of this page.
class IOrvaPublicRoomSearchListener {
 public:
  virtual void OnPublicRoomListResult(int32_t result, int32_t start, int32_t count) = 0;  // 0
  // The group-chat manager's answer to a join of a public room (0: joined).
  virtual void OnJoinPublicRoomResult(const Jvt::CStringW& roomJid, int32_t error) { (void)roomJid; (void)error; }  // 1

 protected:
  ~IOrvaPublicRoomSearchListener() = default;
};

// A public room is the group-chat record the group chat manager also keeps (its join requests
// copy it); the room's id is its groupID.
class IOrvaPublicRoomSearchData {
 public:
  virtual void SetListener(IOrvaPublicRoomSearchListener* listener) = 0;  // 0
  virtual bool SearchPublicRoom(const Jvt::CStringA& key, int32_t pageSize) = 0;  // 1
  virtual bool GetNextPage() = 0;  // 2
  virtual void ClearSearch() = 0;  // 3
  virtual int32_t GetRoomCount() const = 0;  // 4
  virtual void GetRoomAt(GroupInfo& out, int32_t index) const = 0;  // 5
  virtual Jvt::CStringA GetSearchKey() const = 0;  // 6
  virtual bool HasNextPage() const = 0;  // 7
  virtual bool IsSearching() const = 0;  // 8
  virtual int32_t JoinPublicRoom(const Jvt::CStringW& roomId) = 0;  // 9
  virtual const GroupInfo* FindRoom(const Jvt::CStringW& roomId) const = 0;  // 10

 protected:
  ~IOrvaPublicRoomSearchData() = default;
};

class IOrvaNewFriendData {
 public:
  virtual int32_t GetPendingRequestCount() = 0;  // 0
  // The requester's buddy (null for my own JID or an unknown one) and the request's message.
  virtual IOrvaBuddy* GetRequestAt(int32_t index, Jvt::CStringW& outMessage) = 0;  // 1

 protected:
  ~IOrvaNewFriendData() = default;
};

}  // namespace ns_orva_messager
