// What the encryption context knows about the devices and certificates of the users it deals
// with: living devices per user, historic certificates, list versions and sync times, my own
// devices with key parts and the certificate queries waiting for the micro-service. Queries are
// answered from memory or the messenger database when possible; the service is asked at most
// once a day per user unless the database failed or the caller forces it, and not while an
// equal query waits. Runs on the messenger's thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "kestrinptappmodule/mmessager/MSGDeviceListRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace KV_webservice {
class IKVWebServiceRequestRunner;
class XMS_QueryPeerDevices;
}  // namespace KV_webservice

namespace ns_orva_messager {

class IMSGDeviceListDBAPI;
class IOrvaBuddyContainer;
struct E2ECertInfo;

class CMSGDeviceListMgr {
 public:
  // Results of QueryDevices and DoQueryHistoricDevices.
  enum {
    kAnswered = 0,       // filled from memory or the database; the caller keeps the query
    kEmitted = 1,        // a request is under way; the manager owns the query
    kInvalid = 2,        // no query, not bound, or the query is not valid
    kLoadFailed = 4,     // loading failed and nothing was emitted
    kAlreadyWaiting = 5, // an equal query waits; its id is in the query's request_id_
    kNoRequest = 20,     // the request object could not be made
  };

  CMSGDeviceListMgr();
  ~CMSGDeviceListMgr();
  CMSGDeviceListMgr(const CMSGDeviceListMgr&) = delete;
  CMSGDeviceListMgr& operator=(const CMSGDeviceListMgr&) = delete;

  // Set once by the encryption context; never changed afterwards.
  void Bind(IMSGDeviceListObserver* observer, IOrvaBuddyContainer* buddyContainer,
            IMSGDeviceListDBAPI* db, KV_webservice::IKVWebServiceRequestRunner* runner);
  // Forgets the caches but the versions, and takes the waiting queries' requests back from the
  // runner (freeing both), so that no completion reaches a query that is gone.
  void Reset(const Jvt::CStringW& jid);
  bool IsContextValid() const;

  int QueryDevices(ICertQueryRequest* query);
  int QueryDevices(CActiveCertQueryRequest* query);
  int DoQueryHistoricDevices(COneCertQueryRequest* query, int alsoActive);
  // The certificate of a device in a held living list, read in place: what QueryDevices answers
  // a one-certificate query from the held list, without the query. Null when the manager is not
  // bound, the JID or CSN is empty, or the list or device is not held (the query answers then).
  // Valid until the lists change.
  const Jvt::CStringW* FindHeldCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn);
  bool FindPendingQuery(bool active, const Jvt::CStringA& owner, Jvt::CStringW& outId);
  Jvt::CStringW GetLivingVersion(const Jvt::CStringW& jid);
  int64_t GetLastSyncTime(const Jvt::CStringW& jid);
  bool IsSameOrg(const Jvt::CStringW& jid);

  // The service's answers and my own certificates.
  void OnQueryDevicesRequestDone(KV_webservice::XMS_QueryPeerDevices* request);
  int HandleQueryActiveDeviceSuccess(KV_webservice::XMS_QueryPeerDevices* request, CActiveCertQueryRequest* query);
  // 0 only for a missing query; an answer for another JID than the owner fills no cert_.
  int HandleQueryHistoryDeviceSuccess(KV_webservice::XMS_QueryPeerDevices* request, COneCertQueryRequest* query);
  int HandlePeerActiveDeviceList(CActiveCertQueryRequest* query,
                                 const KV_webservice::PeerDevicesResult_s& element);
  // An empty local version compares as "0"; both versions must be decimal numbers.
  bool MergeLivingVersions(const KV_webservice::PeerDevicesResult_s& element, const orva_data::PeerDeviceMap& cached,
                           const Jvt::CStringW& local, orva_data::PeerDeviceMap& added,
                           orva_data::PeerDeviceMap& removed);
  int UpdateBuddyDeviceListVersion(const Jvt::CStringW& jid, const Jvt::CStringW& version, int persist);
  void AddMyCert(const E2ECertInfo& cert, const Jvt::CStringW& jid, const Jvt::CStringW& deviceId);
  void CalculateOptCSNs();
  bool QueryMyOptCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn, orva_data::PeerDeviceInfo_s& out);

  IMSGDeviceListObserver* observer_ = nullptr;
  IMSGDeviceListDBAPI* db_ = nullptr;
  KV_webservice::IKVWebServiceRequestRunner* request_runner_ = nullptr;
  IOrvaBuddyContainer* buddy_container_ = nullptr;
  Jvt::CStringW my_jid_;
  orva_data::PeerDeviceMap my_key_devices_;
  std::list<Jvt::CStringA> opt_csns_;
  std::map<Jvt::CStringW, orva_data::PeerDeviceMap> living_devices_;
  std::map<Jvt::CStringW, orva_data::PeerDeviceMap> historic_devices_;
  std::map<Jvt::CStringW, orva_data::DeviceListVersion_s> versions_;
  std::map<Jvt::CStringW, ICertQueryRequest*> pending_queries_;

 private:
  // Hands a filled request to the runner; true when it was taken (the query is then pending).
  bool Emit(XMS_MyQueryPeerDevicesRequest* request, ICertQueryRequest* query, int64_t window);
  // The version record of a JID, from memory or the database (then cached).
  const orva_data::DeviceListVersion_s* FindVersion(const Jvt::CStringW& jid);
  void DropPendingQueries();
};

}  // namespace ns_orva_messager
