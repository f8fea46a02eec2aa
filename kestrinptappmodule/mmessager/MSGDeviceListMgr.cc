#include "kestrinptappmodule/mmessager/MSGDeviceListMgr.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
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

void CActiveCertQueryRequest::AddBuddies(const std::set<Jvt::CStringW>& jids) {
  for (const Jvt::CStringW& jid : jids) AddBuddy(jid);
}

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
  // A user whose living list is held: the certificate is read from it in place. Every message
  // received asks this, and copying the user's whole list (certificates and all) for one look-up
  // cost more than opening the message; the steps are those of the local query below.
  if (auto cached = living_devices_.find(owner); cached != living_devices_.end()) {
    GetLivingVersion(owner);
    auto found = cached->second.find(csn);
    if (found != cached->second.end()) {
      one->cert_ = DeviceListNarrow(found->second.cert_);
      return kAnswered;
    }
  } else {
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

const Jvt::CStringW* CMSGDeviceListMgr::FindHeldCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn) {
  if (!IsContextValid() || jid.IsEmpty() || csn.IsEmpty()) return nullptr;
  auto cached = living_devices_.find(jid);
  if (cached == living_devices_.end()) return nullptr;
  GetLivingVersion(jid);
  auto found = cached->second.find(csn);
  return found != cached->second.end() ? &found->second.cert_ : nullptr;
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
      if (query->borrow_held_ != 0 && query->local_only_ != 0) {
        entry.held_ = &cached->second;
      } else {
        entry.devices_ = cached->second;
      }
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
  if (!IsContextValid() || request == nullptr) {
    // The handler owns what reaches it.
    delete request;
    return;
  }
  auto waiting = pending_queries_.find(request->requestId);
  if (waiting == pending_queries_.end()) {
    JVT_LOG(2) << "[CMSGDeviceListMgr::OnQueryDevicesRequestDone] Not my request, id:" << request->requestId;
    // No query waits for it (dropped by a reset): nobody else would free it.
    delete request;
    return;
  }
  ICertQueryRequest* query = waiting->second;
  if (request->resultCode != 0) {
    JVT_LOG(2) << "[CMSGDeviceListMgr::OnQueryDevicesRequestDone] Request failed, return:" << request->resultCode
               << " XMS error:" << request->xmsError;
    query->result_ = request->resultCode;
  } else {
    const int applied = query->AsActiveQuery() != nullptr
                            ? HandleQueryActiveDeviceSuccess(request, query->AsActiveQuery())
                            : HandleQueryHistoryDeviceSuccess(request, query->AsOneCertQuery());
    query->result_ = applied != 0 ? 0 : -1;
  }
  pending_queries_.erase(waiting);
  observer_->DL_OnQueryResponse(query);
  delete query;
  delete request;
}

int CMSGDeviceListMgr::HandleQueryActiveDeviceSuccess(KV_webservice::XMS_QueryPeerDevices* request,
                                                      CActiveCertQueryRequest* query) {
  for (const KV_webservice::PeerDevicesResult_s& element : request->_results) HandlePeerActiveDeviceList(query, element);
  return 1;
}

int CMSGDeviceListMgr::HandleQueryHistoryDeviceSuccess(KV_webservice::XMS_QueryPeerDevices* request,
                                                       COneCertQueryRequest* query) {
  if (query == nullptr) return 0;
  for (const KV_webservice::PeerDevicesResult_s& element : request->_results) {
    if (!element._version.IsEmpty()) {
      HandlePeerActiveDeviceList(nullptr, element);
      continue;
    }
    if (element._devices.empty()) continue;
    // A certificate answer names one device; further items are not read.
    const KV_webservice::PeerDeviceItem_s& d = element._devices.front();
    const Jvt::CStringW jid = DeviceListWiden(element._jid);
    auto living = living_devices_.find(jid);
    if (living == living_devices_.end() || living->second.count(d._csn) == 0) {
      orva_data::PeerDeviceMap& historic = historic_devices_[jid];
      if (!d._cert.IsEmpty()) {
        orva_data::PeerDeviceInfo_s record;
        record.jid_ = jid;
        record.device_id_ = d._device_id;
        record.csn_ = d._csn;
        record.cert_ = d._cert;
        record.add_time_ = Jvt::Time::Now().ToTimeT();
        if (db_ != nullptr) db_->DL_AddDevice(record, 0);
        historic.emplace(record.csn_, record);
      }
      JVT_LOG(1) << "[CMSGDeviceListMgr::HandleQueryHistoryDeviceSuccess] Added one historic cert for buddy:" << jid
                 << " CSN:" << d._csn << "  cert length:" << static_cast<int>(d._cert.GetLength());
    }
    if (element._jid == query->owner_) query->cert_ = DeviceListNarrow(d._cert);
  }
  return 1;
}

int CMSGDeviceListMgr::HandlePeerActiveDeviceList(CActiveCertQueryRequest* query,
                                                  const KV_webservice::PeerDevicesResult_s& element) {
  const Jvt::CStringW jid = DeviceListWiden(element._jid);
  orva_data::PeerDeviceMap& cached = living_devices_[jid];
  Jvt::CStringW local = GetLivingVersion(jid);
  if (local.IsEmpty()) local = L"0";
  orva_data::PeerDeviceMap added;
  orva_data::PeerDeviceMap removed;
  if (!MergeLivingVersions(element, cached, local, added, removed)) {
    JVT_LOG(3) << "[CMSGDeviceListMgr::HandlePeerActiveDeviceList] Failed to merge certs for buddy:" << jid;
    return 0;
  }
  const Jvt::CStringW remote = DeviceListWiden(element._version);
  if (remote == GetLivingVersion(jid) && added.empty() && removed.empty()) {
    JVT_LOG(1) << "[CMSGDeviceListMgr::HandlePeerActiveDeviceList] No changes for buddy:" << jid;
    UpdateBuddyDeviceListVersion(jid, remote, 1);
    return 1;
  }
  if (!removed.empty()) {
    orva_data::PeerDeviceMap& historic = historic_devices_[jid];
    for (const auto& [csn, record] : removed) {
      auto it = cached.find(csn);
      if (it == cached.end()) continue;
      historic.emplace(csn, it->second);
      cached.erase(it);
    }
  }
  for (const auto& [csn, record] : added) cached.emplace(csn, record);
  if (query != nullptr) query->UpdateBuddyEntry(element._version, element._jid, cached);
  if (UpdateBuddyDeviceListVersion(jid, remote, 0) == 0) {
    JVT_LOG(3) << "[CMSGDeviceListMgr::HandlePeerActiveDeviceList]UpdateBuddyDeviceListVersion failed for buddy:"
               << jid << " Version:" << remote;
  }
  orva_data::DeviceListVersion_s version;
  version.jid_ = jid;
  version.sync_time_ = Jvt::Time::MM_Now().ToTimeT();
  version.version_ = remote;
  return db_ != nullptr ? db_->DL_StoreDevices(added, removed, version) : 0;
}

bool CMSGDeviceListMgr::MergeLivingVersions(const KV_webservice::PeerDevicesResult_s& element,
                                            const orva_data::PeerDeviceMap& cached, const Jvt::CStringW& local,
                                            orva_data::PeerDeviceMap& added, orva_data::PeerDeviceMap& removed) {
  JVT_LOG(1) << "[MergeLivingVersions] Local Version:" << local << " Remote version:" << element._version
             << " For user:" << element._jid << " Local size:" << static_cast<int>(cached.size());
  int64_t localNumber = 0;
  int64_t remoteNumber = 0;
  if (!COrvaMSGDataSyncUtil::ParseVersionString(local, localNumber) ||
      !COrvaMSGDataSyncUtil::ParseVersionString(DeviceListWiden(element._version), remoteNumber)) {
    JVT_LOG(1) << "[MergeLivingVersions] Error, cannot merge because of versions cannot be parsed.";
    return false;
  }
  if (localNumber == remoteNumber && element._devices.empty()) {
    JVT_LOG(1) << "[MergeLivingVersions] No data change (" << localNumber << ") == (" << remoteNumber << ")";
    return true;
  }
  removed = cached;
  for (const KV_webservice::PeerDeviceItem_s& d : element._devices) {
    if (removed.erase(d._csn) != 0) continue;  // still living
    orva_data::PeerDeviceInfo_s record;
    record.jid_ = DeviceListWiden(element._jid);
    record.device_id_ = d._device_id;
    record.csn_ = d._csn;
    record.cert_ = d._cert;
    added.emplace(d._csn, record);
  }
  JVT_LOG(1) << "[MergeLivingDevices] After merged, added size:" << static_cast<int>(added.size())
             << " removed size:" << static_cast<int>(removed.size());
  return true;
}

int CMSGDeviceListMgr::UpdateBuddyDeviceListVersion(const Jvt::CStringW& jid, const Jvt::CStringW& version,
                                                    int persist) {
  if (jid.IsEmpty()) return 0;
  orva_data::DeviceListVersion_s record;
  record.jid_ = jid;
  record.sync_time_ = Jvt::Time::MM_Now().ToTimeT();
  record.version_ = version;
  versions_[jid] = record;
  if (persist == 0) return 1;
  return db_ != nullptr ? db_->DL_StoreDeviceListVersion(record) : 0;
}

void CMSGDeviceListMgr::AddMyCert(const E2ECertInfo& cert, const Jvt::CStringW& jid, const Jvt::CStringW& deviceId) {
  if (cert.publicCert.IsEmpty() || cert.privatePem.IsEmpty() || cert.csn.IsEmpty()) return;
  orva_data::PeerDeviceInfo_s record;
  record.jid_ = jid;
  record.device_id_ = deviceId;
  record.csn_ = cert.csn;
  record.cert_ = cert.publicCert;
  record.private_pem_ = DeviceListWiden(cert.privatePem);
  record.pem_password_ = DeviceListWiden(cert.pemPassword);
  record.add_time_ = 0;
  if (db_ != nullptr) db_->DL_AddDevice(record, 0);
  living_devices_[jid].emplace(record.csn_, record);
}

void CMSGDeviceListMgr::CalculateOptCSNs() {
  if (my_key_devices_.empty()) return;
  std::vector<Jvt::CStringA> csns(opt_csns_.begin(), opt_csns_.end());
  for (const auto& [csn, record] : my_key_devices_) csns.push_back(DeviceListNarrow(record.csn_));
  std::stable_sort(csns.begin(), csns.end(), [](const Jvt::CStringA& a, const Jvt::CStringA& b) { return a < b; });
  if (csns.size() > 3) csns.resize(3);
  opt_csns_.assign(csns.begin(), csns.end());
  JVT_LOG(1) << "[CMSGDeviceListMgr::CalculateOptCSNs] After calculated, size:" << static_cast<int>(opt_csns_.size());
}

bool CMSGDeviceListMgr::QueryMyOptCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn,
                                       orva_data::PeerDeviceInfo_s& out) {
  JVT_LOG(1) << "CMSGDeviceListMgr::QueryMyOptCert jid:" << jid << "  csn:" << csn;
  if (csn.IsEmpty()) return false;
  if (auto mine = my_key_devices_.find(csn); mine != my_key_devices_.end()) {
    out = mine->second;
    return true;
  }
  if (jid.IsEmpty()) return false;
  auto living = living_devices_.find(jid);
  if (living == living_devices_.end()) {
    JVT_LOG(1) << "CMSGDeviceListMgr::QueryMyOptCert not find current jid. return false.";
    return false;
  }
  auto found = living->second.find(csn);
  if (found == living->second.end()) {
    JVT_LOG(1) << "CMSGDeviceListMgr::QueryMyOptCert not find current jid's csn. return false.";
    return false;
  }
  out = found->second;
  return true;
}

}  // namespace ns_orva_messager
