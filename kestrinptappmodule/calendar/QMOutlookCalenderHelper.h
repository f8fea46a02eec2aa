// The room's Exchange calendar helper: authenticates against the room's Exchange server
// through the web-service module's Exchange interface, lists the room mailbox's calendar into
// calendar events with their meeting data, creates, deletes and updates items, and tells the
// user interface about every result (UI sink place 19: 17 listed, 18 created, 19 updated, 20
// batch updated, 21 deleted; the text of 18 and 21, the event's meeting number in decimal, is
// passed as a Jvt::CStringW pointer). It never talks to the network itself; results come back
// through its sink interface on the UI thread. No locks: everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarEventInfo.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/exchange_api.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
namespace Jvt {
class Time;
}  // namespace Jvt
class COrvaAccountManager;

class CQMOutlookCalenderScheduleHelper : public KV_webservice::IOrvaExchangeWebServiceSink {
 public:
  CQMOutlookCalenderScheduleHelper();
  ~CQMOutlookCalenderScheduleHelper() override;
  CQMOutlookCalenderScheduleHelper(const CQMOutlookCalenderScheduleHelper&) = delete;
  CQMOutlookCalenderScheduleHelper& operator=(const CQMOutlookCalenderScheduleHelper&) = delete;

  // The application object's wiring after start-up (the module may be null).
  void SetWebServiceAPI(KV_webservice::IKVWebServiceAPI* webService) { m_webService = webService; }
  void SetAccountManager(COrvaAccountManager* accountMgr) { m_accountMgr = accountMgr; }
  KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() const { return m_webService; }
  COrvaAccountManager* GetAccountManager() const { return m_accountMgr; }

  int32_t ListOutlookCalendarEvents();
  int32_t CreateOutlookCalendarEvent(const Jvt::CStringW& body, const Jvt::Time& start,
                                     const Jvt::Time& end, const Jvt::CStringW& subject,
                                     int32_t checkInStatus, int32_t flag,
                                     const Jvt::CStringW& scheduledBy,
                                     const std::vector<Jvt::CStringW>& attendees);
  int32_t DeleteOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                     int32_t deletingRecurringEvent);
  int32_t UpdateEWSOutlookCalendarEvent(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                        const Jvt::CStringW& name, const Jvt::CStringW& value);
  int32_t UpdateEWSOutlookCalendarLocalEvent(const Jvt::CStringW& id,
                                             const Jvt::CStringW& changeKey,
                                             const Jvt::CStringW& name,
                                             const Jvt::CStringW& value);
  int32_t UpdateEWSOutlookCalendarEvents(const std::vector<CalendarEventInfo>& events);
  void HandleLogout();

  // Meeting data from an event's text (body or location); each answers 1, the results are in
  // the outputs. The own service's link comes first; without one, the dial-in parser reads
  // the outside service's data.
  int32_t ParseEventContentsFromEWSCalendar(const Jvt::CStringW& text,
                                            Jvt::CStringW& meetPersonalLink, int64_t& meetNo,
                                            int64_t& thirdpartyMeetNo, Jvt::CStringW& meetPassword,
                                            int32_t& serviceProvider,
                                            std::set<Jvt::CStringW>& thirdpartyPhoneNumbers,
                                            Jvt::CStringW& thirdpartyMeetSipAddress,
                                            Jvt::CStringW& thirdpartyMeetH323Address);
  int32_t ParseOrvaMeetingNumberFromEWSCalendar(int64_t& meetNo, const Jvt::CStringW& text,
                                                Jvt::CStringW& meetPersonalLink);
  int32_t ParseOrvaMeetingPasswordFromGoogleCalendar(const Jvt::CStringW& text,
                                                     Jvt::CStringW& meetPassword);

  // The room calendar's current events in the helper's order.
  const std::vector<CalendarEventInfo>& GetEvents() const { return m_events; }
  int32_t GetState() const { return m_state; }
  int32_t GetAuthMethod() const { return m_authMethod; }
  int32_t IsFindItemSent() const { return m_findItemSent; }

  // IOrvaExchangeWebServiceSink.
  void Sink_EWS_Autodiscover(const void* module, int32_t result, const Jvt::CStringW& url,
                             const Jvt::CStringW& detail) override;
  void Sink_EWS_GetAuthenticationMethods(const void* module, int32_t result,
                                         int32_t flags) override;
  void Sink_EWS_FindItem(const void* module, int32_t result,
                         const std::vector<KV_webservice::ExchangeCalendarItem>& items) override;
  void Sink_EWS_GetItem(const void* module, int32_t result,
                        const KV_webservice::ExchangeCalendarItem& item) override;
  void Sink_EWS_GetItems(const void* module, int32_t result,
                         const std::vector<KV_webservice::ExchangeCalendarItem>& items) override;
  void Sink_EWS_CreateItem(const void* module, int32_t result, const Jvt::CStringW& id,
                           const Jvt::CStringW& changeKey) override;
  void Sink_EWS_UpdateItem(const void* module, int32_t result, const Jvt::CStringW& id,
                           const Jvt::CStringW& changeKey) override;
  void Sink_EWS_UpdateItems(const void* module, int32_t result, int32_t count) override;
  void Sink_EWS_DeleteItem(const void* module, int32_t result) override;

  // The user name the server gets: the e-mail without a domain, else domain\local part.
  static Jvt::CStringW GetUserNameWithDomain(const Jvt::CStringW& email,
                                             const Jvt::CStringW& domain);

 private:
  friend void SetCalendarEventsForTesting(CQMOutlookCalenderScheduleHelper* helper,
                                          std::vector<CalendarEventInfo> events);

  // The module's Exchange interface, null before the wiring or when the module has none.
  KV_webservice::ExchangeWebServiceAPI* Exchange() const;
  bool CalendarReady() const;
  Jvt::CStringW GetCurrentRoomEmail() const;
  Jvt::CStringW GetResEmailAddress() const;
  Jvt::CStringW GetImpersonationEmail() const;
  int32_t UpdateEWSConfiguration();
  int32_t SetOutlookEWSConfiguration(const Jvt::CStringW& userName, const Jvt::CStringW& password,
                                     const Jvt::CStringW& ewsUrl,
                                     const Jvt::CStringW& accessToken);
  int32_t SetOutlookEWSAuthenticationMethod(int32_t method);
  int32_t StartAuthenticationAction();
  void HandleEWSGetAuthenticationMethods(int32_t result, int32_t flags);
  int32_t FindCalendarItemAction();
  int32_t FindOutlookCalendarItem(const Jvt::CStringW& roomEmail);
  void HandleEWSFindItem(int32_t result,
                         const std::vector<KV_webservice::ExchangeCalendarItem>& items);
  int32_t GetCalendarItemsAction(const std::vector<KV_webservice::ExchangeCalendarItem>& items);
  int32_t GetOutLookCalendarItems(const std::vector<KV_webservice::ExchangeCalendarItem>& items);
  void HandleEWSGetItems(int32_t result,
                         const std::vector<KV_webservice::ExchangeCalendarItem>& items);
  void HandleEWSGetItem(int32_t result);
  void GetOutDataFromList(const std::vector<KV_webservice::ExchangeCalendarItem>& items);
  void TryToUpdateEventsWithLocalPrefProperty(const std::vector<CalendarEventInfo>& old);
  void FindEventAndUpdateWithLocalPrefProperty(const CalendarEventInfo& old);
  bool SetLatestScheduceSuccItemData(const Jvt::CStringW& body, const Jvt::Time& start,
                                     const Jvt::Time& end, const Jvt::CStringW& subject,
                                     int32_t checkInStatus);
  int32_t CreateCalendarItemAction(const Jvt::CStringW& body, const Jvt::Time& start,
                                   const Jvt::Time& end, const Jvt::CStringW& subject,
                                   int32_t checkInStatus, int32_t flag,
                                   const Jvt::CStringW& scheduledBy,
                                   const std::vector<Jvt::CStringW>& attendees);
  void HandleEWSCreateItem(int32_t result);
  void ManualAddCalendarItemFromList();
  int32_t DeleteCalendarItemAction(int32_t deletingRecurringEvent);
  void HandleEWSDeleteItem(int32_t result);
  void ManualDeleteCalendarItemFromList();
  void UpdateEventDataInAdvance();
  // Records the one property update the next request or local change carries.
  void SetPendingUpdate(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                        const Jvt::CStringW& name, const Jvt::CStringW& value);
  int32_t UpdateCalendarItemAction();
  int32_t UpdateCalendarLocalItemAction();
  int32_t UpdateOutlookCalendarLocalItem();
  void HandleEWSUpateItem(int32_t result);
  void UpdateEventsDataInAdvance();
  int32_t UpdateCalendarItemsAciton();
  void HandleEWSUpdateItem(int32_t result);
  void FireMeetingEvent(int32_t code, int32_t result, const Jvt::CStringW* text);

  int32_t m_state = 0;
  std::vector<CalendarEventInfo> m_events;
  KV_webservice::IKVWebServiceAPI* m_webService = nullptr;
  COrvaAccountManager* m_accountMgr = nullptr;
  int32_t m_authMethod = 0;
  CalendarEventInfo m_pendingCreate;
  CalendarEventInfo m_pendingDelete;
  CalendarEventInfo m_pendingUpdate;
  Jvt::CStringW m_updatePropertyName;
  Jvt::CStringW m_updatePropertyValue;
  std::vector<CalendarEventInfo> m_pendingUpdates;
  int32_t m_findItemSent = 0;
  // Item requests out and not answered yet, and how many of those were sent before the last
  // sign-out: results come back in sending order, so the oldest ones are the signed-out
  // account's and must not fill the list again.
  int32_t m_itemsOutstanding = 0;
  int32_t m_itemsBeforeSignOut = 0;
};
