/*
 * Fetches changes of the user's buddy groups page by page from a web service and turns each page
 * into updates for the sink. SyncBuddyGroupVersions starts a run, either from a saved cursor
 * context or in full; answers arrive in OnSyncBuddyGroupsResult, and the tracker ties the pages of
 * one run together by their request ids. Pushes merely queue group ids, which HeartBeat sends as
 * one request once the full sync is done and no run is open. SetUserGroup has to come before the
 * first sync, because a full request is built from its groups.
 */
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"

#include <json/value.h>
#include <json/writer.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/ucs_requests.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {

// The buddy-group sync request of this wrapper: the completion hands it to the wrapper.
class UCS_SyncBuddyGroupRequest final
    : public KV_webservice::UCS_SyncBuddyGroup,
      public KV_webservice::HandleCallback<COrvaUcsWrapper, KV_webservice::UCS_SyncBuddyGroup> {
 public:
  // Binds the completion to one method of the owner. That method casts the request back to this
  // class, so no other request type may be bound to it.
  explicit UCS_SyncBuddyGroupRequest(COrvaUcsWrapper* owner)
      : KV_webservice::HandleCallback<COrvaUcsWrapper, KV_webservice::UCS_SyncBuddyGroup>(
            owner, &COrvaUcsWrapper::OnSyncBuddyGroupsResult) {}
  // Nothing when cancelled; else the wrapper takes the request over and frees it.
  void Complete() override { Call(this); }
};

namespace {

// Push texts and saved contexts are the service's and the disk's: both are read with the
// strict reader, bounded well above anything real (a push frame is at most 1 MiB on the wire;
// a context holds one entry per user group).
constexpr size_t kUcsJsonMaxBytes = size_t{1} << 20;
constexpr int kNotificationMaxDepth = 16;
// ComposeCursorContext nests an object, an array and an object, three containers deep, which fits
// within this limit.
constexpr int kCursorContextMaxDepth = 4;

// Integers only: jsoncpp also answers isInt for a whole-numbered real.
bool IsIntegerValue(const Json::Value& v) {
  // The type test refuses 3.0, and isInt refuses an unsigned value such as 3000000000, so asInt
  // afterwards stays in range.
  return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
}

// The text is converted first, so the size limit counts UTF-8 bytes and not wide characters.
// Callers still have to check that the root is an object.
bool ReadUcsJson(const Jvt::CStringW& text, int maxDepth, Json::Value* out) {
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(text.view());
  tqn::json::parse_options options;
  options.strict = true;
  options.max_depth = maxDepth;
  options.max_bytes = kUcsJsonMaxBytes;
  return tqn::json::parse(utf8.view(), out, nullptr, options);
}

// Call it after isString: jsoncpp also turns numbers and booleans into text here and fails on
// arrays and objects.
Jvt::CStringW WideOf(const Json::Value& v) { return Jvt::UTF8ToWide(v.asString()); }

std::string Utf8Of(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

// Used for log lines: the ids a and b give "a;b;", with the closing semicolon.
Jvt::CStringW JoinIds(const std::set<Jvt::CStringW>& ids) {
  Jvt::CStringW out;
  for (const Jvt::CStringW& id : ids) {
    out += id;
    out += L";";
  }
  return out;
}

// Compares beginnings only: with prefix "addon." and account "u1", both "addon.u1" and "addon.u1x"
// match and "addon.u2" does not.
bool StartsWithAccount(std::wstring_view text, std::wstring_view prefix, std::wstring_view account) {
  return text.size() >= prefix.size() + account.size() && text.substr(0, prefix.size()) == prefix &&
         text.substr(prefix.size(), account.size()) == account;
}

// The push manager for an operation; logs under the operation's prefix when there is none.
ns_qpns::QpnsMgr* QpnsFor(const char* prefix) {
  if (!PTApp_HasInstance()) {
    JVT_LOG(3) << prefix << ", PTApp GetInstance failed";
    return nullptr;
  }
  ns_qpns::QpnsMgr* qpns = PTApp_GetQpnsMgr();
  if (qpns == nullptr) JVT_LOG(3) << prefix << ", GetQpnsMgr failed";
  return qpns;
}

}  // namespace

// ---- the data model's form of an update

BuddyGroupInfo_s ToBuddyGroupInfo(const BuddyGroupUpdate& update) {
  // Makes one member entry per action, in the same order. Order matters because one jid can occur
  // twice, as an update followed by a vCard refresh that carries nothing but the jid and the
  // action.
  BuddyGroupInfo_s info;
  info.personal = update.personal;
  info.version = update.version;
  info.serverGroupId = update.groupId;
  info.name = update.name;
  info.typeText = update.type;
  info.combinedVersion = update.combinedVersion;
  info.option = update.groupAttribute;
  info.members.reserve(update.actions.size());
  for (const BuddyMemberAction& a : update.actions) {
    GroupBuddyInfo_s m;
    m.jid = a.jid;
    m.displayName = a.text1;
    // The one text serves as display name and screen name alike, just as vcardText3 below fills
    // both the avatar and the picture address.
    m.screenName = a.text1;
    m.firstName = a.text2;
    m.lastName = a.text3;
    m.subscription = a.subscription;
    m.action = a.action;
    m.accountDeactivated = a.removedFlag;
    m.avatarUrl = a.vcardText3;
    m.buddy.jid = a.jid;
    m.buddy.firstName = a.text2;
    m.buddy.lastName = a.text3;
    m.buddy.email = a.vcardText1;
    m.buddy.phoneNumber = a.vcardText2;
    m.buddy.pictureUrl = a.vcardText3;
    m.buddy.kind = a.subtype;
    m.buddy.vcardText = a.profile1;
    m.buddy.phoneNumber2 = a.profile2;
    m.buddy.pbxNumber = a.profile3;
    m.buddy.savedText = a.profile4;
    m.buddy.extensionJson = a.profile5;
    info.members.push_back(std::move(m));
  }
  return info;
}

// ---- the tracker

int32_t RequestTracker::NewTrack(const std::vector<BuddyGroupVersion>& versions, const Jvt::CStringW& requestId,
                                 Jvt::CStringW& trackId) {
  // Every check comes before the first change, so a refused request leaves the tracker as it was.
  if (requestId.IsEmpty() || versions.empty()) return 0;
  // A request id may belong to one track only; FindTrackOf and GetTrack rely on this when they
  // stop at the first match.
  if (m_requestIds.count(requestId) != 0) {
    JVT_LOG(3) << "[RequestTracker::NewTrack], same req id:" << requestId;
    return 0;
  }
  // An id given by the caller, such as one from a saved context, is kept; otherwise a new GUID
  // names the track.
  const Jvt::CStringW id = trackId.IsEmpty() ? Jvt::JvtGUID().GetStr() : trackId;
  if (m_tracks.count(id) != 0) {
    JVT_LOG(3) << "[RequestTracker::NewTrack], same track id:" << id;
    return 0;
  }
  std::unique_ptr<SerialRequest> serial(new (std::nothrow) SerialRequest());
  if (!serial) {
    JVT_LOG(3) << "[RequestTracker::NewTrack], new SerialRequest failed";
    return 0;
  }
  serial->versions = versions;
  serial->requestIds.insert(requestId);
  // The track and the flat id set must change together: the set answers the duplicate check, the
  // track answers the lookup by request.
  m_tracks.emplace(id, std::move(serial));
  m_requestIds.insert(requestId);
  // The caller's variable is written only when the id was made here.
  if (trackId.IsEmpty()) trackId = id;
  return 1;
}

std::map<Jvt::CStringW, std::unique_ptr<SerialRequest>>::iterator RequestTracker::FindTrackOf(
    const Jvt::CStringW& requestId) {
  // A linear search over the open tracks; an unknown request id gives end, which callers have to
  // test.
  for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
    if (it->second->requestIds.count(requestId) != 0) return it;
  }
  return m_tracks.end();
}

// Adds the request for the next page to the track of the page before it. With r1 in track T,
// Track(r2, r1) leaves T holding r1 and r2, and either id finds it from then on.
int32_t RequestTracker::Track(const Jvt::CStringW& requestId, const Jvt::CStringW& previousRequestId,
                              const std::vector<BuddyGroupVersion>& versions, Jvt::CStringW& trackId) {
  if (requestId.IsEmpty() || previousRequestId.IsEmpty()) return 0;
  if (m_requestIds.count(requestId) != 0) {
    JVT_LOG(3) << "[RequestTracker::Track], same req id:" << requestId;
    return 0;
  }
  auto it = FindTrackOf(previousRequestId);
  if (it == m_tracks.end()) return 0;
  // The newest versions replace the older ones, since they carry the target versions learned from
  // the last page.
  it->second->versions = versions;
  it->second->requestIds.insert(requestId);
  m_requestIds.insert(requestId);
  trackId = it->first;
  return 1;
}

// A result of 0 leaves versions and trackId untouched.
int32_t RequestTracker::GetTrack(const Jvt::CStringW& requestId, std::vector<BuddyGroupVersion>& versions,
                                 Jvt::CStringW& trackId) const {
  for (const auto& [id, serial] : m_tracks) {
    if (serial->requestIds.count(requestId) == 0) continue;
    versions = serial->versions;
    trackId = id;
    return 1;
  }
  return 0;
}

// Any request id of the run closes the whole run, earlier pages included; an unknown id does
// nothing.
void RequestTracker::Untrack(const Jvt::CStringW& requestId) {
  auto it = FindTrackOf(requestId);
  if (it == m_tracks.end()) return;
  // The ids have to leave the flat set before the track that lists them is erased.
  for (const Jvt::CStringW& id : it->second->requestIds) m_requestIds.erase(id);
  m_tracks.erase(it);
}

void RequestTracker::Clear() {
  m_tracks.clear();
  m_requestIds.clear();
}

// ---- the wrapper

COrvaUcsWrapper::COrvaUcsWrapper() : m_pTracker(new (std::nothrow) RequestTracker()) {}

// Each emitted request was built with a pointer to this wrapper. Ids leave the set when their
// answer arrives, so those still in it are unanswered and are taken back from the runner here.
COrvaUcsWrapper::~COrvaUcsWrapper() {
  if (m_emittedRequests.empty()) return;
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceRequestRunner* runner = ws != nullptr ? ws->GetRequestRunner() : nullptr;
  if (runner == nullptr) return;
  for (const Jvt::CStringW& id : m_emittedRequests) runner->TakeRequest(id, 1);
}

// The tracker is allocated without exceptions and can be null, so it is tested along with the
// sink. Callers may use both pointers freely once this answers true.
bool COrvaUcsWrapper::IsUcsGood() const {
  return m_pSink != nullptr && m_pTracker != nullptr && m_pSink->UCS_GetBuddyGroupSyncMode() == 2;
}

// Text for the log only; the number itself travels on to the sink in the status map.
const char* COrvaUcsWrapper::StatusName(int32_t status) {
  switch (status) {
    case 0: return "Forbidden";
    case 1: return "NotExist";
    case 2: return "Disband";
    case 3: return "Active";
    default: return "None";
  }
}

// Names just 1 and 2: status 3, on which SignOnQpns signs on, is logged as "None".
const char* COrvaUcsWrapper::QpnsStatusName(int32_t status) {
  switch (status) {
    case 1: return "Connect";
    case 2: return "Disconnect";
    default: return "None";
  }
}

const char* COrvaUcsWrapper::NotificationTypeName(int32_t type) {
  switch (type) {
    case 0: return "User";
    case 1: return "Topic";
    default: return "None";
  }
}

// Starts both sets with the same ids. Later subscriptions change m_userGroups alone, so the
// sign-in set keeps the list given here.
void COrvaUcsWrapper::SetUserGroup(const std::vector<Jvt::CStringW>& groupIds, const Jvt::CStringW& accountId) {
  m_userGroupsAtSignIn.clear();
  m_userGroups.clear();
  const std::wstring_view account = accountId.view();
  for (const Jvt::CStringW& id : groupIds) {
    if (id.IsEmpty()) continue;
    const std::wstring_view text = id.view();
    // For account "u1", the ids "addon.u1" and "qm.u1" are skipped, while "addon.u2" is kept as an
    // ordinary group.
    if (StartsWithAccount(text, L"addon.", account) || StartsWithAccount(text, L"qm.", account)) {
      JVT_LOG(1) << "[COrvaUcsWrapper::SetUserGroup], skip group:" << id;
      continue;
    }
    JVT_LOG(1) << "[COrvaUcsWrapper::SetUserGroup], insert group:" << id;
    m_userGroupsAtSignIn.insert(id);
    m_userGroups.insert(id);
  }
}

int32_t COrvaUcsWrapper::IsSyncBuddyGroupVersionsCalled() const {
  return IsUcsGood() ? m_versionsSyncRequested : 0;
}

void COrvaUcsWrapper::OnConnectReturn(int32_t result) {
  // A result of 0 leaves all sync progress in place; any other value starts it over. The user
  // groups survive either way.
  if (!IsUcsGood() || result == 0) return;
  JVT_LOG(1) << "[COrvaUcsWrapper::OnConnectReturn], clear tracks, result:" << result;
  // Requests already on their way are not cancelled: their answers find no track later and are
  // dropped.
  m_pTracker->Clear();
  m_pendingSyncGroups.clear();
  m_pendingSubTopics.clear();
  m_pendingUnsubTopics.clear();
  // With both marks at 0, the next run leads to a full sync again, and the sink is told of its
  // completion again.
  m_versionsSyncRequested = 0;
  m_fullySynced = 0;
}

// ---- requests

int32_t COrvaUcsWrapper::RequestSyncBuddyGroups(const std::vector<BuddyGroupVersion>& versions, int32_t cursor,
                                                const Jvt::CStringW& previousRequestId,
                                                const Jvt::CStringW& trackId) {
  // Answers 1 when a request was emitted and 0 when none was.
  if (!IsUcsGood()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::RequestSyncBuddyGroups], ucs is not good";
    return 0;
  }
  if (versions.empty()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::RequestSyncBuddyGroups], buddy group versions is empty";
    return 0;
  }
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceRequestRunner* runner = ws != nullptr ? ws->GetRequestRunner() : nullptr;
  if (runner == nullptr) {
    JVT_LOG(3) << "[COrvaUcsWrapper::RequestSyncBuddyGroups], GetKVWebService failed";
    return 0;
  }
  // Held by a smart pointer until the runner accepts it, so each early return below frees the
  // request.
  std::unique_ptr<UCS_SyncBuddyGroupRequest> request(new (std::nothrow) UCS_SyncBuddyGroupRequest(this));
  if (!request) return 0;
  request->versions = versions;
  request->cursor = cursor;
  if (runner->RunRequest(request.get(), 1) == 0) {
    JVT_LOG(3) << "[COrvaUcsWrapper::RequestSyncBuddyGroups], failed to emit request, reqID:" << request->requestId
               << ", cursor:" << cursor << ", trackID:" << trackId;
    return 0;  // the request is freed here
  }
  // The module owns the request now; its completion hands it back.
  UCS_SyncBuddyGroupRequest* emitted = request.release();
  // The id is copied, because the tracker calls and the log line below use it after ownership has
  // passed to the module.
  const Jvt::CStringW requestId = emitted->requestId;
  m_emittedRequests.insert(requestId);
  Jvt::CStringW track = trackId;
  // A previous request id means a further page of an open run; without one, a new run begins under
  // the given or a generated track id.
  if (!previousRequestId.IsEmpty()) {
    m_pTracker->Track(requestId, previousRequestId, versions, track);
  } else {
    m_pTracker->NewTrack(versions, requestId, track);
  }
  JVT_LOG(1) << "[COrvaUcsWrapper::RequestSyncBuddyGroups], emit request, reqID:" << requestId << ", cursor:" << cursor
             << ", trackID:" << track;
  return 1;
}

// Builds one record per user group, with the cached versions where the sink has them. With groups
// g1 and g2 and a cached version v5 for g1, the request holds g1 with v5 and g2 with its id alone.
int32_t COrvaUcsWrapper::SyncBuddyGroupVersionsFully() {
  if (!IsUcsGood()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::SyncBuddyGroupVersionsFully], ucs is not good";
    return 0;
  }
  std::vector<BuddyGroupVersion> cached;
  m_pSink->UCS_GetBuddyGroupVersions(cached);
  std::vector<BuddyGroupVersion> versions;
  std::set<Jvt::CStringW> appended;
  for (const Jvt::CStringW& id : m_userGroups) {
    if (id.IsEmpty() || appended.count(id) != 0) continue;
    BuddyGroupVersion record;
    // Slot 0 is the group id; slots 1 and 2 are written to the cursor context as the local and the
    // target version.
    record.s[0] = id;
    for (const BuddyGroupVersion& c : cached) {
      if (c.s[0] == id) {
        record = c;
        break;
      }
    }
    versions.push_back(record);
    appended.insert(id);
  }
  // Tells the answer handler that the full sync was asked for, so it does not start a second one
  // when a run ends.
  m_versionsSyncRequested = 1;
  return RequestSyncBuddyGroups(versions, 0, Jvt::CStringW(), Jvt::CStringW());
}

// Resumes an interrupted run when the context still fits the user's groups, and otherwise asks for
// everything from the start.
void COrvaUcsWrapper::SyncBuddyGroupVersions(const Jvt::CStringW& context) {
  if (!IsUcsGood()) return;
  std::vector<BuddyGroupVersion> versions;
  int32_t cursor = 0;
  Jvt::CStringW trackId;
  if (!context.IsEmpty()) ParseCursorContext(context, versions, cursor, trackId);
  // A saved run is given up as a whole: if it covers g1 and g2 and the user has since left g2, the
  // cursor drops to 0 and a full sync follows.
  if (!IsGoodPagedRequestVersion(versions)) cursor = 0;
  if (cursor > 0) {
    RequestSyncBuddyGroups(versions, cursor, Jvt::CStringW(), trackId);
  } else {
    SyncBuddyGroupVersionsFully();
  }
  // Signing on comes after either kind of sync and uses m_userGroups as the topics to follow.
  SignOnQpns();
}

// Each record must name a group the user still has. One empty id is enough to refuse the list,
// which is how unreadable entries of a saved context are caught.
bool COrvaUcsWrapper::IsGoodPagedRequestVersion(const std::vector<BuddyGroupVersion>& versions) const {
  for (const BuddyGroupVersion& v : versions) {
    if (v.s[0].IsEmpty()) {
      JVT_LOG(3) << "[COrvaUcsWrapper::IsGoodPagedRequestVersion], empty group id";
      return false;
    }
    if (m_userGroups.count(v.s[0]) == 0) {
      JVT_LOG(3) << "[COrvaUcsWrapper::IsGoodPagedRequestVersion], failed to find group:" << v.s[0];
      return false;
    }
  }
  return true;
}

void COrvaUcsWrapper::OnSyncBuddyGroupsResult(KV_webservice::UCS_SyncBuddyGroup* request) {
  if (request == nullptr) return;
  // The cast holds because this method is bound in the constructor of that class. From here the
  // request is owned, and it is freed when this method returns.
  std::unique_ptr<UCS_SyncBuddyGroupRequest> owned(static_cast<UCS_SyncBuddyGroupRequest*>(request));
  // Once erased, the destructor no longer asks the runner for this request.
  m_emittedRequests.erase(owned->requestId);
  HandleOnRequestSyncBuddyGroups(owned->requestId, owned->resultCode, *owned);
}

void COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups(const Jvt::CStringW& requestId, int32_t errorCode,
                                                     const KV_webservice::UCS_SyncBuddyGroup& response) {
  if (!IsUcsGood()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], ucs is not good";
    return;
  }
  // This is the request's own error code; the result inside the answer is judged further down. No
  // group data is passed on here, and the run is closed.
  if (errorCode != 0) {
    m_pTracker->Untrack(requestId);
    JVT_LOG(3) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], reqID:" << requestId
               << ", error code:" << errorCode;
    return;
  }
  std::vector<BuddyGroupVersion> versions;
  Jvt::CStringW trackId;
  // Reached for example after OnConnectReturn has cleared the tracks: a late answer from before is
  // ignored.
  if (m_pTracker->GetTrack(requestId, versions, trackId) == 0) {
    JVT_LOG(3) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], untracked reqID:" << requestId;
    return;
  }
  JVT_LOG(1) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], reqID:" << requestId << ", trackID:" << trackId
             << ", result:" << response.result << ", next cursor:" << response.nextCursor
             << ", groups:" << static_cast<int64_t>(response.groups.size());
  if (response.result != 0) {
    JVT_LOG(3) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], response failed, reqID:" << requestId
               << ", result:" << response.result;
    // Groups that came with a failed answer still reach the sink, but with responseOk 0 and no
    // context to resume from.
    HandleBuddyGroups(response.groups, Jvt::CStringW(), 0);
    // True when the failed run was resumed from a saved context, as a full sync sets the mark
    // before its request; the full sync then takes over.
    if (m_versionsSyncRequested == 0) {
      JVT_LOG(1) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], try sync buddy group version fully after "
                    "response error";
      SyncBuddyGroupVersionsFully();
    }
    m_pTracker->Untrack(requestId);
    return;
  }
  if (response.nextCursor > 0) {
    // Must come before the next two steps: both the context and the next request are built from
    // these versions.
    ApplyTargetVersions(response.groups, versions);
    // The sink gets the next cursor together with this page. Handing that context to
    // SyncBuddyGroupVersions later continues with the following page.
    const Jvt::CStringW context = ComposeCursorContext(trackId, versions, response.nextCursor);
    HandleBuddyGroups(response.groups, context, 1);
    // The track stays open until the last page, also when this emission fails.
    RequestSyncBuddyGroups(versions, response.nextCursor, requestId, Jvt::CStringW());
    return;
  }
  // The last page goes out with an empty context, as there is nothing left to resume.
  HandleBuddyGroups(response.groups, Jvt::CStringW(), 1);
  // A run resumed from a context ends here with the mark still 0, so one full sync follows. When
  // that one ends, the mark is 1 and the branch below reports completion.
  if (m_versionsSyncRequested == 0) {
    JVT_LOG(1) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], try sync buddy group version fully after paged "
                  "request has done";
    SyncBuddyGroupVersionsFully();
  } else if (m_fullySynced == 0) {
    JVT_LOG(1) << "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], sync buddy group versions fully from ucs already";
    // Reported once; m_fullySynced holds back a repeat until OnConnectReturn resets it. It also
    // opens the way for HeartBeat.
    m_pSink->UCS_OnSyncBuddyGroupsAlready();
    m_fullySynced = 1;
  }
  // Closes the finished run alone. A full sync started just above has its own track and stays
  // open.
  m_pTracker->Untrack(requestId);
}

void COrvaUcsWrapper::HeartBeat() {
  // Waits until the full sync is done and no run is open, so queued groups gather in the set and a
  // group pushed five times is asked for once.
  if (!IsUcsGood() || m_fullySynced != 1 || m_pendingSyncGroups.empty() || !m_pTracker->IsEmpty()) return;
  std::vector<BuddyGroupVersion> versions;
  for (const Jvt::CStringW& id : m_pendingSyncGroups) {
    // The sink supplies the group's id and its version, which become slots 0 and 1 of the record;
    // the target version stays empty.
    orva_data::WideStringPair_s known;
    m_pSink->UCS_GetBuddyGroupVersionByGroupID(known, id);
    BuddyGroupVersion record;
    record.s[0] = known.first;
    record.s[1] = known.second;
    versions.push_back(record);
  }
  // The queue is emptied only after a request went out; otherwise the same groups are tried at the
  // next heartbeat.
  if (RequestSyncBuddyGroups(versions, 0, Jvt::CStringW(), Jvt::CStringW()) == 1) m_pendingSyncGroups.clear();
}

void COrvaUcsWrapper::ApplyTargetVersions(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                                          std::vector<BuddyGroupVersion>& versions) {
  for (const auto& group : groups) {
    // A group without a current version is passed over, so a target version known from an earlier
    // page is not wiped.
    if (!group || group->groupId.IsEmpty() || group->currentVersion.IsEmpty()) continue;
    for (BuddyGroupVersion& v : versions) {
      // Slot 1, the local version, is not touched: g1 with v5 and a page at v9 becomes g1 with v5
      // and target v9.
      if (v.s[0] == group->groupId) v.s[2] = group->currentVersion;
    }
  }
}

// ---- pages to updates

void COrvaUcsWrapper::HandleBuddyGroups(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                                        const Jvt::CStringW& context, int32_t responseOk) {
  if (!IsUcsGood()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::HandleBuddyGroups], ucs is not good";
    return;
  }
  for (const auto& g : groups) {
    if (!g) continue;
    JVT_LOG(1) << "[COrvaUcsWrapper::HandleBuddyGroups], group:" << g->name << ", status:" << StatusName(g->status)
               << ", diff count:" << g->diffCount << ", member count:" << g->memberCount
               << ", items:" << static_cast<int64_t>(g->items.size())
               << ", added:" << static_cast<int64_t>(g->added.size())
               << ", updated:" << static_cast<int64_t>(g->updated.size())
               << ", deleted:" << static_cast<int64_t>(g->deleted.size()) << ", start version:" << g->startVersion
               << ", current version:" << g->currentVersion;
  }
  std::vector<BuddyGroupUpdate*> updates;
  std::map<Jvt::CStringW, int32_t> statusMap;
  // Gives back updates allocated with new; this method owns them until the loop at the end.
  ConvertToBuddyGroupUpdates(groups, updates, statusMap);
  // The updates are deleted right after this call, so the sink has to copy whatever it wants to
  // keep.
  m_pSink->UCS_OnSyncBuddyGroups(updates, statusMap, context, responseOk);
  for (BuddyGroupUpdate* u : updates) delete u;
}

void COrvaUcsWrapper::ConvertToBuddyGroupUpdates(const std::vector<std::unique_ptr<KV_webservice::UcsGroupInfo>>& groups,
                                                 std::vector<BuddyGroupUpdate*>& updates,
                                                 std::map<Jvt::CStringW, int32_t>& statusMap) {
  for (const auto& g : groups) {
    // A null group or one without an id gives neither an update nor a status, so both outputs
    // cover the same groups.
    if (!g || g->groupId.IsEmpty()) continue;
    auto* update = new BuddyGroupUpdate();
    update->name = g->name;
    update->groupId = g->groupId;
    update->version = g->currentVersion;
    update->groupAttribute = g->groupAttribute;
    for (const KV_webservice::UcsMemberItem& item : g->items) {
      BuddyMemberAction action;
      // Action codes used here: 0 for a listed or added member, 1 for an update, 2 for a removal,
      // 3 for a vCard refresh.
      action.action = 0;
      FillActionFromMember(action, item);
      update->actions.push_back(std::move(action));
    }
    // The order within an update is fixed: listed members, then added, updated and deleted ones.
    if (!g->added.empty()) ConvertToAddedBuddies(g->added, *update);
    if (!g->updated.empty()) ConvertToUpdatedBuddies(g->updated, *update);
    if (!g->deleted.empty()) ConvertToDeletedBuddies(g->deleted, *update);
    updates.push_back(update);
    // Keyed by group id, so if an id comes twice in a page the later status wins, while both
    // updates are kept.
    statusMap[g->groupId] = g->status;
  }
}

void COrvaUcsWrapper::ConvertToAddedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members,
                                            BuddyGroupUpdate& update) {
  for (const KV_webservice::UcsMemberItem& member : members) {
    BuddyMemberAction action;
    action.action = 0;
    FillActionFromMember(action, member);
    update.actions.push_back(std::move(action));
  }
}

void COrvaUcsWrapper::ConvertToUpdatedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members,
                                              BuddyGroupUpdate& update) {
  for (const KV_webservice::UcsMemberItem& member : members) {
    BuddyMemberAction action;
    action.action = 1;
    FillActionFromMember(action, member);
    update.actions.push_back(std::move(action));
    // Filling the action did not change the stored buddy, so the comparison below still sees the
    // old values.
    const COrvaBuddy* buddy = KnownBuddy(member.jid);
    // An unknown member has no stored values to compare with and gets the plain update alone.
    if (buddy == nullptr) continue;
    // Picture, phone number or email differing from the stored buddy is enough for one extra
    // refresh action; a change of name alone gives none.
    if (buddy->GetPictureUrl() != member.vcardText3 || buddy->GetPhoneNumber() != member.vcardText2 ||
        buddy->GetEmail() != member.vcardText1) {
      JVT_LOG(1) << "[COrvaUcsWrapper::ConvertToUpdatedBuddies], add UpdateVcard action, jid:" << member.jid;
      // Placed directly after the update of the same member, with just the jid and the action set.
      BuddyMemberAction refresh;
      refresh.jid = member.jid;
      refresh.action = 3;
      update.actions.push_back(std::move(refresh));
    }
  }
}

void COrvaUcsWrapper::ConvertToDeletedBuddies(const std::vector<KV_webservice::UcsMemberItem>& members,
                                              BuddyGroupUpdate& update) {
  // Members whose account is gone come last, after every plain removal.
  for (int removed = 0; removed < 2; ++removed) {
    for (const KV_webservice::UcsMemberItem& member : members) {
      // Any nonzero flag counts as 1. Members a with flag 5, b with 0 and c with 1 come out as b,
      // a, c, and the actions carry 0, 1, 1.
      if ((member.removedFlag != 0 ? 1 : 0) != removed) continue;
      BuddyMemberAction action;
      action.jid = member.jid;
      action.action = 2;
      action.removedFlag = removed;
      update.actions.push_back(std::move(action));
    }
  }
}

// Null for an empty jid, without buddy data or without a vCard manager; callers treat that the
// same as an unknown buddy.
const COrvaBuddy* COrvaUcsWrapper::KnownBuddy(const Jvt::CStringW& jid) const {
  if (m_pBuddyData == nullptr || jid.IsEmpty()) return nullptr;
  COrvaVCardMgr* vcards = m_pBuddyData->GetVCardMgr();
  return vcards != nullptr ? vcards->FindBuddy(jid) : nullptr;
}

void COrvaUcsWrapper::FillActionFromMember(BuddyMemberAction& action, const KV_webservice::UcsMemberItem& member) {
  // The stored buddy goes in first and the server's values over it. Reversing the two would let
  // old names and contact data win over the new ones.
  if (const COrvaBuddy* buddy = KnownBuddy(member.jid)) {
    FillActionFromBuddy(action, *buddy);
    JVT_LOG(1) << "[COrvaUcsWrapper::FillActionFromMember], known buddy, jid:" << member.jid;
  }
  action.jid = member.jid;
  // From here the server's values replace the stored ones even when they are empty. The profile
  // texts and the subscription are not in the list and stay as the buddy had them.
  action.text1 = member.text1;
  action.text2 = member.text2;
  action.text3 = member.text3;
  action.vcardText1 = member.vcardText1;
  action.vcardText2 = member.vcardText2;
  action.vcardText3 = member.vcardText3;
  // Codes 1 and 2 pass through; any other code becomes 0.
  action.subtype = member.subtypeCode == 1 ? 1 : member.subtypeCode == 2 ? 2 : 0;
}

// Leaves text1 alone, which FillActionFromMember then takes from the member.
void COrvaUcsWrapper::FillActionFromBuddy(BuddyMemberAction& action, const COrvaBuddy& buddy) {
  action.jid = buddy.GetJid();
  action.text2 = buddy.GetFirstName();
  action.text3 = buddy.GetLastName();
  action.vcardText1 = buddy.GetEmail();
  action.vcardText2 = buddy.GetPhoneNumber();
  action.vcardText3 = buddy.GetPictureUrl();
  action.profile1 = buddy.GetKeptVCardText();
  action.profile2 = buddy.GetAltPhoneNumber();
  action.profile3 = buddy.GetExtraString();
  action.profile4 = buddy.GetSavedText();
  action.profile5 = buddy.GetExtensionJson();
  action.subscription = buddy.GetSubscription();
  action.subtype = buddy.GetKind();
}

// ---- the cursor context

Jvt::CStringW COrvaUcsWrapper::ComposeCursorContext(const Jvt::CStringW& trackId,
                                                    const std::vector<BuddyGroupVersion>& versions, int32_t cursor) {
  // No versions means nothing to resume, so the result is an empty text, which
  // SyncBuddyGroupVersions takes as no context.
  if (versions.empty()) return Jvt::CStringW();
  Json::Value root(Json::objectValue);
  root["trackid"] = Utf8Of(trackId);
  root["cursor"] = cursor;
  Json::Value groups(Json::arrayValue);
  for (const BuddyGroupVersion& v : versions) {
    if (v.s[0].IsEmpty()) continue;
    Json::Value g(Json::objectValue);
    g["groupId"] = Utf8Of(v.s[0]);
    // Empty versions are left out; ParseCursorContext reads a missing member as an empty one, so
    // the round trip gives the same record.
    if (!v.s[1].IsEmpty()) g["localVersion"] = Utf8Of(v.s[1]);
    if (!v.s[2].IsEmpty()) g["targetVersion"] = Utf8Of(v.s[2]);
    groups.append(g);
  }
  root["groups"] = groups;
  Json::StreamWriterBuilder writer;
  // An empty indentation makes jsoncpp write the text on one line.
  writer["indentation"] = "";
  return Jvt::UTF8ToWide(Json::writeString(writer, root));
}

void COrvaUcsWrapper::ParseCursorContext(const Jvt::CStringW& context, std::vector<BuddyGroupVersion>& versions,
                                         int32_t& cursor, Jvt::CStringW& trackId) {
  Json::Value root;
  // On failure the outputs stay as the caller set them; with the cursor still 0, a full sync
  // follows.
  if (!ReadUcsJson(context, kCursorContextMaxDepth, &root) || !root.isObject()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::ParseCursorContext], failed to parse json";
    return;
  }
  // The root is not const, so jsoncpp adds a null member for a missing name, and the type checks
  // below then fail quietly.
  const Json::Value& track = root["trackid"];
  if (track.isString()) trackId = WideOf(track);
  const Json::Value& next = root["cursor"];
  if (IsIntegerValue(next)) cursor = next.asInt();
  const Json::Value& groups = root["groups"];
  if (!groups.isArray() || groups.empty()) return;
  for (const Json::Value& g : groups) {
    // An entry that is not an object still adds an empty record. Its empty id makes
    // IsGoodPagedRequestVersion refuse the whole list, so no group is left out unnoticed.
    BuddyGroupVersion v;
    if (g.isObject()) {
      if (g["groupId"].isString()) v.s[0] = WideOf(g["groupId"]);
      if (g["localVersion"].isString()) v.s[1] = WideOf(g["localVersion"]);
      if (g["targetVersion"].isString()) v.s[2] = WideOf(g["targetVersion"]);
    }
    versions.push_back(v);
  }
}

// ---- the push side

int32_t COrvaUcsWrapper::SignOnQpns() {
  ns_qpns::QpnsMgr* qpns = QpnsFor("[COrvaUcsWrapper::SignOnQpns]");
  if (qpns == nullptr) return 0;
  const int32_t status = qpns->GetStatus();
  // Registered before signing on, so that this wrapper is in place when the status change arrives
  // in OnStatus.
  qpns->RegisterCallBack(kBuddyGroupPushCategory, this);
  if (status == 3) {
    JVT_LOG(1) << "[COrvaUcsWrapper::SignOnQpns], sign on qpns";
    qpns->DoSignOn();
  }
  // Status 1 means connected, so the topics go out at once; otherwise they wait for OnStatus to
  // report the connection.
  if (status == 1) {
    SubQpnsTopic(m_userGroups, 1);
  } else {
    // Replaces the waiting topics instead of adding to them: m_userGroups already includes groups
    // subscribed since sign-in.
    m_pendingSubTopics = m_userGroups;
    JVT_LOG(1) << "[COrvaUcsWrapper::SignOnQpns], pending sub topics:" << JoinIds(m_pendingSubTopics);
  }
  return 1;
}

// One method for both directions: isSub 1 subscribes and 0 unsubscribes. A result of 1 means the
// request was accepted; its outcome comes later in OnSubResult.
int32_t COrvaUcsWrapper::SubQpnsTopic(const std::set<Jvt::CStringW>& topics, int32_t isSub) {
  ns_qpns::QpnsMgr* qpns = QpnsFor("[COrvaUcsWrapper::SubQpnsTopic]");
  if (qpns == nullptr) return 0;
  const std::vector<Jvt::CStringW> list(topics.begin(), topics.end());
  Jvt::CStringW requestId;
  if (!qpns->SubTopic(list, isSub, &requestId)) {
    JVT_LOG(3) << "[COrvaUcsWrapper::SubQpnsTopic], SubTopic failed";
    return 0;
  }
  JVT_LOG(1) << "[COrvaUcsWrapper::SubQpnsTopic], subscribe topics, reqID:" << requestId << ", isSub:" << isSub;
  return 1;
}

void COrvaUcsWrapper::SubscribeBuddyGroup(const std::set<Jvt::CStringW>& groupIds, int32_t isSub) {
  if (!IsUcsGood()) return;
  std::set<Jvt::CStringW> changing;
  for (const Jvt::CStringW& id : groupIds) {
    const bool known = m_userGroups.count(id) != 0;
    // Keeps only real changes. With user groups a and b, subscribing b and c leaves c, and
    // unsubscribing b and c leaves b.
    if (isSub ? !known : known) changing.insert(id);
  }
  if (changing.empty()) return;
  // Without the push manager nothing changes, the user groups included.
  ns_qpns::QpnsMgr* qpns = QpnsFor("[COrvaUcsWrapper::SubscribeBuddyGroup]");
  if (qpns == nullptr) return;
  JVT_LOG(1) << "[COrvaUcsWrapper::SubscribeBuddyGroup], subscribe buddy group, isSub:" << isSub;
  // The user groups change at once, even while the topics have to wait. From then on OnPushData
  // accepts or refuses pushes for them accordingly.
  UpdateUserGroup(changing, isSub);
  if (qpns->GetStatus() == 1) {
    SubQpnsTopic(changing, isSub);
    return;
  }
  std::set<Jvt::CStringW>& pending = isSub ? m_pendingSubTopics : m_pendingUnsubTopics;
  pending.insert(changing.begin(), changing.end());
  JVT_LOG(1) << "[COrvaUcsWrapper::SubscribeBuddyGroup], pending " << (isSub ? "sub" : "unsub")
             << " topics:" << JoinIds(changing);
}

void COrvaUcsWrapper::UpdateUserGroup(const std::set<Jvt::CStringW>& groupIds, int32_t isSub) {
  for (const Jvt::CStringW& id : groupIds) {
    // The set's own answer decides about logging, so an id already present or already gone passes
    // silently.
    if (isSub) {
      if (m_userGroups.insert(id).second) JVT_LOG(1) << "[COrvaUcsWrapper::UpdateUserGroup], add user group, id:" << id;
    } else if (m_userGroups.erase(id) != 0) {
      JVT_LOG(1) << "[COrvaUcsWrapper::UpdateUserGroup], remove user group, id:" << id;
    }
  }
}

void COrvaUcsWrapper::OnStatus(int32_t status, int32_t result) {
  if (!IsUcsGood()) return;
  JVT_LOG(1) << "[COrvaUcsWrapper::OnStatus], qpns login status:" << QpnsStatusName(status) << ", result:" << result;
  // Waiting topics are sent only on a connection that succeeded; with any other status or result
  // they stay queued.
  if (status != 1 || result != 0) return;
  if (!m_pendingSubTopics.empty()) {
    SubQpnsTopic(m_pendingSubTopics, 1);
    m_pendingSubTopics.clear();
  }
  if (!m_pendingUnsubTopics.empty()) {
    SubQpnsTopic(m_pendingUnsubTopics, 0);
    m_pendingUnsubTopics.clear();
  }
}

void COrvaUcsWrapper::OnPushData(uint64_t category, const Jvt::CStringW& data) {
  if (!IsUcsGood()) return;
  JVT_LOG(1) << "[COrvaUcsWrapper::OnPushData], qpns push data, category type:" << static_cast<int64_t>(category)
             << ", data:" << data;
  // Pushes of other categories are logged above and then ignored.
  if (category != kBuddyGroupPushCategory) return;
  std::set<Jvt::CStringW> groups;
  // A notification without an integer type counts as one of an invalid type.
  int32_t type = -1;
  // A notification that cannot be read queues nothing.
  if (ParseNotification(data, groups, type) == 0) return;
  // Type 0 takes every listed group, also one not yet among the user groups; type 1 takes only
  // groups the user has. Either way the request itself is left to HeartBeat.
  if (type == 0) {
    m_pendingSyncGroups.insert(groups.begin(), groups.end());
  } else if (type == 1) {
    for (const Jvt::CStringW& id : groups) {
      if (m_userGroups.count(id) != 0) {
        m_pendingSyncGroups.insert(id);
      } else {
        JVT_LOG(3) << "[COrvaUcsWrapper::OnPushData], unsub group id:" << id;
      }
    }
  } else {
    JVT_LOG(3) << "[COrvaUcsWrapper::OnPushData], invalid nofitication type:" << type;
  }
}

// The outcome is only logged; neither the user groups nor the waiting topics depend on it.
void COrvaUcsWrapper::OnSubResult(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[COrvaUcsWrapper::OnSubResult], qpns sub topics result:" << result << ", reqID:" << requestId;
}

int32_t COrvaUcsWrapper::ParseNotification(const Jvt::CStringW& text, std::set<Jvt::CStringW>& groups, int32_t& type) {
  if (text.IsEmpty()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::ParseNotification], empty notification";
    return 0;
  }
  Json::Value root;
  if (!ReadUcsJson(text, kNotificationMaxDepth, &root) || !root.isObject()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::ParseNotification], failed to parse json";
    return 0;
  }
  const Json::Value& encoding = root["encoding"];
  // A missing or non-string encoding becomes an empty text and fails the comparison with "json"
  // below.
  const std::string coding = encoding.isString() ? encoding.asString() : std::string();
  const Json::Value& event = root["event"];
  if (coding != "json" || !event.isObject()) {
    JVT_LOG(3) << "[COrvaUcsWrapper::ParseNotification], invalid event";
    return 0;
  }
  // Without an integer type the caller's value stays, which is -1 from OnPushData and ends there
  // as an invalid type.
  if (IsIntegerValue(event["type"])) type = event["type"].asInt();
  const Json::Value& ids = event["groups"];
  if (ids.isArray()) {
    for (const Json::Value& id : ids) {
      // Entries that are not strings are skipped one by one; ["g1", 7, "g1"] gives g1 once. A
      // missing list gives no groups and still counts as success.
      if (id.isString()) groups.insert(WideOf(id));
    }
  }
  return 1;
}

}  // namespace ns_orva_messager
