// Further stores of the main database: the meeting-list store (the pre-scheduled meeting
// pool's two lists), the meeting web-image cache and the video-background store with their
// folders, and the phone address-book store.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {

// One meeting of a saved list (the fields the pool keeps of a web-service meeting item).
struct MeetingListEntry {
  int64_t meetingNumber = 0;
  CStringW meetingId;
  int64_t time = 0;  // seconds since 1970
  CStringW data;     // the item's own serialised form, kept as given
};

class IQMMeetingListData {
 public:
  // 0, 1: replace the first / second list; 2, 3: read them back (saved order).
  virtual bool SaveFirstList(const std::vector<MeetingListEntry>& list) = 0;
  virtual bool SaveSecondList(const std::vector<MeetingListEntry>& list) = 0;
  virtual bool LoadFirstList(std::vector<MeetingListEntry>* out) = 0;
  virtual bool LoadSecondList(std::vector<MeetingListEntry>* out) = 0;

 protected:
  ~IQMMeetingListData() = default;
};

class IQMMeetingWebImageCache {
 public:
  virtual int GetCount() = 0;                                             // 0
  virtual bool GetPathOfUrl(const wchar_t* url, CStringW* path) = 0;      // 1
  // 2, 3: forget the cached images / thumbnails (the argument 0: keep the files).
  virtual bool ResetImages(int delete_files) = 0;
  virtual bool ResetThumbnails(int delete_files) = 0;
  virtual bool KnowsUrl(const wchar_t* url) = 0;                          // 4
  virtual bool RemoveUrl(const wchar_t* url) = 0;                         // 5
  virtual int Reserved6() { return 0; }                                   // 6
  virtual int Reserved7() { return 0; }                                   // 7
  // 8: remembers the URL with the file it was downloaded to (a thumbnail when thumb is 1).
  virtual bool AddUrl(const wchar_t* url, const wchar_t* path, int thumb) = 0;

 protected:
  ~IQMMeetingWebImageCache() = default;
};

class IQMVideoBackgroundData {
 public:
  virtual int GetCount() = 0;                                             // 0
  // 1, 2: forget the registered default / custom images.
  virtual bool ResetDefaultImages() = 0;
  virtual bool ResetCustomImages() = 0;
  virtual bool GetImageAt(int index, CStringW* path, int* kind) = 0;      // 3
  virtual int Reserved4() { return 0; }                                   // 4
  virtual int Reserved5() { return 0; }                                   // 5
  // 6: registers a downloaded image (kind 1 default, 2 custom); false for a missing file.
  virtual bool RegisterImage(const wchar_t* path, const wchar_t* name, int kind) = 0;

 protected:
  ~IQMVideoBackgroundData() = default;
};

// The background folders in the library's data folder (made 0700 on first use; empty when
// they cannot be made).
CStringW GetDefaultVideoBackgroundFolder();
CStringW GetCustomVideoBackgroundFolder();

struct ABMatchEntry {
  CStringW number;
  CStringW jid;
  CStringW name;
};

class IOrvaAddressBookBuddyData {
 public:
  virtual bool ReadPhoneNumber(CStringW* out) = 0;                              // 0
  virtual bool ReadCountryCode(CStringW* out) = 0;                              // 1
  virtual void OptionB(int value) = 0;                                          // 2
  virtual bool OptionA(int value) = 0;                                          // 3
  // 4: stores the registered number (two empty texts clear it).
  virtual bool SaveRegistration(const wchar_t* number, const wchar_t* device_id) = 0;
  // 5: the numbers of a new match (replacing the old ones and their results).
  virtual bool SetNumbersToMatch(const std::vector<CStringW>& numbers) = 0;
  // 6: the next batch of at most `max` numbers not sent yet (marked sent); empty when all were.
  virtual bool GetNumbersToMatch(std::vector<CStringW>* out, int max) = 0;
  // 7: the answer of a batch.
  virtual bool SaveMatchResult(int result, const std::vector<ABMatchEntry>& matched) = 0;
  virtual void ActionC() = 0;                                                   // 8
  virtual void OptionD(int value) = 0;                                          // 9
  // 10: the matched entries stored so far.
  virtual bool GetMatchedEntries(std::vector<ABMatchEntry>* out) = 0;
  // 11: the store's text (the country code and the number, "+<code> <number>", or empty).
  virtual bool ReadText(CStringW* out) = 0;
  // 12: stores the country code.
  virtual bool SaveCountryCode(const wchar_t* code) = 0;

 protected:
  ~IOrvaAddressBookBuddyData() = default;
};

IQMMeetingListData* GetMeetingListData();
IQMMeetingWebImageCache* GetMeetingWebImageCache();
IQMVideoBackgroundData* GetVideoBackgroundData();
IOrvaAddressBookBuddyData* GetOrvaAddressBookBuddyData();

}  // namespace Jvt
