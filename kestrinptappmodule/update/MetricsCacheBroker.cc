// The IM metrics broker and its sending state: the live cache of the day, its saves and merges
// into the stored list, and the send cycle with its answer.
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"

#include <json/json.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/update/MetricsCache.h"
#include "kestrinptappmodule/update/MetricsDataState.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

// Goes into the live cache at sign-in and into the entries the broker stores. Compress groups by
// this text, so the two must agree or one day splits into two entries.
const wchar_t kOsName[] = L"win";

int64_t NowSeconds() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()); }

// The "datas" entries of a stored list text; false when the text holds no such array.
bool ReadEntries(const Jvt::CStringW& text, Json::Value* entries) {
  const std::string utf8 = plat::text::wide_to_utf8(text.view());
  Json::Value root;
  if (!tqn::json::parse(utf8, &root)) return false;
  if (!root.isObject() || !root["datas"].isArray()) return false;
  *entries = root["datas"];
  return true;
}

// The stored list's form: compact, a line end at the end; no entry left is the empty text.
Jvt::CStringW WriteEntries(const Json::Value& entries) {
  // The parser and the formatter both take empty text as a list without entries.
  if (entries.empty()) return Jvt::CStringW();
  Json::Value root(Json::objectValue);
  root["datas"] = entries;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  const std::string text = Json::writeString(b, root) + "\n";
  return Jvt::CStringW(plat::text::utf8_to_wide(text).c_str());
}

// The item orders its counters differently from kMetricsCounterKeys, so values are passed by name
// and not by number: group_im_sent is counter 13 in the cache but third in the item's labels.
void FillItem(KV_webservice::IMetricsItem* item, const MetricsCache& c) {
  item->SetImSent(static_cast<int64_t>(c.GetImSent()));
  item->SetImRcvd(static_cast<int64_t>(c.GetImRcvd()));
  item->SetGroupImSent(static_cast<int64_t>(c.GetGroupImSent()));
  item->SetGroupImRcvd(static_cast<int64_t>(c.GetGroupImRcvd()));
  item->SetE2eImSent(static_cast<int64_t>(c.GetE2eImSent()));
  item->SetE2eImRcvd(static_cast<int64_t>(c.GetE2eImRcvd()));
  item->SetFileSent(static_cast<int64_t>(c.GetFileSent()));
  item->SetFileRcvd(static_cast<int64_t>(c.GetFileRcvd()));
  item->SetImgSent(static_cast<int64_t>(c.GetImgSent()));
  item->SetImgRcvd(static_cast<int64_t>(c.GetImgRcvd()));
  item->SetEmojiSent(static_cast<int64_t>(c.GetEmojiSent()));
  item->SetEmojiRcvd(static_cast<int64_t>(c.GetEmojiRcvd()));
  item->SetVideoSent(static_cast<int64_t>(c.GetVideoSent()));
  item->SetVideoRcvd(static_cast<int64_t>(c.GetVideoRcvd()));
  item->SetVoiceSent(static_cast<int64_t>(c.GetVoiceSent()));
  item->SetVoiceRcvd(static_cast<int64_t>(c.GetVoiceRcvd()));
  item->SetLogin(static_cast<int64_t>(c.GetLogin()));
  item->SetLogout(static_cast<int64_t>(c.GetLogout()));
  item->SetCallSent(static_cast<int64_t>(c.GetCallSent()));
  item->SetCallRcvd(static_cast<int64_t>(c.GetCallRcvd()));
  item->SetStartTime(MetricsSeconds(c.timeStart));
  item->SetEndTime(MetricsSeconds(c.timeEnd));
  item->SetJid(c.jid);
  item->SetOsName(c.osName);
}

// The labels of the item's twenty counters, in the item's order.
const char* const kItemLabels[20] = {
    " im_sent: ",    " im_rcvd: ",   " group_im_sent: ", " group_im_rcvd: ", " e2e_im_sent: ",
    " e2e_im_rcvd: ", " file_sent: ", " file_rcvd: ",     " img_sent: ",      " img_rcvd: ",
    " emoji_sent: ", " emoji_rcvd: ", " video_sent: ",    " video_rcvd: ",    " voice_sent: ",
    " voice_rcvd: ", " login: ",      " logout: ",        " call_sent: ",     " call_rcvd: "};

}  // namespace

// ---- the sending state ----

MetricsDataState::MetricsDataState(Jvt::CStringW* text, MetricsCache* live)
    : listText(text), liveCache(live) {
  JVT_LOG(1) << "ns_orva_messager::MetricsDataState::MetricsDataState"
             << " -this-:" << static_cast<const void*>(this);
}

MetricsDataState::~MetricsDataState() {
  JVT_LOG(1) << "ns_orva_messager::MetricsDataState::~MetricsDataState"
             << " -this-:" << static_cast<const void*>(this);
  // A list built for a send that never went out would otherwise leak its entries.
  DropList();
}

// The next NeedSendData then builds a new list. A null list is fine here, so callers need not
// check.
void MetricsDataState::DropList() {
  delete list;
  list = nullptr;
}

// Returns 0 when nothing is to be sent now, otherwise 1. With 1, *data is still null when the
// items could not be filled, so the caller must check it. A non-null *data belongs to the caller,
// who gives it back through ReleaseMetricsData.
int MetricsDataState::NeedSendData(KV_webservice::IMetricsData** data) {
  if (data != nullptr) *data = nullptr;
  // The wait applies only after a failure; a success, a sign-in or a sign-out sets failureCount to
  // 0 and lifts it.
  if (failureCount != 0 && lastAttempt != 0) {
    const int64_t now = NowSeconds();
    // A clock that went back counts as the wait having passed.
    if (now >= lastAttempt && (now - lastAttempt) / 60 < kRetryMinutes) return 0;
  }
  if (webService == nullptr && g_app != nullptr) {
    if (KV_webservice::IKVWebServiceAPI* api = g_app->GetWebServiceAPI()) webService = api->GetMain();
  }
  if (webService == nullptr) return 0;
  if (list == nullptr) {
    list = new MetricsCacheList();
    // The result can be ignored: text that does not parse adds no entry, and the live cache is
    // then judged alone.
    if (listText != nullptr) Json2MetricsCacheParser::ParseJson2MetricsCacheItem(*listText, list);
    // Lent, not given: its kept flag is true, so dropping the list leaves the broker's cache
    // alive.
    if (liveCache != nullptr) list->members.push_back(liveCache);
  }
  // Too early to send. The list is dropped so that the next call rebuilds it from the list text
  // and live counts of that time.
  if (!list->SpansMoreThanADay()) {
    DropList();
    return 0;
  }
  if (!list->Compress()) {
    JVT_LOG(1) << "[MetricsDataState::NeedSendData] compress metrics cache list failed.";
    return 0;
  }
  list->AbandonItemsExceedLimit();
  KV_webservice::IMetricsData* made = webService->CreateMetricsData();
  if (made == nullptr) {
    DropList();
    return 0;
  }
  // Items are appended empty and filled in a second pass through GetItemAt, so the counts land in
  // the objects the container hands back.
  for (size_t i = 0; i < list->members.size(); ++i) {
    KV_webservice::IMetricsItem* item = webService->CreateMetricsItem();
    if (item == nullptr) {
      webService->ReleaseMetricsData(made);
      DropList();
      return 0;
    }
    made->AppendItem(item);
  }
  bool filled = made->GetItemCount() == static_cast<int64_t>(list->members.size());
  for (size_t i = 0; filled && i < list->members.size(); ++i) {
    KV_webservice::IMetricsItem* item = made->GetItemAt(static_cast<int64_t>(i));
    if (item == nullptr) {
      filled = false;
    } else {
      FillItem(item, *list->members[i]);
    }
  }
  if (filled) {
    if (data != nullptr) *data = made;
    else webService->ReleaseMetricsData(made);
  } else {
    webService->ReleaseMetricsData(made);
  }
  DropList();
  return 1;
}

// ---- the broker ----

MetricsCacheBroker::MetricsCacheBroker()
    : m_liveCache(new MetricsCache()), m_state(new MetricsDataState(&m_listText, m_liveCache)) {
  // Members are initialised in the order the class declares them, so m_liveCache must be declared
  // before m_state, whose constructor takes its value.
  JVT_LOG(1) << "ns_orva_messager::MetricsCacheBroker::MetricsCacheBroker"
             << " -this-:" << static_cast<const void*>(this);
}

MetricsCacheBroker::~MetricsCacheBroker() {
  JVT_LOG(1) << "ns_orva_messager::MetricsCacheBroker::~MetricsCacheBroker"
             << " -this-:" << static_cast<const void*>(this);
  // The state goes first: its destructor drops a list that may hold the live cache, and doing so
  // reads that cache's kept flag.
  delete m_state;
  delete m_liveCache;
}

// Limits how often counting writes to storage. The first call may save at once, and later ones
// return early until kLiveSaveSeconds have passed.
void MetricsCacheBroker::SaveLiveCacheIfDue() {
  const int64_t now = NowSeconds();
  if (m_lastLiveSave != 0 && now < m_lastLiveSave) {
    m_lastLiveSave = now;
    return;
  }
  if (m_lastLiveSave != 0 && now - m_lastLiveSave < kLiveSaveSeconds) return;
  m_lastLiveSave = now;
  if (m_data == nullptr || m_liveCache == nullptr) return;
  const Jvt::CStringW jid = m_data->GetMyJID();
  if (jid.IsEmpty()) return;
  // Starting from empty text gives a document with exactly one entry, the form OnUserSignIn reads
  // back.
  Jvt::CStringW text;
  if (MetricsCacheFormatter::MergeCache2Json(*m_liveCache, &text, jid, kOsName)) {
    m_data->SaveLiveMetricsCache(text);
  }
}

// Appends the live counts to the stored list and returns true only once that list is saved.
// Callers reset the live cache only on true: a reset after a failure would lose the counts, and no
// reset after a success would count them twice.
bool MetricsCacheBroker::MergeLiveCacheIntoList() {
  if (m_data == nullptr || m_liveCache == nullptr) return false;
  const Jvt::CStringW jid = m_data->GetMyJID();
  if (jid.IsEmpty()) return false;
  m_listText.Empty();
  m_data->LoadMetricsCacheList(m_listText);
  if (!MetricsCacheFormatter::MergeCache2Json(*m_liveCache, &m_listText, jid, kOsName)) {
    // A stored list that does not parse or is another user's is started anew.
    m_listText.Empty();
    if (!MetricsCacheFormatter::MergeCache2Json(*m_liveCache, &m_listText, jid, kOsName)) {
      return false;
    }
  }
  return m_data->SaveMetricsCacheList(m_listText) != 0;
}

void MetricsCacheBroker::OnUserSignIn() {
  if (m_data != nullptr) {
    m_listText.Empty();
    m_data->LoadMetricsCacheList(m_listText);
    Jvt::CStringW live;
    // Counts saved earlier are added to the live cache, and its times, jid and system name are
    // replaced. The login and the current jid must therefore come after this step, or the stored
    // values would overwrite them.
    if (m_data->LoadLiveMetricsCache(live) && m_liveCache != nullptr) {
      Json2MetricsCacheParser::ParseJson2MetricsCacheItem(live, m_liveCache);
    }
  }
  if (m_liveCache != nullptr) m_liveCache->AddLogin(1);
  if (m_data != nullptr && m_liveCache != nullptr) {
    const Jvt::CStringW jid = m_data->GetMyJID();
    if (!jid.IsEmpty()) {
      m_liveCache->jid = jid;
      m_liveCache->osName = kOsName;
    }
  }
  SaveLiveCacheIfDue();
  m_state->failureCount = 0;
  m_state->DropList();
  m_lastRequestId.Empty();
}

void MetricsCacheBroker::OnUserSignOut() {
  // Counted before the merge, so that the stored entry includes the logout.
  if (m_liveCache != nullptr) m_liveCache->AddLogout(1);
  if (MergeLiveCacheIntoList()) {
    m_listText.Empty();
    // The saved live text is cleared along with the cache, or the next sign-in would add the same
    // counts again.
    m_data->SaveLiveMetricsCache(Jvt::CStringW());
    m_liveCache->Reset();
  }
  m_state->failureCount = 0;
  m_state->inFlight = false;
  m_state->DropList();
  m_lastRequestId.Empty();
  m_sentListText.Empty();
}

// One message can raise several counters. A sent group image with e2e set (direction 2, kind 1)
// adds 1 to im_sent, e2e_im_sent, group_im_sent and img_sent.
void MetricsCacheBroker::CountMessage(const MetricsMessage* message) {
  if (message == nullptr || m_liveCache == nullptr) return;
  MetricsCache& c = *m_liveCache;
  const bool sent = message->direction == 2;
  const int32_t k = message->kind;
  // Other kinds are left out of the im totals but can still count as e2e or group messages.
  if (k == 0 || k == 1 || k == 2 || k == 3 || k == 10) sent ? c.AddImSent(1) : c.AddImRcvd(1);
  if (message->e2e) sent ? c.AddE2eImSent(1) : c.AddE2eImRcvd(1);
  if (!message->groupId.IsEmpty()) sent ? c.AddGroupImSent(1) : c.AddGroupImRcvd(1);
  switch (k) {
    case 0:
      if (message->hasEmojiList) {
        sent ? c.AddEmojiSent(message->emojiCount) : c.AddEmojiRcvd(message->emojiCount);
      }
      break;
    case 1: sent ? c.AddImgSent(1) : c.AddImgRcvd(1); break;
    case 2: sent ? c.AddVoiceSent(1) : c.AddVoiceRcvd(1); break;
    case 3: sent ? c.AddVideoSent(1) : c.AddVideoRcvd(1); break;
    case 10: sent ? c.AddFileSent(1) : c.AddFileRcvd(1); break;
    default: break;
  }
  SaveLiveCacheIfDue();
}

void MetricsCacheBroker::CountCalls(const MetricsCallCounts& counts) {
  AddFirstCount(static_cast<int64_t>(counts.made));
  AddSecondCount(static_cast<int64_t>(counts.received));
  SaveLiveCacheIfDue();
}

void MetricsCacheBroker::AddFirstCount(int64_t count) {
  if (m_liveCache != nullptr) m_liveCache->AddCallSent(static_cast<uint64_t>(count));
}

void MetricsCacheBroker::AddSecondCount(int64_t count) {
  if (m_liveCache != nullptr) m_liveCache->AddCallRcvd(static_cast<uint64_t>(count));
}

// Closes the live entry once the UTC day differs from the one it began on. Begun 1 May 23:50 and
// checked 2 May 00:05, the days are {4, 1} and {4, 2}, so it is merged and restarted; a check at
// 23:59 does nothing.
void MetricsCacheBroker::CacheMsgMetrics() {
  if (m_liveCache == nullptr) return;
  if (MetricsUtcDay(m_liveCache->timeStart) == MetricsUtcDay(Jvt::Time::Now())) return;
  if (!MergeLiveCacheIntoList()) return;
  m_liveCache->Reset();
  m_data->SaveLiveMetricsCache(Jvt::CStringW());
  JVT_LOG(1) << "[MetricsCacheBroker::CacheMsgMetrics] cache exceeds mid night.";
}

// Returns 1 when a request was created, one is still out, or NeedSendData has nothing to send.
// Returns 0 when a needed object is missing, the items could not be filled or the request was not
// created.
int MetricsCacheBroker::SubmitMetricsDataIfNeeded() {
  if (m_state == nullptr || m_liveCache == nullptr || m_data == nullptr || m_sender == nullptr) {
    return 0;
  }
  // NeedSendData measures the span up to this time, so it moves on even when nothing was counted.
  m_liveCache->timeEnd = Jvt::Time::Now();
  // One request at a time, since only one id and one sent list are remembered.
  if (m_state->inFlight) return 1;
  KV_webservice::IMetricsData* data = nullptr;
  if (m_state->NeedSendData(&data) == 0) return 1;
  if (data == nullptr) return 0;
  Jvt::CStringW requestId;
  const bool created = m_sender->SendIMMetrics(data, &requestId);
  if (created) {
    JVT_LOG(1) << "[MetricsCacheBroker::SubmitMetricsDataIfNeeded] send IM metrics data web "
                  "request created with request ID: "
               << requestId;
    PrintLogForIMMetricsList(data);
    m_lastRequestId = requestId;
    m_state->inFlight = true;
    m_state->webService->ReleaseMetricsData(data);
    // If the merge below fails this stays empty, and a success answer then takes no entry out of
    // the stored list.
    m_sentListText.Empty();
    // The request already carries the live counts, so they move to the stored list and the live
    // cache restarts. The success answer can then remove them there; left in the live cache, they
    // would be sent again.
    if (MergeLiveCacheIntoList()) {
      m_data->SaveLiveMetricsCache(Jvt::CStringW());
      m_liveCache->Reset();
      // What this request carries: the stored list as it stands now. Entries merged while the
      // request is out (at midnight) are not part of it.
      m_sentListText = m_listText;
    }
  } else {
    m_lastRequestId.Empty();
    ++m_state->failureCount;
    m_state->inFlight = false;
    // Together with failureCount this starts the wait that NeedSendData checks.
    m_state->lastAttempt = NowSeconds();
    m_state->webService->ReleaseMetricsData(data);
    JVT_LOG(1) << "[MetricsCacheBroker::SubmitMetricsDataIfNeeded] send IM metrics data web "
                  "request create failed";
  }
  return created ? 1 : 0;
}

void MetricsCacheBroker::WSResponse_SendIMMetrics(const Jvt::CStringW& requestId, int32_t result) {
  if (m_lastRequestId.IsEmpty() || requestId != m_lastRequestId) {
    JVT_LOG(1) << "[MetricsCacheBroker::WSResponse_SendIMMetrics] receive response not for last "
                  "request, big error.   request ID:"
               << requestId;
    return;
  }
  if (result == 0) {
    JVT_LOG(1) << "[MetricsCacheBroker::WSResponse_SendIMMetrics] send im metrics data "
                  "succeeded.   requet ID: "
               << requestId;
    if (m_data != nullptr) {
      // Only the entries the request carried leave the stored list; later merges stay.
      Jvt::CStringW stored;
      m_data->LoadMetricsCacheList(stored);
      Json::Value entries;
      Json::Value sentEntries(Json::arrayValue);
      Json::Value left(Json::arrayValue);
      ReadEntries(m_sentListText, &sentEntries);
      if (ReadEntries(stored, &entries)) {
        const Json::ArrayIndex sent = sentEntries.size();
        // Merges append at the end, so the sent entries are expected in front. Sent [A, B] against
        // stored [A, B, C] leaves [C]; stored [A, X, C] differs at the second entry, and all three
        // stay.
        bool prefix = entries.size() >= sent;
        for (Json::ArrayIndex i = 0; prefix && i < sent; ++i) prefix = entries[i] == sentEntries[i];
        for (Json::ArrayIndex i = prefix ? sent : 0; i < entries.size(); ++i) left.append(entries[i]);
      }
      const Jvt::CStringW remaining = WriteEntries(left);
      if (m_data->SaveMetricsCacheList(remaining) != 0) m_listText = remaining;
    }
    m_sentListText.Empty();
    if (m_state->inFlight) {
      m_state->inFlight = false;
      m_state->failureCount = 0;
      m_state->lastAttempt = NowSeconds();
    }
    return;
  }
  if (m_state->inFlight) {
    m_state->inFlight = false;
    ++m_state->failureCount;
    m_state->lastAttempt = NowSeconds();
  }
  // No entry is taken out after a failure: the list is written back whole.
  if (m_data != nullptr) m_data->SaveMetricsCacheList(m_listText);
  m_listText.Empty();
  m_sentListText.Empty();
  JVT_LOG(1) << "[MetricsCacheBroker::WSResponse_SendIMMetrics] send im metrics data failed.  "
                "error code: "
             << result << " request ID: " << requestId;
}

void MetricsCacheBroker::PrintLogForIMMetricsList(KV_webservice::IMetricsData* data) {
  JVT_LOG(1) << "[MetricsCacheBroker::PrintLogForIMMetricsList] metrics data as below:";
  if (data == nullptr) return;
  const int64_t count = data->GetItemCount();
  for (int64_t i = 0; i < count; ++i) {
    KV_webservice::IMetricsItem* item = data->GetItemAt(i);
    if (item == nullptr) continue;
    std::string line = "[MetricsCacheBroker::PrintLogForIMMetricsList] metrics data index: " +
                       std::to_string(i);
    // GetCounter is called with numbers from 1 while the labels start at 0. The labels follow the
    // item's order, so kMetricsCounterKeys would name the wrong values here.
    for (int n = 1; n <= 20; ++n) line += kItemLabels[n - 1] + std::to_string(item->GetCounter(n));
    line += " jid: " + plat::text::wide_to_utf8(item->GetJid().view());
    line += " start_time: " + std::to_string(item->GetStartTime());
    line += " end_time: " + std::to_string(item->GetEndTime());
    line += " os: " + plat::text::wide_to_utf8(item->GetOsName().view());
    JVT_LOG(1) << line;
  }
}

}  // namespace ns_orva_messager
