// What the peer device list manager keeps and is asked: one user's devices in an active query,
// the certificate queries (which devices a set of users has now; the certificate of one user
// with a given CSN), the observer that gets answered queries back, and the peer-devices request
// the manager sends to the micro-service.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {

class CActiveCertQueryRequest;
class COneCertQueryRequest;
class CMSGDeviceListMgr;

// One user's entry in an active query, with room for the answer.
struct BuddyDeviceList_s {
  orva_data::PeerDeviceMap devices_;
  Jvt::CStringW version_;
  // For a query that borrows held lists: the manager's own list, read in place of a copy in
  // devices_. Valid only while the manager's lists stay as they are.
  const orva_data::PeerDeviceMap* held_ = nullptr;
  const orva_data::PeerDeviceMap& Devices() const { return held_ != nullptr ? *held_ : devices_; }
};

// The base of every certificate query. The caller creates it; the manager owns it from the
// moment it reports the request emitted (state 1) until its observer has seen the answer.
class ICertQueryRequest {
 public:
  virtual ~ICertQueryRequest() = default;
  virtual CActiveCertQueryRequest* AsActiveQuery() = 0;
  virtual COneCertQueryRequest* AsOneCertQuery() = 0;
  virtual bool IsValid() = 0;
  virtual Jvt::CStringA GetOwner() = 0;

  Jvt::CStringW request_id_;
  // 0 answered, -1 the answer was not applied, else the request's own failure code.
  int result_ = 0;
};

// Gets back the queries the service answered; it must not keep the query after the call.
class IMSGDeviceListObserver {
 public:
  virtual void DL_OnQueryResponse(ICertQueryRequest* query) = 0;

 protected:
  ~IMSGDeviceListObserver() = default;
};

// Which devices a set of users has now.
class CActiveCertQueryRequest : public ICertQueryRequest {
 public:
  CActiveCertQueryRequest(const Jvt::CStringA& owner, int forceServer, int localOnly, int64_t window);

  CActiveCertQueryRequest* AsActiveQuery() override { return this; }
  COneCertQueryRequest* AsOneCertQuery() override { return nullptr; }
  bool IsValid() override { return !buddies_.empty(); }
  Jvt::CStringA GetOwner() override { return owner_; }

  // A JID already present keeps its entry.
  void AddBuddy(const Jvt::CStringW& jid);
  void AddBuddies(const std::set<Jvt::CStringW>& jids);
  // Only for a JID the query holds.
  void UpdateBuddyEntry(const Jvt::CStringA& version, const Jvt::CStringA& jid,
                        const orva_data::PeerDeviceMap& devices);

  std::map<Jvt::CStringW, BuddyDeviceList_s> buddies_;
  Jvt::CStringA owner_;  // the session id or the peer's JID; duplicate suppression compares it
  int64_t window_ = 0;   // certificate window in minutes
  int force_server_ = 0;
  int local_only_ = 0;
  int check_pending_ = 1;
  // Local-only queries: 1 lets the entry of a user whose living list is held point at that list
  // (BuddyDeviceList_s::held_) instead of copying it. For a caller that reads the entries
  // before anything can change the manager's lists.
  int borrow_held_ = 0;
};

// The certificate of one user with a given CSN.
class COneCertQueryRequest : public ICertQueryRequest {
 public:
  COneCertQueryRequest(const Jvt::CStringA& jid, const Jvt::CStringA& csn, int64_t window);

  CActiveCertQueryRequest* AsActiveQuery() override { return nullptr; }
  COneCertQueryRequest* AsOneCertQuery() override { return this; }
  bool IsValid() override { return !owner_.IsEmpty() && !csn_.IsEmpty(); }
  Jvt::CStringA GetOwner() override { return owner_; }

  Jvt::CStringA cert_;
  Jvt::CStringA owner_;
  Jvt::CStringA csn_;
  int64_t window_ = 0;
};

// The peer-devices request the manager sends; its completion hands it to the manager's
// OnQueryDevicesRequestDone (the callback base holds both), which takes it over.
class XMS_MyQueryPeerDevicesRequest
    : public KV_webservice::XMS_QueryPeerDevices,
      public KV_webservice::HandleCallback<CMSGDeviceListMgr, KV_webservice::XMS_QueryPeerDevices> {
 public:
  explicit XMS_MyQueryPeerDevicesRequest(CMSGDeviceListMgr* owner);
  ~XMS_MyQueryPeerDevicesRequest() override;
  // Nothing when cancelled.
  void Complete() override;
};

}  // namespace ns_orva_messager
