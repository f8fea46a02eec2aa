// The friend requests other users sent me that I have not answered yet, each with the message
// that came with it, in arrival order. Memory only; the messenger records every request and
// answer, the user interface reads them through IOrvaNewFriendData. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSearchDataInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaBuddyContainer;

class COrvaNewFriendData : public IOrvaNewFriendData {
 public:
  COrvaNewFriendData() = default;
  ~COrvaNewFriendData();
  COrvaNewFriendData(const COrvaNewFriendData&) = delete;
  COrvaNewFriendData& operator=(const COrvaNewFriendData&) = delete;

  // IOrvaNewFriendData, in slot order.
  int32_t GetPendingRequestCount() override;
  // Null without a container or for an index out of range (the message is then untouched).
  IOrvaBuddy* GetRequestAt(int32_t index, Jvt::CStringW& outMessage) override;

  void InitWith(IOrvaBuddyContainer* container);
  // A second request of a JID replaces the message and sets outAlreadyPresent to 1; a new one
  // is appended and leaves it as the caller set it.
  void SubRequest(const Jvt::CStringW& jid, const Jvt::CStringW& message, int32_t& outAlreadyPresent);
  // Accepting and declining both drop the request.
  void AckRequest(const Jvt::CStringW& jid, int32_t accept);
  void SignOff();

 private:
  struct Request_s {
    Jvt::CStringW jid;
    Jvt::CStringW message;
  };
  Request_s* Find(const Jvt::CStringW& jid);

  IOrvaBuddyContainer* m_container = nullptr;
  std::vector<Request_s> m_requests;
};

}  // namespace ns_orva_messager
