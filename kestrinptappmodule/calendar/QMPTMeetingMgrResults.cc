// The web results and the history operations of the meeting manager until their changes build
// them: each does nothing, so the application object's sinks can call them from the start.
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"

void CQMPTMeetingMgr::History_HandleSaveChatPathUpdate(const Jvt::CStringW&, int64_t) {}
void CQMPTMeetingMgr::History_HandleMeetingRecordingUpdate(const Jvt::CStringW&,
                                                           const Jvt::CStringW&, int64_t) {}
void CQMPTMeetingMgr::History_HandleMeetingEnded() {}
void CQMPTMeetingMgr::RebuildHistoryList() {}

void CQMPTMeetingMgr::HandleListMeeting(Item* const*, CQMPTMeetingMgr*, int32_t, int32_t) {}
void CQMPTMeetingMgr::HandleListCMR(const void*, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleSyncLocalRec2Web(CQMPTMeetingMgr*, const void*, int32_t) {}
void CQMPTMeetingMgr::HandleDelLocalRecFrmWeb(const void*, int32_t) {}
void CQMPTMeetingMgr::HandleScheduleMeeting(const Jvt::CStringW&, const void*, CQMPTMeetingMgr*,
                                            int32_t) {}
void CQMPTMeetingMgr::HandleGetMeetingObject(CQMPTMeetingMgr*, Item*, const Jvt::CStringW&,
                                             int32_t) {}
void CQMPTMeetingMgr::HandleEditMeeting(CQMPTMeetingMgr*, const void*, const Jvt::CStringW&,
                                        int32_t) {}
void CQMPTMeetingMgr::HandleModifyPMI(int32_t, const void*, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleDeleteMeeting(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t,
                                          int64_t) {}
void CQMPTMeetingMgr::HandleParingCode(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleGetMeetingInfo(const Jvt::CStringW&, CQMPTMeetingMgr*, int32_t,
                                           const void*, int32_t) {}
void CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t, const void*) {}
void CQMPTMeetingMgr::HandleBatchGoogleCalendarEvents(CQMPTMeetingMgr*, int32_t) {}
void CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(CQMPTMeetingMgr*, int32_t) {}
