// The meeting manager (meeting lists, history, calendars, room-device calls) and its Google
// calendar helper as the application object uses them. The calendars subsystem builds them;
// until then the manager factory gives recording doubles. Stopping and unhooking are safe
// without a start.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class COrvaAccountManager;
struct RoomSystemCallInfo;

class CQMGoogleCalenderScheduleHelper {
 public:
  virtual ~CQMGoogleCalenderScheduleHelper() = default;
  virtual void HandleListGoogleCalendarEvents(const void* events, int32_t result) = 0;
  virtual void HandleListGoogleCalendars(const Jvt::CStringW& nextPageToken, int32_t result,
                                         const void* calendars) = 0;
  virtual void ListGoogleCalendarEvents() = 0;
  virtual void HandleLogout() = 0;
};

class CQMPTMeetingMgr {
 public:
  virtual ~CQMPTMeetingMgr() = default;
  // The messenger's meeting interface and its current meeting value (null and 0 unhook it).
  virtual void SetMessengerMeeting(void* meeting, int32_t value) = 0;
  // Whether it holds its web-service helper.
  virtual bool HasHelper() = 0;
  // Gives the helper the web-service module and the account manager and registers it with the
  // module.
  virtual void ConnectHelper(KV_webservice::IKVWebServiceAPI* webService,
                             COrvaAccountManager* accountMgr) = 0;
  // The two shutdown steps, then the meeting list is told to end.
  virtual void Stop() = 0;
  virtual void EndMeetingList() = 0;

  // The meeting-list entry whose number (or second number) matches, or null (place 3).
  virtual void* FindMeetingByNumber(uint64_t meetingNumber) = 0;
  // The refreshes after sign-in and after a Google token refresh.
  virtual void RefreshPlace20(int32_t value) = 0;  // place 20 (1)
  virtual void RefreshPlace22() = 0;               // place 22
  virtual void ListGoogleCalendarEvents() = 0;     // place 28
  virtual void ListOutlookCalendarEvents() = 0;    // place 59
  virtual void RefreshPlace76() = 0;               // place 76
  virtual void RefreshMeetingList() = 0;
  virtual int32_t GetSharingFlag() = 0;
  // Whether this room shares in the meeting (1) or not (0).
  virtual void SetSharingFlag(int32_t sharing) { (void)sharing; }
  virtual void HandleLogout() = 0;
  virtual void ResetCalendarHelpers() = 0;
  virtual CQMGoogleCalenderScheduleHelper* GetGoogleCalendarHelper() = 0;

  // History.
  virtual void History_HandleMeetingEnded() = 0;
  virtual void History_HandleMeetingRecordingUpdate(const Jvt::CStringW& topic,
                                                    uint64_t meetingNumber,
                                                    const Jvt::CStringW& path) = 0;
  virtual void History_HandleSaveChatPathUpdate(uint64_t meetingNumber,
                                                const Jvt::CStringW& path) = 0;
  virtual void CleanUpRefusedLocalShareUrl() = 0;

  // Local recordings.
  virtual void SyncLocalRec2Web() = 0;
  virtual void SetUploadRequested(int32_t requested) = 0;  // place 25
  virtual int32_t IsUploadRequested() = 0;
  virtual int32_t IsUploadRunning() = 0;

  // At most every 16 s: reports a changed pair of values to its sink.
  virtual void PeriodicStep(int32_t argument) = 0;
  // The call's sequence number, or 0.
  virtual int32_t CallRoomDevice(const RoomSystemCallInfo& device) = 0;
  virtual void GetImPresenceStatusNotifyFor3rdClient(int32_t value) = 0;
  virtual void ScheduleFromCalendarPlugin() = 0;

  // Google calendar and meeting-detail answers.
  virtual void HandleInsertGoogleCalendarEvent(int32_t result, const void* event) = 0;
  virtual void HandleUpdateGoogleCalendarEvent(int32_t result, const void* event) = 0;
  virtual void HandlePatchGoogleCalendarEvent(int32_t result, const void* event) = 0;
  virtual void HandleDeleteGoogleCalendarEvent(int32_t result) = 0;
  virtual void HandleBatchGoogleCalendarEvents(int32_t result) = 0;
  virtual void HandleGetMeetingInfo(const Jvt::CStringW& requestId, int32_t result,
                                    const void* details, int32_t invitation) = 0;
};
