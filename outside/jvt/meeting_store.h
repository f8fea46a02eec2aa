// Meeting stores of the main database: the meeting history (per user, with the recordings of
// each meeting) and the running conference's data (its chat and closed captions).
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {

// One history entry. Items made by CreateItem belong to the caller until ReleaseItem; items of
// GetItemAt belong to the store (valid until the next reload or release of the store's list).
class MeetingHistoryItem {
 public:
  virtual void SetKind(int32_t kind) = 0;
  virtual int32_t GetKind() const = 0;
  virtual void SetMeetingNumber(int64_t number) = 0;
  virtual int64_t GetMeetingNumber() const = 0;
  virtual void SetTopic(const wchar_t* topic) = 0;
  virtual CStringW GetTopic() const = 0;
  virtual void SetStartTime(int64_t seconds) = 0;
  virtual int64_t GetStartTime() const = 0;
  virtual void SetDuration(int32_t minutes) = 0;
  virtual int32_t GetDuration() const = 0;
  virtual CStringW GetRecordingPaths() const = 0;
  virtual void SetRecordingPaths(const wchar_t* paths) = 0;
  // The record id once saved, 0 before.
  virtual int64_t GetRecordId() const = 0;

 protected:
  ~MeetingHistoryItem() = default;
};

class IQMMeetingHistoryData {
 public:
  // 0, 1: a new item (not stored until saved) / gives an item of CreateItem back.
  virtual MeetingHistoryItem* CreateItem() = 0;
  virtual void ReleaseItem(MeetingHistoryItem* item) = 0;
  // 2: stores the item for the current user (a second save updates it); its 64-bit record id,
  // 0 on failure.
  virtual int64_t SaveItem(MeetingHistoryItem* item) = 0;
  // 3, 4: the current user's entries in the order they were first saved.
  virtual int GetCount() = 0;
  virtual MeetingHistoryItem* GetItemAt(int index) = 0;
  // 5: whether a record with the id exists.
  virtual bool QueryItem(int64_t record_id) = 0;
  // 6: merges entries of another client (their first texts) into the user's history: one entry
  // (kind 4, topic = the text) for each text the user's history does not hold yet. 0 when the
  // merge cannot run (no user id, no database), else 1.
  virtual int MergeHistory(const wchar_t* user_id, const std::vector<CStringW>& texts) = 0;
  // 7: makes `user_id` the current user and reads its entries.
  virtual bool ReloadForUser(const wchar_t* user_id) = 0;
  // 8: reads the current user's entries again (what saves, merges and deletions changed since);
  // false when they cannot be read.
  virtual bool LoadHistory() = 0;
  // 9: the current user's entry at the index of the history screen's order: newest first (later
  // start time first, equal starts in the order they were first saved); null outside the list.
  // Owned by the store as GetItemAt's are.
  virtual MeetingHistoryItem* GetHistoryItemAt(int index) = 0;
  // 10: removes the current user's record with the id; 1 when one was removed, else 0. Items
  // handed out before stay valid; saving one whose record is gone answers 0.
  virtual int DeleteHistoryItem(int64_t record_id) = 0;
  // 11: removes every record of the current user; 1 when done, 0 when the database refused.
  virtual int ClearHistory() = 0;

 protected:
  ~IQMMeetingHistoryData() = default;
};

struct MeetingChatEntry {
  CStringW content;
  int64_t time = 0;
  int32_t control = 0;
  int32_t sender_id = 0;
  int32_t receiver_id = 0;
  CStringW sender_name;
  CStringW receiver_name;
  int32_t receiver_kind = 0;
  CStringW extra[4];
};

struct MeetingCaptionEntry {
  CStringW content;
  int64_t time = 0;
  int32_t control = 0;
  CStringW extra[2];
};

class IOrvaMeetingChatData {
 public:
  virtual bool GetEntries(std::vector<MeetingChatEntry>* out) = 0;

 protected:
  ~IOrvaMeetingChatData() = default;
};

class IOrvaMeetingCaptionData {
 public:
  virtual bool GetEntries(std::vector<MeetingCaptionEntry>* out) = 0;

 protected:
  ~IOrvaMeetingCaptionData() = default;
};

// The running conference's data (fed by the conference process; a test hook feeds it here).
class IOrvaMeetingData {
 public:
  virtual IOrvaMeetingChatData* GetChatData() = 0;
  virtual IOrvaMeetingCaptionData* GetCaptionData() = 0;
  // Ends a use of the data (SaveChat and SaveCC close it once done).
  virtual void Close() = 0;

 protected:
  ~IOrvaMeetingData() = default;
};

IQMMeetingHistoryData* GetMeetingHistoryData();
IOrvaMeetingData* GetOrvaMeetingData();

}  // namespace Jvt

namespace outside::jvt::testing {
// Replaces the running conference's chat and caption lists.
void feed_meeting_data(const std::vector<Jvt::MeetingChatEntry>& chat,
                       const std::vector<Jvt::MeetingCaptionEntry>& captions);
// How many times Close was called since the last feed.
int meeting_data_closes();
}  // namespace outside::jvt::testing
