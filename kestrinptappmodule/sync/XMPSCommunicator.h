// The private-storage services' link to the server: hands requests that its service's factory
// builds to the XMPP wrapper's request runner. Neither pointer is owned; both are null until
// bound, and every operation then answers 0.
#pragma once

#include <cstdint>
#include <set>

#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_syncer {

class XMPSCommunicator : public ServerComminicator {
 public:
  // Implemented by every private-storage service. Each request-making slot answers a new
  // request that the caller takes over, or null when it cannot build one.
  class ReqFactory {
   public:
    virtual ~ReqFactory() = default;
    // 1: false in every service.
    virtual bool IsBatch() = 0;
    // 2
    virtual tqn_xmpp::PSFetchRequest* CreateFetchRequest() = 0;
    // 3: a change list goes out as one batch store request.
    virtual tqn_xmpp::BatchPSStoreRequest* CreateStoreRequest(const SyncChangeList& changes) = 0;
    // 4
    virtual tqn_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) = 0;
    // 5
    virtual tqn_xmpp::BatchPSFetchRequest* CreateBatchFetchRequest() = 0;
    // 6
    virtual tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(
        const SyncChangeList& changes) = 0;
    // 7
    virtual tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChange& change) = 0;
  };

  int32_t Fetch() override;
  int32_t StoreChanges(const SyncChangeList& changes) override;
  int32_t StoreChange(const SyncChange& change) override;

  tqn_xmpp::PrivateStoreReqRunner* runner = nullptr;  // the wrapper's; bound after sign-on
  ReqFactory* factory = nullptr;                      // the owning service's
};

// A change type as a store operation and action: Add 2 "add", Update 4 "update", Delete 3
// "remove"; any other type 0 and "".
int32_t PSStoreOperationOf(int32_t changeType);
const char* PSStoreActionOf(int32_t changeType);
// A completed store's operation as a change type: 1 and 2 Add, 3 Delete, 4 Update, else 0.
int32_t PSChangeTypeOf(int32_t operation);

// The requests a service has in flight. A callback request registers itself with the service
// that built it and leaves when it is destroyed; a service that goes away first detaches the
// ones still out, which then delete themselves when they complete instead of calling it.
class PSRequestLink;
class PSRequestHolder {
 public:
  PSRequestHolder() = default;
  PSRequestHolder(const PSRequestHolder&) = delete;
  PSRequestHolder& operator=(const PSRequestHolder&) = delete;
  ~PSRequestHolder();
  size_t InFlight() const { return links_.size(); }

 private:
  friend class PSRequestLink;
  std::set<PSRequestLink*> links_;
};

class PSRequestLink {
 public:
  PSRequestLink(const PSRequestLink&) = delete;
  PSRequestLink& operator=(const PSRequestLink&) = delete;

 protected:
  explicit PSRequestLink(PSRequestHolder* holder) : holder_(holder) {
    if (holder_) holder_->links_.insert(this);
  }
  ~PSRequestLink() {
    if (holder_) holder_->links_.erase(this);
  }
  bool Attached() const { return holder_ != nullptr; }

 private:
  friend class PSRequestHolder;
  PSRequestHolder* holder_;
};

inline PSRequestHolder::~PSRequestHolder() {
  for (PSRequestLink* link : links_) link->holder_ = nullptr;
}

// A request of kind Base whose Done calls the handler of the service that built it; once the
// service is gone, Done deletes the request.
template <typename Service, typename Base>
class PSCallbackRequest : public Base, public tqn_xmpp::HandleCallBack<Service, Base>, private PSRequestLink {
 public:
  using Handler = typename tqn_xmpp::HandleCallBack<Service, Base>::Handler;
  PSCallbackRequest(Service* service, PSRequestHolder* holder, Handler handler) : PSRequestLink(holder) {
    this->SetCallBack(service, handler);
  }
  void Done() override {
    if (!Attached()) {
      delete this;
      return;
    }
    this->Call(this);
  }
};

template <typename Service>
using MyPSFetchRequest = PSCallbackRequest<Service, tqn_xmpp::PSFetchRequest>;
template <typename Service>
using MyPSStoreRequest = PSCallbackRequest<Service, tqn_xmpp::PSStoreRequest>;
template <typename Service>
using MyBatchPSFetchRequest = PSCallbackRequest<Service, tqn_xmpp::BatchPSFetchRequest>;
template <typename Service>
using MyBatchPSStoreRequest = PSCallbackRequest<Service, tqn_xmpp::BatchPSStoreRequest>;

}  // namespace ns_orva_syncer
