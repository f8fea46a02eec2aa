// The messenger's entry point for unread questions that involve the synced unread marks. It owns
// the marks manager and combines the marks with the local chat sessions: whether one message is
// marked unread, how many unread messages a session has when marked messages are missing locally,
// and which sessions' XMS history data is ready. When the marks arrive it tells the user
// interface which messages are marked unread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaChatSessionContainer;
class IOrvaMessengerUI;

inline constexpr int32_t kXMSDataReady = 1;

class UnreadDataAdaptorImpl : public UnreadDataAdaptor {
 public:
  // Makes the marks manager and registers with it.
  UnreadDataAdaptorImpl();
  ~UnreadDataAdaptorImpl() override;
  UnreadDataAdaptorImpl(const UnreadDataAdaptorImpl&) = delete;
  UnreadDataAdaptorImpl& operator=(const UnreadDataAdaptorImpl&) = delete;

  int32_t IsXMSDataReady(const Jvt::CStringW& sessionId) override;
  void SetXMSDataReady(const Jvt::CStringW& sessionId) override;
  MarkMessageMgrCell* GetMarkMessageMgr() override;
  int64_t GetSessionUnreadCount(const Jvt::CStringW& sessionId) override;
  int64_t GetMarkedUnreadCount() override;
  int64_t GetSessionMarkedUnreadCount(const Jvt::CStringW& sessionId) override;
  int32_t GetSessionMarkedAsUnreaded(const Jvt::CStringW& sessionId,
                                     std::vector<orva_data::MessageSendInfo_s>& out) override;
  int32_t GetXMSDataState(const Jvt::CStringW& sessionId) override;
  bool IsMessageMarkedUnread(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  void MarkAsUnread(const orva_data::MessageSendInfo_s& message) override;
  void MarkAsReaded(const orva_data::MessageSendInfo_s& message) override;
  void UnMarkAllUnread(const Jvt::CStringW& sessionId) override;
  void ResetMarks() override;
  void Uninit() override;
  void OnMarkUnreadDataReady() override;

  // The connection came up or went offline: the marks are fetched afresh.
  void NotifyConnectionChanged();

  void SetChatSessionContainer(IOrvaChatSessionContainer* container) { m_sessions = container; }
  void SetUISink(IOrvaMessengerUI* ui) { m_ui = ui; }
  IOrvaMessengerUI* uiSink() const { return m_ui; }
  IOrvaChatSessionContainer* chatSessionContainer() const { return m_sessions; }
  bool MarksReady() const { return m_marksReady != 0; }
  size_t StateCount() const { return m_states.size(); }

 private:
  MarkMessageMgr::Delegate* Mgr() const { return m_cell != nullptr ? m_cell->mgr : nullptr; }

  std::map<Jvt::CStringW, int32_t> m_states;
  MarkMessageMgrCell* m_cell = nullptr;           // owned, with the manager in it
  IOrvaChatSessionContainer* m_sessions = nullptr;  // not owned
  int32_t m_marksReady = 0;
  IOrvaMessengerUI* m_ui = nullptr;  // not owned
};

}  // namespace ns_orva_messager
