#include "kestrinptappmodule/calendar/CalendarDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"

namespace {

class MeetingMgrDouble final : public CQMPTMeetingMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(MeetingMgrDouble, "CQMPTMeetingMgr")
  void SetMessengerMeeting(void* meeting, int32_t) override {
    Rec(meeting != nullptr ? "SetMessengerMeeting" : "SetMessengerMeeting(null)");
  }
  bool HasHelper() override { return Answers().meetingHelper; }
  KV_DOUBLE_OP(void, ConnectHelper, (KV_webservice::IKVWebServiceAPI*, COrvaAccountManager*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, EndMeetingList, ())
  KV_DOUBLE_QUERY(void*, FindMeetingByNumber, (uint64_t))
  KV_DOUBLE_OP(void, RefreshPlace20, (int32_t))
  KV_DOUBLE_OP(void, RefreshPlace22, ())
  KV_DOUBLE_OP(void, ListGoogleCalendarEvents, ())
  KV_DOUBLE_OP(void, ListOutlookCalendarEvents, ())
  KV_DOUBLE_OP(void, RefreshPlace76, ())
  KV_DOUBLE_OP(void, RefreshMeetingList, ())
  KV_DOUBLE_QUERY(int32_t, GetSharingFlag, ())
  KV_DOUBLE_OP(void, HandleLogout, ())
  KV_DOUBLE_OP(void, ResetCalendarHelpers, ())
  KV_DOUBLE_QUERY(CQMGoogleCalenderScheduleHelper*, GetGoogleCalendarHelper, ())
  KV_DOUBLE_OP(void, History_HandleMeetingEnded, ())
  KV_DOUBLE_OP(void, History_HandleMeetingRecordingUpdate,
               (const Jvt::CStringW&, uint64_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, History_HandleSaveChatPathUpdate, (uint64_t, const Jvt::CStringW&))
  KV_DOUBLE_OP(void, CleanUpRefusedLocalShareUrl, ())
  KV_DOUBLE_OP(void, SyncLocalRec2Web, ())
  KV_DOUBLE_OP(void, SetUploadRequested, (int32_t))
  KV_DOUBLE_QUERY(int32_t, IsUploadRequested, ())
  KV_DOUBLE_QUERY(int32_t, IsUploadRunning, ())
  KV_DOUBLE_QUERY(void, PeriodicStep, (int32_t))
  KV_DOUBLE_OP(int32_t, CallRoomDevice, (const RoomSystemCallInfo&))
  KV_DOUBLE_OP(void, GetImPresenceStatusNotifyFor3rdClient, (int32_t))
  KV_DOUBLE_OP(void, ScheduleFromCalendarPlugin, ())
  KV_DOUBLE_OP(void, HandleInsertGoogleCalendarEvent, (int32_t, const void*))
  KV_DOUBLE_OP(void, HandleUpdateGoogleCalendarEvent, (int32_t, const void*))
  KV_DOUBLE_OP(void, HandlePatchGoogleCalendarEvent, (int32_t, const void*))
  KV_DOUBLE_OP(void, HandleDeleteGoogleCalendarEvent, (int32_t))
  KV_DOUBLE_OP(void, HandleBatchGoogleCalendarEvents, (int32_t))
  KV_DOUBLE_OP(void, HandleGetMeetingInfo, (const Jvt::CStringW&, int32_t, const void*, int32_t))
};

}  // namespace

CQMPTMeetingMgr* NewMeetingMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) MeetingMgrDouble(log);
}
