#include "kestrinptappmodule/mmessager/MSGDeviceListMgr.h"

#include <cerrno>
#include <memory>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA DeviceListNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW DeviceListWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

}  // namespace

// --- records ---

CActiveCertQueryRequest::CActiveCertQueryRequest(const Jvt::CStringA& owner, int forceServer, int localOnly,
                                                 int64_t window)
    : owner_(owner), window_(window), force_server_(forceServer), local_only_(localOnly) {}

void CActiveCertQueryRequest::AddBuddy(const Jvt::CStringW& jid) { buddies_.try_emplace(jid); }

void CActiveCertQueryRequest::UpdateBuddyEntry(const Jvt::CStringA& version, const Jvt::CStringA& jid,
                                               const orva_data::PeerDeviceMap& devices) {
  auto it = buddies_.find(DeviceListWiden(jid));
  if (it == buddies_.end()) return;
  it->second.devices_ = devices;
  it->second.version_ = DeviceListWiden(version);
}

COneCertQueryRequest::COneCertQueryRequest(const Jvt::CStringA& jid, const Jvt::CStringA& csn, int64_t window)
    : owner_(jid), csn_(csn), window_(window) {}

XMS_MyQueryPeerDevicesRequest::XMS_MyQueryPeerDevicesRequest(CMSGDeviceListMgr* owner)
    : KV_webservice::HandleCallback<CMSGDeviceListMgr, KV_webservice::XMS_QueryPeerDevices>(
          owner, &CMSGDeviceListMgr::OnQueryDevicesRequestDone) {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyQueryPeerDevicesRequest::XMS_MyQueryPeerDevicesRequest"
             << " -this-:" << static_cast<const void*>(this);
}

XMS_MyQueryPeerDevicesRequest::~XMS_MyQueryPeerDevicesRequest() {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyQueryPeerDevicesRequest::~XMS_MyQueryPeerDevicesRequest"
             << " -this-:" << static_cast<const void*>(this);
}

void XMS_MyQueryPeerDevicesRequest::Complete() { Call(this); }

// --- the manager ---

CMSGDeviceListMgr::CMSGDeviceListMgr() {
  JVT_LOG(1) << "ns_orva_messager::CMSGDeviceListMgr::CMSGDeviceListMgr" << " -this-:"
             << static_cast<const void*>(this);
}

CMSGDeviceListMgr::~CMSGDeviceListMgr() {
  JVT_LOG(1) << "ns_orva_messager::CMSGDeviceListMgr::~CMSGDeviceListMgr" << " -this-:"
             << static_cast<const void*>(this);
  Reset(Jvt::CStringW());
}

void CMSGDeviceListMgr::Bind(IMSGDeviceListObserver* observer, IOrvaBuddyContainer* buddyContainer,
                             IMSGDeviceListDBAPI* db, KV_webservice::IKVWebServiceRequestRunner* runner) {
  observer_ = observer;
  buddy_container_ = buddyContainer;
  db_ = db;
  request_runner_ = runner;
}

void CMSGDeviceListMgr::DropPendingQueries() {
  for (auto& [id, query] : pending_queries_) {
    // The runner still holds the request; taking it back means its completion never runs on a
    // query or a manager that is gone.
    if (request_runner_ != nullptr) delete request_runner_->TakeRequest(id, 0);
    delete query;
  }
  pending_queries_.clear();
}

void CMSGDeviceListMgr::Reset(const Jvt::CStringW& jid) {
  living_devices_.clear();
  historic_devices_.clear();
  DropPendingQueries();
  my_key_devices_.clear();
  opt_csns_.clear();
  my_jid_ = jid;
}

bool CMSGDeviceListMgr::IsContextValid() const {
  return observer_ != nullptr && db_ != nullptr && request_runner_ != nullptr && buddy_container_ != nullptr;
}

int CMSGDeviceListMgr::QueryDevices(ICertQueryRequest* query) {
  if (query == nullptr || !IsContextValid()) {
    JVT_LOG(3) << "[CMSGDeviceListMgr::QueryDevices] Failed because context is incorrect or request is invalid.";
    return kInvalid;
  }
  if (!query->IsValid()) {
    JVT_LOG(3) << "[CMSGDeviceListMgr::QueryDevices] Request is not valid.";
    return kInvalid;
  }
  Jvt::CStringW waiting;
  if (CActiveCertQueryRequest* active = query->AsActiveQuery()) {
    if (active->local_only_ == 0 && active->check_pending_ != 0 &&
        FindPendingQuery(true, active->GetOwner(), waiting)) {
      JVT_LOG(1) << "[CMSGDeviceListMgr::QueryDevices] We already emit same active query request, ID:" << waiting;
      active->request_id_ = waiting;
      return kAlreadyWaiting;
    }
    return QueryDevices(active);
  }
  COneCertQueryRequest* one = query->AsOneCertQuery();
  if (one == nullptr) return kInvalid;

  const Jvt::CStringW owner = DeviceListWiden(one->owner_);
  const Jvt::CStringW csn = DeviceListWiden(one->csn_);
  {
    auto local = std::make_unique<CActiveCertQueryRequest>(one->owner_, 0, 1, one->window_);
    local->AddBuddy(owner);
    QueryDevices(local.get());
    const orva_data::PeerDeviceMap& devices = local->buddies_[owner].devices_;
    auto found = devices.find(csn);
    if (found != devices.end()) {
      one->cert_ = DeviceListNarrow(found->second.cert_);
      return kAnswered;
    }
  }
  if (FindPendingQuery(false, one->owner_, waiting)) {
    JVT_LOG(1) << "[CMSGDeviceListMgr::QueryDevices] We already emit same historic query request, ID:" << waiting;
    one->request_id_ = waiting;
    return kAlreadyWaiting;
  }
  return DoQueryHistoricDevices(one, FindPendingQuery(true, one->owner_, waiting) ? 0 : 1);
}

int CMSGDeviceListMgr::QueryDevices(CActiveCertQueryRequest* query) {
  if (query == nullptr) return kInvalid;
  std::unique_ptr<XMS_MyQueryPeerDevicesRequest> request;
  if (query->local_only_ == 0) request = std::make_unique<XMS_MyQueryPeerDevicesRequest>(this);
  int need = 0;
  const Jvt::Time now = Jvt::Time::Now();
  for (auto& [jid, entry] : query->buddies_) {
    auto cached = living_devices_.find(jid);
    if (cached != living_devices_.end()) {
      entry.devices_ = cached->second;
    } else {
      const int loaded = db_ != nullptr ? db_->DL_QueryUserLivingDevices(jid, entry.devices_) : -1;
      if (loaded == 0) {
        JVT_LOG(1) << "[CMSGDeviceListMgr::QueryDevices] DB query failed!, OS erro:" << errno
                   << " for user:" << jid;
        need = 1;
      } else if (jid == my_jid_) {
        orva_data::PeerDeviceMap& living = living_devices_[jid];
        for (const auto& [csn, device] : entry.devices_) {
          (device.private_pem_.IsEmpty() ? living : my_key_devices_).emplace(csn, device);
        }
      } else {
        living_devices_[jid] = entry.devices_;
      }
    }
    if (query->force_server_ != 0) need = 1;
    entry.version_ = GetLivingVersion(jid);
    if (request) {
      const int64_t lastSync = GetLastSyncTime(jid);
      const bool stale = (now - Jvt::Time::FromTimeT(static_cast<time_t>(lastSync))).InHours() >= 24;
      if (need != 0 || stale) {
        KV_webservice::PeerDevicesQueryItem_s item;
        item._jid = DeviceListNarrow(jid);
        item._version = DeviceListNarrow(GetLivingVersion(jid));
        item._same_org = IsSameOrg(jid) ? 1 : 0;
        request->_items.push_back(item);
      }
    }
  }
  if (query->local_only_ != 0) return kAnswered;
  if (request->_items.empty()) return need != 0 ? kLoadFailed : kAnswered;
  if (!Emit(request.get(), query, query->window_)) return need != 0 ? kLoadFailed : kAnswered;
  request.release();
  return kEmitted;
}

int CMSGDeviceListMgr::DoQueryHistoricDevices(COneCertQueryRequest* query, int alsoActive) {
  if (query == nullptr) return kInvalid;
  const Jvt::CStringW owner = DeviceListWiden(query->owner_);
  const Jvt::CStringW csn = DeviceListWiden(query->csn_);
  orva_data::PeerDeviceMap& historic = historic_devices_[owner];
  auto known = historic.find(csn);
  if (known != historic.end()) {
    query->cert_ = DeviceListNarrow(known->second.cert_);
    return kAnswered;
  }
  orva_data::PeerDeviceInfo_s stored;
  stored.jid_ = owner;
  stored.csn_ = csn;
  if (db_ != nullptr && db_->DL_QueryDevice(stored) != 0) {
    historic.emplace(csn, stored);
    query->cert_ = DeviceListNarrow(stored.cert_);
    return kAnswered;
  }
  JVT_LOG(1) << "[CMSGDeviceListMgr::DoQueryHistoricDevices] Cannot find history device, need query from XMS for user:"
             << query->owner_ << " cert SN:" << query->csn_;
  auto request = std::make_unique<XMS_MyQueryPeerDevicesRequest>(this);
  const int sameOrg = IsSameOrg(owner) ? 1 : 0;
  if (alsoActive != 0) {
    KV_webservice::PeerDevicesQueryItem_s living;
    living._jid = query->owner_;
    living._version = DeviceListNarrow(GetLivingVersion(owner));
    living._same_org = sameOrg;
    request->_items.push_back(living);
  }
  KV_webservice::PeerDevicesQueryItem_s cert;
  cert._jid = query->owner_;
  cert._csns.push_back(query->csn_);
  cert._same_org = sameOrg;
  request->_items.push_back(cert);
  if (!Emit(request.get(), query, query->window_)) return kLoadFailed;
  request.release();
  return kEmitted;
}

bool CMSGDeviceListMgr::Emit(XMS_MyQueryPeerDevicesRequest* request, ICertQueryRequest* query, int64_t window) {
  request->_window = window;
  if (request_runner_ == nullptr || request_runner_->RunRequest(request, 1) == 0) return false;
  query->request_id_ = request->requestId;
  pending_queries_[request->requestId] = query;
  return true;
}

bool CMSGDeviceListMgr::FindPendingQuery(bool active, const Jvt::CStringA& owner, Jvt::CStringW& outId) {
  if (owner.IsEmpty()) return false;
  for (auto& [id, query] : pending_queries_) {
    if (query->GetOwner() != owner) continue;
    if (active ? query->AsActiveQuery() == nullptr : query->AsOneCertQuery() == nullptr) continue;
    outId = id;
    return true;
  }
  return false;
}

const orva_data::DeviceListVersion_s* CMSGDeviceListMgr::FindVersion(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  auto it = versions_.find(jid);
  if (it != versions_.end()) return &it->second;
  orva_data::DeviceListVersion_s stored;
  if (db_ == nullptr || db_->DL_QueryDeviceListVersion(jid, stored) == 0) return nullptr;
  return &(versions_[jid] = stored);
}

Jvt::CStringW CMSGDeviceListMgr::GetLivingVersion(const Jvt::CStringW& jid) {
  const orva_data::DeviceListVersion_s* v = FindVersion(jid);
  return v != nullptr ? v->version_ : Jvt::CStringW();
}

int64_t CMSGDeviceListMgr::GetLastSyncTime(const Jvt::CStringW& jid) {
  const orva_data::DeviceListVersion_s* v = FindVersion(jid);
  return v != nullptr ? v->sync_time_ : 0;
}

bool CMSGDeviceListMgr::IsSameOrg(const Jvt::CStringW& jid) {
  JVT_LOG(1) << "[CMSGDeviceListMgr::IsSameOrg] my_jid_:" << my_jid_ << ", jid:" << jid << ", buddy_container_"
             << static_cast<const void*>(buddy_container_);
  if (jid.IsEmpty()) return false;
  if (jid == my_jid_) return true;
  if (buddy_container_ == nullptr) return false;
  return buddy_container_->IsSameOrgBuddy(jid);
}

// --- the service's answers and my own certificates ---

void CMSGDeviceListMgr::OnQueryDevicesRequestDone(KV_webservice::XMS_QueryPeerDevices* request) {
  JVT_LOG(1) << "[CMSGDeviceListMgr::OnQueryDevicesRequestDone] request:" << request->requestId;
  NotBuilt("CMSGDeviceListMgr::OnQueryDevicesRequestDone");
  // The handler owns the request; its query stays pending until the next reset.
  delete request;
}

int CMSGDeviceListMgr::HandlePeerActiveDeviceList(CActiveCertQueryRequest*, const KV_webservice::PeerDevicesResult_s&) {
  NotBuilt("CMSGDeviceListMgr::HandlePeerActiveDeviceList");
  return 0;
}

int CMSGDeviceListMgr::UpdateBuddyDeviceListVersion(const Jvt::CStringW&, const Jvt::CStringW&, int) {
  NotBuilt("CMSGDeviceListMgr::UpdateBuddyDeviceListVersion");
  return 0;
}

void CMSGDeviceListMgr::AddMyCert(const E2ECertInfo&, const Jvt::CStringW&, const Jvt::CStringW&) {
  NotBuilt("CMSGDeviceListMgr::AddMyCert");
}

void CMSGDeviceListMgr::CalculateOptCSNs() { NotBuilt("CMSGDeviceListMgr::CalculateOptCSNs"); }

bool CMSGDeviceListMgr::QueryMyOptCert(const Jvt::CStringW&, const Jvt::CStringW&, orva_data::PeerDeviceInfo_s&) {
  NotBuilt("CMSGDeviceListMgr::QueryMyOptCert");
  return false;
}

}  // namespace ns_orva_messager
