// The room application's meeting helper: the 80 operations through which the host UI drives
// the meeting manager, in their slot order (the manager is its only implementation). Each
// answers a 32-bit value unless its declaration says otherwise; an item is a web-service
// meeting item, which the meeting list owns.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
// Fixes the table of calls between the host's user interface and the object that runs meetings,
// with no state or code of its own. Meetings cross it as bare Item pointers: the lookup, create
// and clone calls hand them out, and the schedule, edit and destroy calls take them back. Calendar
// entries cross as CalendarEventInfo records, passed by reference or collected in vectors the
// caller supplies. Since callers reach a function by its position in the table, the order of the
// declarations is part of the contract.
class IMeetingItem;
}  // namespace KV_webservice
namespace Jvt {
// Passed only by const reference below, so a declaration is enough; a caller that builds a start
// or end time needs the full header.
class Time;
}  // namespace Jvt
// The interface names these two records only as references, pointers or vector elements, which an
// incomplete type allows. A file that creates, fills or walks such a vector must include the full
// definition first.
struct CalendarEventInfo;
struct RoomSystemCallInfo;

// Slots follow the order of declaration, and no two functions share a name, so no overload set can
// disturb that order. Inserting, removing or moving one shifts those after it, and a caller built
// against the old order would then reach the wrong function without a compile error. A new
// operation belongs after slot 79, ahead of the destructor, and both sides must be rebuilt.
class IKVPTMeetingHelper {
 public:
  using Item = KV_webservice::IMeetingItem;

  virtual int32_t GetMeetingCount() = 0;                                          // 0
  virtual Item* GetMeetingAt(int32_t index) = 0;                                  // 1
  // The meeting id and the number as text (slot 4) have the same parameter type, so the compiler
  // does not notice when one is passed to the other's lookup.
  virtual Item* GetMeetingById(const Jvt::CStringW& id) = 0;                      // 2
  // Meeting numbers are 64-bit throughout this interface. An eleven-digit number such as
  // 98765432101 is above 4294967295, the largest unsigned 32-bit value, so holding one in an
  // int32_t on the way here would cut it.
  virtual Item* GetMeetingByNumber(int64_t number) = 0;                           // 3
  virtual Item* GetMeetingByNumberText(const Jvt::CStringW& number) = 0;          // 4
  virtual Item* GetMeetingItemByOutlookUUID(const Jvt::CStringW& uuid) = 0;       // 5
  virtual Item* GetMeetingItemWithCalendarEvent(const CalendarEventInfo& event) = 0;  // 6
  // The vector receives bare pointers, so clearing or destroying it frees no meeting item.
  virtual int32_t CheckCloseUpcomingMeeting(std::vector<Item*>* out) = 0;         // 7
  // The data is untyped and its length travels only in size, so the two must describe the same
  // block; the compiler can check neither.
  virtual Item* CreateMeetingItem(const void* data, size_t size) = 0;             // 8
  // Item is an incomplete type for code that sees only this header, and deleting through such a
  // pointer does not run its destructor properly. Items therefore go back through this call and
  // not through delete.
  virtual void DestroyMeetingItem(Item* item) = 0;                                // 9
  // Three texts of one type stand in a row here, with scheduleFor between the two time zones.
  // EditMeeting has no scheduleFor, so its second text is timeZoneWin; an argument list copied
  // from one call to the other needs reordering.
  virtual int32_t ScheduleMeeting(Item* item, const Jvt::CStringW& timeZone,
                                  const Jvt::CStringW& scheduleFor,
                                  const Jvt::CStringW& timeZoneWin,
                                  Jvt::CStringW* requestId) = 0;                  // 10
  virtual int32_t EditMeeting(Item* item, const Jvt::CStringW& timeZone,
                              const Jvt::CStringW& timeZoneWin) = 0;              // 11
  virtual int32_t HandleScheduleCmdFromOutLook() = 0;                             // 12
  virtual int32_t KeepText(const Jvt::CStringW& text) = 0;                        // 13
  // Two results come back through the pointers, which leaves the return value free for the call's
  // own outcome.
  virtual int32_t GetRoomCalendarStatus(int32_t* state, int32_t* busy) = 0;       // 14
  virtual int32_t DeleteMeeting(int64_t number) = 0;                              // 15
  virtual int32_t GetMeetingInfo(int64_t number) = 0;                             // 16
  virtual int32_t GetMeetingStatus(const Jvt::CStringW& first,
                                   const Jvt::CStringW& second) = 0;              // 17
  virtual int32_t CreateIcsFileFromMeeting(Item* item, const Jvt::CStringW& path) = 0;  // 18
  virtual int32_t AddToGoogleCalendar(Item* item) = 0;                            // 19
  virtual int32_t ListMeetingUpcoming(int32_t option) = 0;                        // 20
  virtual int32_t IsListingMeetings() = 0;                                        // 21
  virtual int32_t ListCMR() = 0;                                                  // 22
  virtual int32_t IsListingCMR() = 0;                                             // 23
  virtual int32_t AppendWebSignInQuery(Jvt::CStringW* text) = 0;                  // 24
  virtual int32_t SetRecordSyncMark(int32_t value) = 0;                           // 25
  virtual int32_t SyncLocalRec2Web() = 0;                                         // 26
  virtual int32_t GetMeetingObject(int64_t number) = 0;                           // 27
  virtual int32_t ListGoogleCalendarEvents() = 0;                                 // 28
  virtual int32_t GetGoogleCalendarState() = 0;                                   // 29
  // Start and end are plain 64-bit integers here, while CreateOutlookCalendarEvent takes Jvt::Time
  // objects. The flag also stands after scheduledBy here and before it there, so the two argument
  // lists are not interchangeable.
  virtual int32_t CreateGoogleCalendarEvent(const Jvt::CStringW& body, int64_t start,
                                            int64_t end, const Jvt::CStringW& scheduledBy,
                                            int32_t flag, const Jvt::CStringW& summary,
                                            const Jvt::CStringW& location,
                                            const std::vector<Jvt::CStringW>& attendees) = 0;  // 30
  virtual int32_t UpdateGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& body,
                                            int64_t start, int64_t end,
                                            const Jvt::CStringW& scheduledBy) = 0;  // 31
  virtual int32_t DeleteGoogleCalendarEvent(const Jvt::CStringW& id, int32_t flag) = 0;  // 32
  // The field to change is chosen at run time by its name, so a misspelt name compiles like a
  // correct one. All four arguments are texts, and their order is the only thing that tells them
  // apart.
  virtual int32_t PatchGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& name,
                                           const Jvt::CStringW& value,
                                           const Jvt::CStringW& extra) = 0;       // 33
  virtual int32_t PatchGoogleCalendarLocalEvents(const Jvt::CStringW& id,
                                                 const Jvt::CStringW& name,
                                                 const Jvt::CStringW& value) = 0;  // 34
  virtual int32_t PatchGoogleCalendarEvents(const Jvt::CStringW& text,
                                            const std::vector<CalendarEventInfo>& events) = 0;  // 35
  // Four integers of one type: swapping two of them compiles without a warning, so check the order
  // at the call site.
  virtual int32_t ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d) = 0;      // 36
  virtual int32_t GetPolicy21() = 0;                                              // 37
  virtual int32_t SetPolicy21(int32_t value) = 0;                                 // 38
  virtual int64_t GetPersonalMeetingNumber() = 0;                                 // 39
  virtual int32_t ChangeSyncOutLookFreeBusyStatus(int32_t on) = 0;                // 40
  virtual int32_t IsDataSetting26Off() = 0;                                       // 41
  virtual int32_t IsOutlookPluginInstalled() = 0;                                 // 42
  virtual int32_t GetVideoOn() = 0;                                               // 43
  virtual int32_t SetVideoOn(int32_t value) = 0;                                  // 44
  virtual int32_t RequestMeetingObject(int64_t number) = 0;                       // 45
  virtual int32_t HistoryOperation9() = 0;                                        // 46
  virtual int32_t OpenEditWebinarPage(int64_t number) = 0;                        // 47
  virtual int32_t GetEditWebinarURL(Jvt::CStringW* url, int64_t number) = 0;      // 48
  virtual int32_t LoadMeetingHistory() = 0;                                       // 49
  // The record comes back as void*, here and in GetRecordingById, so the caller has to cast it to
  // the right type with no help from the compiler.
  virtual void* GetHistoryAt(int32_t index) = 0;                                  // 50
  virtual int32_t DeleteHistory(int64_t id) = 0;                                  // 51
  virtual void* GetRecordingById(int64_t id) = 0;                                 // 52
  virtual int32_t RefreshMeetingLists() = 0;                                      // 53
  virtual int32_t SendMeetingParingCode(int64_t number, const Jvt::CStringW& code,
                                        int32_t useActiveMeeting) = 0;            // 54
  // The 7 documents the size but does not enforce it: an array parameter is really a pointer to
  // its first element. A caller passing fewer than seven strings still compiles, and reading
  // labels[6] would then run past its array.
  virtual int32_t SetChatLabelTexts(const Jvt::CStringW labels[7]) = 0;           // 55
  virtual void SetDefaultMeetingSubject(const Jvt::CStringW& subject) = 0;        // 56
  virtual int32_t GetGoogleCalendarEvents(std::vector<CalendarEventInfo>* out) = 0;   // 57
  virtual int32_t GetOutlookCalendarEvents(std::vector<CalendarEventInfo>* out) = 0;  // 58
  virtual int32_t ListOutlookCalendarEvents() = 0;                                // 59
  virtual int32_t CreateOutlookCalendarEvent(const Jvt::CStringW& body, const Jvt::Time& start,
                                             const Jvt::Time& end, const Jvt::CStringW& subject,
                                             int32_t checkInStatus, int32_t flag,
                                             const Jvt::CStringW& scheduledBy,
                                             const std::vector<Jvt::CStringW>& attendees) = 0;  // 60
  virtual int32_t DeleteOutlookCalendarEvent(const Jvt::CStringW& id,
                                             const Jvt::CStringW& changeKey,
                                             int32_t deletingRecurringEvent) = 0;  // 61
  // Unlike the Google patch call, this one takes a changeKey beside the id, between the id and the
  // field name. Passing the Google argument order would put the field name where the key is
  // expected.
  virtual int32_t UpdateEWSOutlookCalendarEvent(const Jvt::CStringW& id,
                                                const Jvt::CStringW& changeKey,
                                                const Jvt::CStringW& name,
                                                const Jvt::CStringW& value) = 0;  // 62
  virtual int32_t UpdateEWSOutlookCalendarLocalEvent(const Jvt::CStringW& id,
                                                     const Jvt::CStringW& changeKey,
                                                     const Jvt::CStringW& name,
                                                     const Jvt::CStringW& value) = 0;  // 63
  virtual int32_t UpdateEWSOutlookCalendarEvents(
      const std::vector<CalendarEventInfo>& events) = 0;                          // 64
  // Holds its position in the table. Without it RequestMeetingDetail would move from 66 to 65, and
  // each later operation would move down by one as well.
  virtual int32_t Slot65() = 0;                                                   // 65: 0
  virtual void RequestMeetingDetail(int32_t value) = 0;                           // 66
  virtual void RequestMeetingDetailAlt(int32_t value) = 0;                        // 67
  virtual Item* CloneMeetingItem(Item* item) = 0;                                 // 68
  virtual int32_t GetRoomSystemList(std::vector<RoomSystemCallInfo>* out) = 0;    // 69
  virtual int32_t CallRoomDevice(RoomSystemCallInfo* device) = 0;                 // 70
  virtual int32_t CancelRoomDeviceCall() = 0;                                     // 71
  virtual int32_t IsCallingRoomDevice() = 0;                                      // 72
  virtual int32_t GetLastRoomDeviceCallStatus() = 0;                              // 73
  virtual void StopRoomCallout() = 0;                                             // 74
  virtual void GetImPresenceStatusNotifyFor3rdClient(int32_t value) = 0;          // 75
  // A position holder like slot 65; the three operations after it depend on it for their numbers.
  virtual void Slot76() = 0;                                                      // 76: nothing
  virtual int32_t FilterCalendarEventForMeetingReminder(const CalendarEventInfo& event) = 0;  // 77
  virtual void SyncupEventInfoToMeetingItem() = 0;                                // 78
  // The only operation that returns bool. The text itself comes back through status, so the answer
  // and the value have to be read separately.
  virtual bool GetFreeBusyStatusOfMeetingItem(Item* item, Jvt::CStringW* status) = 0;  // 79

 protected:
  // Protected, so code holding only this interface cannot delete the object; its lifetime stays
  // with whoever knows the concrete class. It is declared last on purpose of the numbering: a
  // virtual destructor takes table space too, and placed first it would shift slot 0 and all the
  // others.
  virtual ~IKVPTMeetingHelper() = default;
};

// The call-out client's sink, the meeting manager's second base, is declared with the client
// (callout/CallManagerClientSink.h).
