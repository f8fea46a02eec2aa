// The meeting manager: the signed-in account's meeting list in its fixed order, the room
// application's meeting helper (IKVPTMeetingHelper), the room calendar's status and upcoming
// meetings, the ties between calendar events and meeting items, free/busy notices and the
// room's Exchange and Google calendar helpers, which it creates and owns. Everything runs on
// the UI thread; nothing here locks.
//
// Requests to the web-service module answer at once and keep the id of the latest request of
// each kind (requestId, pmiRequestId, pluginRequestId, the two pairing ids); the results come
// back through the application object's sinks to the static Handle* operations, which route
// them by that id to the calendar plug-in or to the user interface, never both.
//
// The operations the application object calls
// are virtual so that its tests can record them.
//
// Room devices: the manager creates the call-out client on the first call of a meeting from
// the running meeting's server lists, turns the application's room-system record into a call,
// and as the client's sink passes statuses and called-party information on to the application
// and the user interface (QMPTMeetingMgrCallout.cc).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/calendar/callout/CallManagerClientSink.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
struct MeetingAppLaunch;
struct MeetingWebResult;
struct GoogleCalendarEventData;
}  // namespace KV_webservice
namespace Jvt {
class MeetingHistoryItem;
}  // namespace Jvt
class COrvaAccountManager;
class CallManagerClient;
class CQMGoogleCalenderScheduleHelper;
class CQMOutlookCalenderScheduleHelper;

// The calendar plug-in host's free/busy listener: true when it took the pair.
class IQMFreeBusyListener {
 public:
  virtual bool OnFreeBusyStatusChanged(int32_t state, int32_t busy) = 0;

 protected:
  ~IQMFreeBusyListener() = default;
};

// The presence listener of outside calendar clients.
class IQMPresenceListener {
 public:
  virtual void OnImPresenceStatus(int32_t value) = 0;

 protected:
  ~IQMPresenceListener() = default;
};

class CQMPTMeetingMgr : public IKVPTMeetingHelper, public CallManagerClientSink {
 public:
  CQMPTMeetingMgr();
  ~CQMPTMeetingMgr() override;
  CQMPTMeetingMgr(const CQMPTMeetingMgr&) = delete;
  CQMPTMeetingMgr& operator=(const CQMPTMeetingMgr&) = delete;

  // IKVPTMeetingHelper.
  int32_t GetMeetingCount() override;
  Item* GetMeetingAt(int32_t index) override;
  Item* GetMeetingById(const Jvt::CStringW& id) override;
  Item* GetMeetingByNumber(int64_t number) override;
  Item* GetMeetingByNumberText(const Jvt::CStringW& number) override;
  Item* GetMeetingItemByOutlookUUID(const Jvt::CStringW& uuid) override;
  Item* GetMeetingItemWithCalendarEvent(const CalendarEventInfo& event) override;
  int32_t CheckCloseUpcomingMeeting(std::vector<Item*>* out) override;
  Item* CreateMeetingItem(const void* data, size_t size) override;
  void DestroyMeetingItem(Item* item) override;
  int32_t ScheduleMeeting(Item* item, const Jvt::CStringW& timeZone,
                          const Jvt::CStringW& scheduleFor, const Jvt::CStringW& timeZoneWin,
                          Jvt::CStringW* requestId) override;
  int32_t EditMeeting(Item* item, const Jvt::CStringW& timeZone,
                      const Jvt::CStringW& timeZoneWin) override;
  int32_t HandleScheduleCmdFromOutLook() override;
  int32_t KeepText(const Jvt::CStringW& text) override;
  int32_t GetRoomCalendarStatus(int32_t* state, int32_t* busy) override;
  int32_t DeleteMeeting(int64_t number) override;
  int32_t GetMeetingInfo(int64_t number) override;
  int32_t GetMeetingStatus(const Jvt::CStringW& first, const Jvt::CStringW& second) override;
  int32_t CreateIcsFileFromMeeting(Item* item, const Jvt::CStringW& path) override;
  int32_t AddToGoogleCalendar(Item* item) override;
  int32_t ListMeetingUpcoming(int32_t option) override;
  int32_t IsListingMeetings() override;
  int32_t ListCMR() override;
  int32_t IsListingCMR() override;
  int32_t AppendWebSignInQuery(Jvt::CStringW* text) override;
  int32_t SetRecordSyncMark(int32_t value) override;
  int32_t SyncLocalRec2Web() override;
  int32_t GetMeetingObject(int64_t number) override;
  int32_t ListGoogleCalendarEvents() override;
  int32_t GetGoogleCalendarState() override;
  int32_t CreateGoogleCalendarEvent(const Jvt::CStringW& body, int64_t start, int64_t end,
                                    const Jvt::CStringW& scheduledBy, int32_t flag,
                                    const Jvt::CStringW& summary, const Jvt::CStringW& location,
                                    const std::vector<Jvt::CStringW>& attendees) override;
  int32_t UpdateGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& body,
                                    int64_t start, int64_t end,
                                    const Jvt::CStringW& scheduledBy) override;
  int32_t DeleteGoogleCalendarEvent(const Jvt::CStringW& id, int32_t flag) override;
  int32_t PatchGoogleCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& name,
                                   const Jvt::CStringW& value,
                                   const Jvt::CStringW& extra) override;
  int32_t PatchGoogleCalendarLocalEvents(const Jvt::CStringW& id, const Jvt::CStringW& name,
                                         const Jvt::CStringW& value) override;
  int32_t PatchGoogleCalendarEvents(const Jvt::CStringW& text,
                                    const std::vector<CalendarEventInfo>& events) override;
  int32_t ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d) override;
  int32_t GetPolicy21() override;
  int32_t SetPolicy21(int32_t value) override;
  int64_t GetPersonalMeetingNumber() override;
  int32_t ChangeSyncOutLookFreeBusyStatus(int32_t on) override;
  int32_t IsDataSetting26Off() override;
  int32_t IsOutlookPluginInstalled() override;
  int32_t GetVideoOn() override;
  int32_t SetVideoOn(int32_t value) override;
  int32_t RequestMeetingObject(int64_t number) override;
  int32_t HistoryOperation9() override;
  int32_t OpenEditWebinarPage(int64_t number) override;
  int32_t GetEditWebinarURL(Jvt::CStringW* url, int64_t number) override;
  int32_t LoadMeetingHistory() override;
  void* GetHistoryAt(int32_t index) override;
  int32_t DeleteHistory(int64_t id) override;
  void* GetRecordingById(int64_t id) override;
  int32_t RefreshMeetingLists() override;
  int32_t SendMeetingParingCode(int64_t number, const Jvt::CStringW& code,
                                int32_t useActiveMeeting) override;
  int32_t SetChatLabelTexts(const Jvt::CStringW labels[7]) override;
  void SetDefaultMeetingSubject(const Jvt::CStringW& subject) override;
  int32_t GetGoogleCalendarEvents(std::vector<CalendarEventInfo>* out) override;
  int32_t GetOutlookCalendarEvents(std::vector<CalendarEventInfo>* out) override;
  int32_t ListOutlookCalendarEvents() override;
  int32_t CreateOutlookCalendarEvent(const Jvt::CStringW& body, const Jvt::Time& start,
                                     const Jvt::Time& end, const Jvt::CStringW& subject,
                                     int32_t checkInStatus, int32_t flag,
                                     const Jvt::CStringW& scheduledBy,
                                     const std::vector<Jvt::CStringW>& attendees) override;
  int32_t DeleteOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                     int32_t deletingRecurringEvent) override;
  int32_t UpdateEWSOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                        const Jvt::CStringW& name,
                                        const Jvt::CStringW& value) override;
  int32_t UpdateEWSOutlookCalendarLocalEvent(const Jvt::CStringW& id,
                                             const Jvt::CStringW& changeKey,
                                             const Jvt::CStringW& name,
                                             const Jvt::CStringW& value) override;
  int32_t UpdateEWSOutlookCalendarEvents(const std::vector<CalendarEventInfo>& events) override;
  int32_t Slot65() override;
  void RequestMeetingDetail(int32_t value) override;
  void RequestMeetingDetailAlt(int32_t value) override;
  Item* CloneMeetingItem(Item* item) override;
  int32_t GetRoomSystemList(std::vector<RoomSystemCallInfo>* out) override;
  int32_t CallRoomDevice(RoomSystemCallInfo* device) override;
  int32_t CancelRoomDeviceCall() override;
  int32_t IsCallingRoomDevice() override;
  int32_t GetLastRoomDeviceCallStatus() override;
  void StopRoomCallout() override;
  void GetImPresenceStatusNotifyFor3rdClient(int32_t value) override;
  void Slot76() override;
  int32_t FilterCalendarEventForMeetingReminder(const CalendarEventInfo& event) override;
  void SyncupEventInfoToMeetingItem() override;
  bool GetFreeBusyStatusOfMeetingItem(Item* item, Jvt::CStringW* status) override;

  // CallManagerClientSink (the call-out client's events).
  void OnCallStatusUpdate(uint32_t sequence, uint32_t status, const std::string& address) override;
  void OnCallClientInfoUpdate(uint32_t sequence, const CallClientInfo& info) override;
  bool OnCheckProxyByURL(const std::string& url, std::vector<CalloutProxy>* proxies) override;

  // Room devices: makes the call-out client from the meeting's server lists; false without a
  // meeting, without servers or when the client refused them.
  bool InitRoomCalloutClient(KV_webservice::IMeetingItem* meeting);
  // The addresses of a gateway text: pieces cut at ";", trimmed, without a "(...)" remark.
  static std::vector<Jvt::CStringW> SplitH323GatewayString(const Jvt::CStringW& text);
  CallManagerClient* callOutClient() const { return m_callOutClient; }
  int32_t callSequence() const { return m_callSequence; }

  // What the application object calls.
  // The messenger's meeting interface and its current value (null and 0 unhook it).
  virtual void SetMessengerMeeting(void* meeting, int32_t value);
  // Whether the Exchange helper exists, and its wiring after start-up: the web-service module
  // (may be null) and the account manager; a module gets the helper as its Exchange sink.
  virtual bool HasHelper();
  virtual void ConnectHelper(KV_webservice::IKVWebServiceAPI* webService,
                             COrvaAccountManager* accountMgr);
  virtual void HandleLogout();
  virtual void ResetCalendarHelpers();
  virtual void ClearList();
  virtual void ClearRecordings();
  // The periodic free/busy notice (force: also within 16 s and without a change of time).
  virtual void NotifyFreeBusyIfChanged(int32_t force);
  int32_t GetRecordSyncMark() const { return m_recordSyncMark; }
  int32_t IsSyncingRecords() const { return m_syncingRecords; }
  void SetSharingActive(int32_t active) { m_sharingActive = active; }
  int32_t GetSharingActive() const { return m_sharingActive; }
  CQMGoogleCalenderScheduleHelper* GetGoogleCalendarHelper() const { return m_googleHelper; }
  CQMOutlookCalenderScheduleHelper* GetExchangeCalendarHelper() const { return m_exchangeHelper; }
  void SetFreeBusyListener(IQMFreeBusyListener* listener) { m_freeBusyListener = listener; }
  void SetPresenceListener(IQMPresenceListener* listener) { m_presenceListener = listener; }

  // List helpers.
  void AddToList(Item* item);
  void RemoveByNumber(int64_t number);
  void RefreshList(Item* const* items, int32_t count);
  void SortMeetingListAndNotify();
  static int64_t StringToTimeT(const Jvt::CStringW& text);

  // Calendar events and meeting items.
  int32_t ComposePluginMeetingReply(Item* item, int32_t action);
  bool GetMeetingInfoText(Item* item, Jvt::CStringW* out);
  int32_t GetMeetingItemText(Item* item, Jvt::CStringW* out);
  void SetExtInfoValue(Item* item, const Jvt::CStringA& key, const Jvt::CStringA& value);
  Jvt::CStringW FindScheduleForUserId(const Jvt::CStringW& email);
  static int32_t GetQmSrcFromPlugin(const Jvt::CStringW& name, Jvt::CStringW* source);
  void KeepPersonalMeetingItem(Item* item);
  void RenumberPersonalMeetingItems(int64_t oldNumber, int64_t newNumber);
  void CopyPersonalMeetingText(Item* item);
  // The reply to the calendar plug-in (the application object's place 186, no window text).
  static int32_t SendPluginReply(int32_t action, const Jvt::CStringW& text);

  // Calendar plug-in commands. A schedule or edit command's item (null for an unusable
  // command); *timeZone gets the command's time-zone text. The caller frees the item.
  Item* ParseScheduleCommand(const Jvt::CStringW& command, Jvt::CStringW* timeZone);
  // An encoded item (the module's decoder, then the factory); null when it is none.
  Item* DecodeAndCreate(const Jvt::CStringA& text);
  // "0; Invaid Parameters" with the action; answers 0.
  static int32_t SendInvalidParameters(int32_t action);
  int32_t DeletePluginMeeting(const Jvt::CStringW& number, const Jvt::CStringW& source);
  int32_t GetPluginMeetingDetails(const Jvt::CStringW& source, const Jvt::CStringW& key,
                                  const Jvt::CStringW& extra);

  // History (QMPTMeetingMgrHistory.cc). The conference's saved chat (kept until the meeting
  // ends); a local recording (the meeting's one history item, made on first use, gets the
  // path URL-encoded in its ";"-joined list); the end of the meeting (an active room call is
  // cancelled; the item gets its duration, the chat and captions are written beside the first
  // recording and the user interface is told); the combined list of local entries and cloud
  // recordings, newest first.
  void History_HandleSaveChatPathUpdate(const Jvt::CStringW& path, int64_t meetingNumber);
  void History_HandleMeetingRecordingUpdate(const Jvt::CStringW& topic, const Jvt::CStringW& path,
                                            int64_t meetingNumber);
  void History_HandleMeetingEnded();
  void RebuildHistoryList();
  // The running meeting's chat ("chat.txt", with the manager's chat labels) and closed captions
  // ("closed_caption.txt") as UTF-8 text in the first folder of the recording paths (UTF-8,
  // URL-encoded, joined with ";"); lines only while the current control value is not 0.
  static void SaveChat(const Jvt::CStringA& paths, CQMPTMeetingMgr* mgr);
  static void SaveCC(const Jvt::CStringA& paths);

  // The web results, passed by the application object's sinks with the manager (null when
  // there is none: then nothing happens). A delivered item (a result record of kind 0, or the
  // meeting object's item) becomes the list's, or the handler gives it back to the module once
  // the plug-in or the user interface was told; the list takes the items of a successful list
  // result and the recordings of a recording list.
  static void HandleListMeeting(Item* const* items, CQMPTMeetingMgr* mgr, int32_t result,
                                int32_t count);
  static void HandleListCMR(const std::vector<Jvt::MeetingHistoryItem*>* recordings,
                            CQMPTMeetingMgr* mgr, int32_t result);
  static void HandleSyncLocalRec2Web(CQMPTMeetingMgr* mgr, const void* data, int32_t result);
  static void HandleDelLocalRecFrmWeb(const void* data, int32_t result);
  static void HandleScheduleMeeting(const Jvt::CStringW& requestId, const KV_webservice::MeetingWebResult* webResult,
                                    CQMPTMeetingMgr* mgr, int32_t result);
  static void HandleGetMeetingObject(CQMPTMeetingMgr* mgr, Item* item,
                                     const Jvt::CStringW& requestId, int32_t result);
  static void HandleEditMeeting(CQMPTMeetingMgr* mgr, const KV_webservice::MeetingWebResult* webResult,
                                const Jvt::CStringW& requestId, int32_t result);
  static void HandleModifyPMI(int32_t result, const KV_webservice::MeetingWebResult* webResult, CQMPTMeetingMgr* mgr,
                              int32_t flag);
  static void HandleDeleteMeeting(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                                  int32_t result, int64_t meetingNumber);
  static void HandleParingCode(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                               int32_t result);
  static void HandleGetMeetingInfo(const Jvt::CStringW& requestId, CQMPTMeetingMgr* mgr,
                                   int32_t result, const KV_webservice::MeetingWebResult* webResult, int32_t flag);
  static void HandleInsertGoogleCalendarEvent(CQMPTMeetingMgr* mgr, int32_t result,
                                              const KV_webservice::GoogleCalendarEventData* event);
  static void HandleUpdateGoogleCalendarEvent(CQMPTMeetingMgr* mgr, int32_t result,
                                              const KV_webservice::GoogleCalendarEventData* event);
  static void HandlePatchGoogleCalendarEvent(CQMPTMeetingMgr* mgr, int32_t result,
                                             const KV_webservice::GoogleCalendarEventData* event);
  static void HandleBatchGoogleCalendarEvents(CQMPTMeetingMgr* mgr, int32_t result);
  static void HandleDeleteGoogleCalendarEvent(CQMPTMeetingMgr* mgr, int32_t result);

  // Read-only views for the application object's neighbours and the tests.
  const std::vector<Item*>& meetings() const { return m_meetings; }
  int64_t pmiNumber() const { return m_pmiNumber; }
  const Jvt::CStringW& keptText() const { return m_keptText; }
  const Jvt::CStringW& defaultTopic() const { return m_defaultTopic; }
  const Jvt::CStringW& chatLabel(int index) const { return m_chatLabels[index]; }
  int64_t historyRecordId() const { return m_historyRecordId; }
  int64_t lastListTime() const { return m_lastListTime; }
  int32_t listOption() const { return m_listOption; }
  const Jvt::CStringW& requestId() const { return m_requestId; }
  const Jvt::CStringW& pmiRequestId() const { return m_pmiRequestId; }
  const Jvt::CStringW& pluginRequestId() const { return m_pluginRequestId; }
  void freeBusyCache(int32_t* state, int32_t* busy) const {
    *state = m_freeBusyState;
    *busy = m_freeBusyBusy;
  }

  // Asks the running meeting to open the application a web page named for it (a web join for
  // the meeting that runs; fromWeb 1). The item is only read during the call. The meeting side
  // of the calendar subsystem builds it; until then it logs the request and answers 0.
  virtual int32_t LaunchAppInMeeting(KV_webservice::IMeetingItem* item,
                                     const KV_webservice::MeetingAppLaunch& record,
                                     int32_t fromWeb);

 protected:
  // For tests of the fields that the later changes set.
  void SetPmiNumberForTesting(int64_t n) { m_pmiNumber = n; }
  friend void SetCloudRecordingsForTesting(CQMPTMeetingMgr* mgr,
                                           std::vector<Jvt::MeetingHistoryItem*> recordings);
  friend void SetPairingRequestIdsForTesting(CQMPTMeetingMgr* mgr, const Jvt::CStringW& listed,
                                             const Jvt::CStringW& active);

 private:
  // Whether a is ordered before b in the meeting list.
  static bool ComesBefore(Item* a, Item* b);
  // Whether an item and an event describe the same meeting (start and end -1 when unread).
  bool ItemMatchesEvent(Item* item, const CalendarEventInfo& event, int64_t start, int64_t end,
                        int64_t pmi) const;
  // The room calendar's events of the account's calendar kind: the room status asks Google
  // first, the all-day sync Exchange first.
  std::vector<CalendarEventInfo> RoomCalendarEvents(bool exchangeFirst) const;
  void SendFreeBusyPair();
  // Steps 4, 6 and 7 of a schedule request on the item (the account's audio rules, share-only
  // off, outside-provider audio); step 4 only with an account manager.
  static void PrepareItemForRequest(Item* item);
  // The schedule and edit reply to the plug-in: number;join link, or the error form.
  static Jvt::CStringW PluginScheduleReply(Item* item, const KV_webservice::MeetingWebResult* web,
                                           int32_t result);
  // The topic of a command that gave an empty one: the default (and the module-wide mark).
  Jvt::CStringW DefaultTopic() const;
  Item* ParseCurrentForm(const Jvt::CStringW& payload, Jvt::CStringW* timeZone);
  Item* ParseLegacyForm(const Jvt::CStringW& command, Jvt::CStringW* timeZone);

  // callOutState: the call-out client, the call's sequence number, the call-active flag and
  // the last call status.
  CallManagerClient* m_callOutClient = nullptr;
  int32_t m_callSequence = 0;
  int32_t m_callActive = 0;
  int32_t m_lastCallStatus = 0;
  IQMFreeBusyListener* m_freeBusyListener = nullptr;
  CQMGoogleCalenderScheduleHelper* m_googleHelper = nullptr;
  CQMOutlookCalenderScheduleHelper* m_exchangeHelper = nullptr;
  std::vector<Item*> m_meetings;
  Jvt::CStringW m_requestId;
  Jvt::CStringW m_pmiRequestId;
  Jvt::CStringW m_pairingRequestId;
  Jvt::CStringW m_pairingActiveRequestId;
  Jvt::CStringW m_pluginRequestId;
  int32_t m_listingMeetings = 0;
  int32_t m_listingCMR = 0;
  int32_t m_syncingRecords = 0;
  int32_t m_recordSyncMark = 0;
  int64_t m_historyRecordId = 0;
  int64_t m_pmiNumber = 0;
  int64_t m_lastListTime = 0;
  int64_t m_lastFreeBusyNotice = 0;  // Jvt::Time's internal value; 0 none
  Jvt::MeetingHistoryItem* m_currentHistoryItem = nullptr;
  int32_t m_videoOn = 1;
  Jvt::CStringW m_chatLabels[7];
  Jvt::CStringW m_defaultTopic;
  Jvt::CStringW m_savedChatPath;
  std::map<int64_t, Jvt::MeetingHistoryItem*> m_historyMap;
  std::vector<Jvt::MeetingHistoryItem*> m_recordings;
  std::vector<Jvt::MeetingHistoryItem*> m_historyView;
  int32_t m_freeBusyState = 0;
  Jvt::CStringW m_keptText;
  int32_t m_freeBusyBusy = 0;
  IQMPresenceListener* m_presenceListener = nullptr;
  int32_t m_sharingActive = 0;
  int32_t m_listOption = 1;
  // The messenger's meeting interface the application object hands over.
  void* m_messengerMeeting = nullptr;
  int32_t m_messengerMeetingValue = 0;
};
