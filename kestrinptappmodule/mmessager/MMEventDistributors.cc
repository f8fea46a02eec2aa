// The event distributors: each event to every registered listener, in the set's order.
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"

#include <vector>

namespace ns_orva_messager {
namespace {

// A listener may unregister itself (or another) while it is called: the event goes to the
// listeners registered when it was fired that are still registered when their turn comes.
template <typename Listener, typename Call>
void DistributeMessengerEvent(const std::set<Listener*>& listeners, Call call) {
  // Iterating the set itself would break when a listener erases its own entry, since that
  // invalidates the iterator standing on it. The copy keeps the set's pointer order, not the order
  // of registration, and a listener added during the event waits for the next one.
  const std::vector<Listener*> now(listeners.begin(), listeners.end());
  // Membership is looked up in the live set just before each call: with A, B and C held, if A
  // removes B, the copy still lists B but count gives 0, so C is called next. The distributor must
  // outlive the loop, because its set is read again after each call.
  for (Listener* l : now)
    if (l && listeners.count(l)) call(l);
}

}  // namespace

// Name is both the method defined here and the one called on the listener, so an event cannot be
// passed on as a different one.
#define MM_FILE_EVENT(Name, Type)                                                         \
  void CFileEventDistributor::Name(Type arg) {                                            \
    DistributeMessengerEvent(m_listeners, [&](IFileEventListener* l) { l->Name(arg); }); \
  }

MM_FILE_EVENT(OnFileAdded, const orva_data::FileDBRecord_s&)
MM_FILE_EVENT(OnFileUpdated, const orva_data::FileDBRecord_s&)
MM_FILE_EVENT(OnFileDeleted, const orva_data::FileDBRecord_s&)
MM_FILE_EVENT(OnWebFilesDeleted, const Jvt::CStringW&)
MM_FILE_EVENT(OnWebFileAdded, const orva_data::WebFileInfo_s&)
MM_FILE_EVENT(OnWebFileUpdated, const orva_data::WebFileInfo_s&)
MM_FILE_EVENT(OnFileWiped, const Jvt::CStringW&)
MM_FILE_EVENT(OnDownloadInfoChanged, const Jvt::CStringW&)
MM_FILE_EVENT(OnShareInfoChanged, const Jvt::CStringW&)
MM_FILE_EVENT(OnShareInfoDetached, COrvaFileShareInfo*)
MM_FILE_EVENT(OnDownloadInfoDetached, COrvaFileDownloadInfo*)

#undef MM_FILE_EVENT

void CMSGEventDistributor::OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) {
  // The lambda may capture by reference because it runs before this method returns; jid must stay
  // valid until the last listener has been called.
  DistributeMessengerEvent(m_listeners, [&](IMSGEventListener* l) { l->OnUserBeFriends(jid, op); });
}

void CMSGEventDistributor::OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) {
  DistributeMessengerEvent(m_listeners, [&](IMSGEventListener* l) { l->OnUserBeSharedGroupContact(jid, op); });
}

void CMSGEventDistributor::OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) {
  DistributeMessengerEvent(m_listeners, [&](IMSGEventListener* l) { l->OnUserSharedMUCChanged(jid, op); });
}

void CMSGEventDistributor::IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC) {
  DistributeMessengerEvent(m_listeners, [&](IMSGEventListener* l) { l->IncUserMessageCount(jid, isRecv, isMUC); });
}

void CMSGEventDistributor::IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) {
  DistributeMessengerEvent(m_listeners, [&](IMSGEventListener* l) { l->IncUserRequestCount(jid, type); });
}

}  // namespace ns_orva_messager
