/*
 * Keeps the unanswered friend requests in a vector, at most one per JID. SubRequest adds or
 * updates an entry, AckRequest removes it, and the user interface reads by count and index.
 * Indexes shift when an earlier request is answered, so they hold only until the next change.
 * Buddies are not stored but looked up in the container given to InitWith, which must come before
 * GetRequestAt can return one.
 */
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"

#include <algorithm>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

COrvaNewFriendData::~COrvaNewFriendData() {
  m_requests.clear();
  m_container = nullptr;
}

int32_t COrvaNewFriendData::GetPendingRequestCount() {
  const int32_t count = static_cast<int32_t>(m_requests.size());
  JVT_LOG(1) << "[COrvaNewFriendData::GetPendingRequestCount] count:" << count;
  return count;
}

IOrvaBuddy* COrvaNewFriendData::GetRequestAt(int32_t index, Jvt::CStringW& outMessage) {
  if (!m_container || index < 0 || static_cast<size_t>(index) >= m_requests.size()) return nullptr;
  const Request_s& request = m_requests[static_cast<size_t>(index)];
  outMessage = request.message;
  return m_container->GetBuddyByJID(request.jid, 1);
}

void COrvaNewFriendData::InitWith(IOrvaBuddyContainer* container) {
  m_container = container;
  JVT_LOG(1) << "[COrvaNewFriendData::InitWith] container is NULL ? " << (container ? "NO" : "YES");
}

// The pointer goes into the vector, so it is good only until the next insertion or removal.
COrvaNewFriendData::Request_s* COrvaNewFriendData::Find(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  for (Request_s& request : m_requests) {
    if (request.jid == jid) return &request;
  }
  return nullptr;
}

void COrvaNewFriendData::SubRequest(const Jvt::CStringW& jid, const Jvt::CStringW& message,
                                    int32_t& outAlreadyPresent) {
  if (jid.IsEmpty()) return;
  if (Request_s* pending = Find(jid)) {
    // The entry keeps its place in arrival order.
    pending->message = message;
    outAlreadyPresent = 1;
    return;
  }
  m_requests.push_back(Request_s{jid, message});
}

void COrvaNewFriendData::AckRequest(const Jvt::CStringW& jid, int32_t accept) {
  if (jid.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaNewFriendData::AckRequest] jid:" << jid << " accept:" << accept;
  auto it = std::find_if(m_requests.begin(), m_requests.end(),
                         [&jid](const Request_s& r) { return r.jid == jid; });
  if (it != m_requests.end()) m_requests.erase(it);
}

// The container stays set for the next sign-on.
void COrvaNewFriendData::SignOff() { m_requests.clear(); }

}  // namespace ns_orva_messager
