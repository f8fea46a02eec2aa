// History requests of chat sessions and the synced ranges of each session.
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"

#include <algorithm>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "platform/text/text.h"

namespace ns_orva_messager {

// Turns history answers from the server into merged time ranges per session and uses those ranges
// to pick the end time of the next fetch. A fetch is sent through the sink and kept under its
// request id; RequestDone then stores the answer, and LastHistoryMessageReceived merges its range
// once the messages have arrived. An empty answer is merged at once in RequestDone. Each session's
// ranges are read from the sink on first use, and later changes go to memory and sink together. A
// request's handled flag marks that its end was reported. The utility class at the end owns the
// helper and parses version texts.
bool IsValidHistoryBlock(const HistoryBlock_s& block) {
  return block.begin != 0 && block.end > block.begin;
}

// Dropping the fraction and adding a full second puts the result strictly after the current
// moment: at 10.4 s it gives 11000, so a message stamped 10400 still lies before it.
int64_t GetServerTimeMsNextSecond() {
  // The service's clock (the local one corrected by the server time of the sign-on): a page
  // asked "up to now" by a local clock behind the server's would leave out the messages the
  // server stamped after that moment.
  return (static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()) + 1) * 1000;
}

// The caller must have checked that the ranges meet, because a range lying apart would swallow the
// gap between them. With [100, 200] stored, [150, 300] gives [100, 300], [50, 150] gives [50,
// 200], [50, 300] replaces both ends, and [120, 180] returns false.
bool WidenStoredRange(int64_t& from, int64_t& to, int64_t pFrom, int64_t pTo) {
  if (to == pFrom) {
    to = pTo;
  } else if (from == pTo) {
    from = pFrom;
  } else if (pFrom < from) {
    from = pFrom;
    if (pTo >= to) to = pTo;
  } else if (pTo < to) {
    return false;
  } else {
    to = pTo;
  }
  return true;
}

// --- SessionHistoryBlock ------------------------------------------------------------------

namespace {

HistoryBlock_s NoBlock() { return HistoryBlock_s{}; }

// Both comparisons include equality, so [100, 200] and [200, 300] count as overlapping. Pages
// fetched back to back share such an edge and would otherwise stay separate blocks.
bool Overlaps(const HistoryBlock_s& b, const HistoryBlock_s& p) {
  return b.begin <= p.end && b.end >= p.begin;
}

// Each widening makes a stored range strictly wider or folds two into one, so the merge ends
// after a few rounds per stored block; the bound only keeps a damaged list from looping.
constexpr int kMergeRoundsPerBlock = 8;

}  // namespace

// Invalid blocks stay in the list but cannot become the newest one. Newest means the latest end,
// not the latest start, and on a tie the earlier entry wins.
void SessionHistoryBlock::SetSyncedRanges(const std::vector<HistoryBlock_s>& blocks) {
  m_blocks = blocks;
  m_newest = NoBlock();
  bool found = false;
  for (const HistoryBlock_s& b : m_blocks) {
    if (!IsValidHistoryBlock(b)) continue;
    if (!found || b.end > m_newest.end) {
      m_newest = b;
      found = true;
    }
  }
}

// Repeats passes over the stored blocks until one changes nothing. With #1 [100, 200] and #2 [300,
// 400], a new [150, 350] widens #1 to [100, 350], which widens #2 to [100, 400], which widens #1
// to the same span. The next pass deletes #2 as a twin, and one more pass confirms that #1 stands
// alone.
bool SessionHistoryBlock::MergeBlock(const HistoryBlock_s& block, IOrvaMSGDataSyncSink* sink) {
  if (sink == nullptr || !IsValidHistoryBlock(block)) return false;
  HistoryBlock_s p = block;
  // Two stored blocks allow (2 + 1) x 8 = 24 passes.
  int rounds = (static_cast<int>(m_blocks.size()) + 1) * kMergeRoundsPerBlock;
  while (true) {
    if (--rounds < 0) {
      JVT_LOG(2) << "[SessionHistoryBlock::MergeBlock] blocks do not settle for session:" << m_sessionID;
      return false;
    }
    bool removedTwin = false;
    bool widened = false;
    for (size_t i = 0; i < m_blocks.size();) {
      HistoryBlock_s& b = m_blocks[i];
      if (!Overlaps(b, p)) {
        ++i;
        continue;
      }
      if (b.begin == p.begin && b.end == p.end) {
        // The same id means p is this very block, carried over from an earlier widening, so it
        // must not be treated as its own twin.
        if (b.id == p.id) {
          ++i;
          continue;
        }
        if (p.id == -1) return true;  // already synced
        // Two stored blocks now cover the same range: the other one goes.
        sink->DeleteHistoryBlocks(m_sessionID, std::vector<HistoryBlock_s>{b});
        // The ranges are equal, so only the id has to move to the surviving block. This must come
        // before the erase, which ends the life of the reference b.
        if (m_newest.id == b.id) m_newest.id = p.id;
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
        removedTwin = true;
        // The index stays as it is, because the erase moved the next block into this position.
        continue;
      }
      if (!WidenStoredRange(b.begin, b.end, p.begin, p.end)) return true;  // inside a stored range
      sink->UpdateHistoryBlock(m_sessionID, b);
      // m_newest is a copy, not a reference, so it has to be refreshed whenever its block changes.
      if (m_newest.id == b.id) m_newest = b;
      p = b;  // the widened block is merged again
      widened = true;
      // The scan restarts from the first block, since the wider range may now reach blocks that
      // were already passed over.
      break;
    }
    if (widened) continue;
    if (p.id != -1) {
      if (removedTwin) continue;
      return true;
    }
    // Reached only by a new range that met no stored block. It gets a provisional id one above the
    // largest in use: ids 3 and 7 give 8, an empty list gives 1.
    uint32_t largest = 0;
    for (const HistoryBlock_s& b : m_blocks) largest = std::max(largest, static_cast<uint32_t>(b.id));
    p.id = static_cast<int32_t>(largest + 1);
    const int32_t added = sink->AddHistoryBlock(m_sessionID, p);
    if (added == 0) {
      JVT_LOG(2) << "[SessionHistoryBlock::MergeBlock] Add Blocks to DB failed for session:" << m_sessionID;
    } else if (added > 0) {
      p.id = added;  // the row's id, so that later widenings and deletions reach the row
    }
    // The block enters the list even when the sink answered 0, so memory counts the range as
    // synced while the return value reports the failed store.
    m_blocks.push_back(p);
    if (!IsValidHistoryBlock(m_newest) || p.end > m_newest.end) m_newest = p;
    return added != 0;
  }
}

// --- COrvaMessageHistorySyncHelper --------------------------------------------------------

COrvaMessageHistorySyncHelper::~COrvaMessageHistorySyncHelper() = default;

// A deletion is kept whenever the sink gave it an id, whatever the result code; a fetch is kept
// only with result 0. A refused fetch can therefore return false and still leave an id in
// outRequestId.
bool COrvaMessageHistorySyncHelper::Send(int32_t kind, const HistoryRequestItem_s& item,
                                         Jvt::CStringW& outRequestId, int32_t& outResult) {
  HistoryRequest_s request;
  request.kind = kind;
  request.items.push_back(item);
  outResult = m_pSink->SendHistoryRequest(request, outRequestId);
  if (outRequestId.IsEmpty()) return false;
  if (kind == 1) {
    m_deleteRequests[outRequestId] = std::move(request);
  } else if (outResult == 0) {
    m_requests[outRequestId] = std::move(request);
  } else {
    return false;
  }
  return true;
}

bool COrvaMessageHistorySyncHelper::RequestFor(const HistoryRequestItem_s& item, Jvt::CStringW& outRequestId) {
  if (m_pSink == nullptr || item.sessionId.IsEmpty()) return false;
  int32_t result = 0;
  const bool kept = Send(0, item, outRequestId, result);
  JVT_LOG(1) << "[COrvaMessageHistorySyncHelper::RequestFor] Session:" << item.sessionId << " Ret:" << result;
  return kept;
}

bool COrvaMessageHistorySyncHelper::RequestToDeleteMessage(const HistoryRequestItem_s& item,
                                                           Jvt::CStringW& outRequestId) {
  if (m_pSink == nullptr || item.sessionId.IsEmpty()) return false;
  int32_t result = 0;
  const bool kept = Send(1, item, outRequestId, result);
  JVT_LOG(1) << "[COrvaMessageHistorySyncHelper::RequestToDeleteMessage] Session:" << item.sessionId
             << " Ret:" << result << ",reqID:" << outRequestId;
  return kept;
}

namespace {

void LogRange(const char* op, const Jvt::CStringW& requestId, const HistoryResultItem_s& r,
              const HistoryRequestItem_s& item) {
  JVT_LOG(1) << "[COrvaMessageHistorySyncHelper::" << op << "] ReqID:" << requestId << " Session:" << r.sessionId
             << " Begin:" << r.begin << " End:" << r.end << " ReqEnd:" << item.end << " Count:" << r.count
             << " ReqMax:" << item.maxCount;
}

}  // namespace

// True means the id is known, not that the request is finished. A finished request stays in the
// map, marked as handled, until Reset.
bool COrvaMessageHistorySyncHelper::RequestDone(const Jvt::CStringW& requestId, int32_t error,
                                                const std::vector<HistoryResultItem_s>& results) {
  if (requestId.IsEmpty() || m_pSink == nullptr) return false;
  // Answers to deletions carry no range to merge, so knowing the id is enough.
  if (m_deleteRequests.count(requestId) != 0) return true;
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return false;
  JVT_LOG(1) << "[COrvaMessageHistorySyncHelper::RequestDone] ReqID:" << requestId << " err:" << error;
  HistoryRequest_s& request = it->second;
  request.results = results;
  request.error = error;
  request.done = 1;
  request.doneTime = Jvt::Time::Now();
  if (error != 0) {
    if (request.items.empty()) return true;
    // On failure the sink gets the request item and no result; on success it gets the result and
    // no item.
    m_pSink->HistoryMessage_ConfirmReqComplete(requestId, &request.items.front(), nullptr, error, 0);
  } else {
    // Messages still on their way: the last one finishes the request.
    if (request.results.empty() || request.items.empty() || request.results.front().count != 0) return true;
    const HistoryResultItem_s& r = request.results.front();
    const HistoryRequestItem_s& item = request.items.front();
    LogRange("RequestDone", requestId, r, item);
    HistoryBlock_s block;
    block.begin = r.begin;
    // The block runs to the requested end, not to the end in the answer, because the span between
    // them was asked for too. A request up to 5000 answered with 2000 to 4800 gives [2000, 5000].
    block.end = item.end;
    MergeSessionBlock(r.sessionId, block, 1);  // nothing older on the server
    m_pSink->HistoryMessage_ConfirmReqComplete(requestId, nullptr, &r, 0, r.count);
  }
  request.handled = 1;
  return true;
}

// Works only after RequestDone has stored the results; before that it returns false and merges
// nothing.
bool COrvaMessageHistorySyncHelper::LastHistoryMessageReceived(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return false;
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return false;
  HistoryRequest_s& request = it->second;
  if (request.results.empty() || request.items.empty()) return false;
  // An empty answer (count 0) was finished by RequestDone already: its last-message notice,
  // which follows every answer, must not report it a second time.
  if (request.handled != 0) return false;
  const HistoryResultItem_s& r = request.results.front();
  const HistoryRequestItem_s& item = request.items.front();
  LogRange("LastHistoryMessageReceived", requestId, r, item);
  HistoryBlock_s block;
  block.begin = r.begin;
  block.end = item.end;
  // Fewer messages than asked for means the oldest one was reached: 12 of 20 marks the session
  // complete, 20 of 20 leaves it open.
  MergeSessionBlock(r.sessionId, block, r.count < item.maxCount ? 1 : 0);
  if (m_pSink != nullptr) m_pSink->HistoryMessage_ConfirmReqComplete(requestId, nullptr, &r, 0, r.count);
  // Written after the sink call, so the sink must not drop this request from the map during that
  // call.
  request.handled = 1;
  return true;
}

SessionHistoryBlock* COrvaMessageHistorySyncHelper::SessionBlocks(const Jvt::CStringW& sessionId) {
  if (m_pSink == nullptr || sessionId.IsEmpty()) return nullptr;
  auto it = m_sessions.find(sessionId);
  if (it != m_sessions.end()) return it->second.get();
  // A session without stored ranges gets a record too, so the sink is queried only once for it.
  // The complete flag is not among the stored ranges and starts at 0 after each load.
  auto record = std::make_unique<SessionHistoryBlock>(sessionId);
  std::vector<HistoryBlock_s> stored;
  m_pSink->QueryHistoryBlocks(sessionId, stored);
  record->SetSyncedRanges(stored);
  // Taken before the move, which leaves record empty. The object is on the heap, so the pointer
  // holds while the map grows.
  SessionHistoryBlock* raw = record.get();
  m_sessions.emplace(sessionId, std::move(record));
  return raw;
}

// Looks in memory only and, unlike SessionBlocks, never loads a session.
const SessionHistoryBlock* COrvaMessageHistorySyncHelper::FindSession(const Jvt::CStringW& sessionId) const {
  auto it = m_sessions.find(sessionId);
  return it == m_sessions.end() ? nullptr : it->second.get();
}

void COrvaMessageHistorySyncHelper::MergeSessionBlock(const Jvt::CStringW& sessionId, const HistoryBlock_s& block,
                                                      int32_t complete) {
  SessionHistoryBlock* record = SessionBlocks(sessionId);
  if (record == nullptr) return;
  // Set apart from the merge, so an answer whose begin is 0 still marks the session complete
  // although MergeBlock rejects its range.
  record->SetComplete(complete);
  record->MergeBlock(block, m_pSink);
}

// serverTime is input and output: the caller's own position goes in, and the start of the newest
// block comes out if that position lies before it. With [2000, 5000] synced, 1000 becomes 2000 and
// 3000 returns false. A fetch ending at 2000 then touches the block and widens it.
bool COrvaMessageHistorySyncHelper::GetHistoryRequestTime(const Jvt::CStringW& sessionId, int64_t& serverTime) {
  SessionHistoryBlock* record = SessionBlocks(sessionId);
  if (record == nullptr) return false;
  const HistoryBlock_s& newest = record->NewestBlock();
  // Checked before the complete flag, so a session with no valid range gets the current time even
  // when marked complete. GetHistoryEndTime tests the flag first and returns false there.
  if (!IsValidHistoryBlock(newest)) {
    serverTime = GetServerTimeMsNextSecond();
    return true;
  }
  if (record->IsComplete()) return false;
  if (serverTime >= newest.begin) return false;
  serverTime = newest.begin;
  return true;
}

bool COrvaMessageHistorySyncHelper::GetHistoryEndTime(const Jvt::CStringW& sessionId, int64_t& outServerTime) {
  SessionHistoryBlock* record = SessionBlocks(sessionId);
  if (record == nullptr || record->IsComplete()) return false;
  const HistoryBlock_s& newest = record->NewestBlock();
  outServerTime = IsValidHistoryBlock(newest) ? newest.begin : GetServerTimeMsNextSecond();
  return true;
}

bool COrvaMessageHistorySyncHelper::ClearSessionHistory(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty() || m_pSink == nullptr) return false;
  auto it = m_sessions.find(sessionId);
  if (it != m_sessions.end()) {
    // Has to precede the erase, because the block list passed here belongs to the record being
    // erased.
    m_pSink->DeleteHistoryBlocks(sessionId, it->second->Blocks());
    m_sessions.erase(it);
  }
  return true;
}

void COrvaMessageHistorySyncHelper::FailPendingRequests() {
  if (m_pSink == nullptr) return;
  for (auto& [id, request] : m_requests) {
    // A request the server never began answering fails too: its answer would have come over the
    // link that is gone, and the user interface waits for an end of every page it asked for.
    if (request.items.empty() || request.handled != 0) continue;
    // The answer came but its last message did not, so the result is reported with code 10. No
    // range is merged, which leaves the span open to be fetched again.
    if (request.done != 0 && !request.results.empty()) {
      const HistoryResultItem_s& r = request.results.front();
      m_pSink->HistoryMessage_ConfirmReqComplete(id, nullptr, &r, 10, r.count);
    } else {
      m_pSink->HistoryMessage_ConfirmReqComplete(id, &request.items.front(), nullptr, 10, 0);
    }
    // Keeps a second reconnect from reporting the request again and makes a late last-message
    // notice return false.
    request.handled = 1;
  }
}

// The sink is not told about requests still waiting. The complete flags go with the sessions, so
// they must be learned again from a short page.
void COrvaMessageHistorySyncHelper::Reset() {
  m_requests.clear();
  m_deleteRequests.clear();
  m_sessions.clear();
}

// --- COrvaMSGDataSyncUtil -----------------------------------------------------------------

COrvaMSGDataSyncUtil::COrvaMSGDataSyncUtil() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMSGDataSyncUtil::COrvaMSGDataSyncUtil -this-:" << static_cast<const void*>(this);
}

COrvaMSGDataSyncUtil::~COrvaMSGDataSyncUtil() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMSGDataSyncUtil::~COrvaMSGDataSyncUtil -this-:"
             << static_cast<const void*>(this);
  delete m_pHistoryHelper;
  m_pHistoryHelper = nullptr;
}

void COrvaMSGDataSyncUtil::SetHistorySyncHelper(COrvaMessageHistorySyncHelper* helper) {
  // Without this test, setting the same helper again would free it and keep a dangling pointer.
  // Passing null frees the current helper and leaves none.
  if (helper == m_pHistoryHelper) return;
  delete m_pHistoryHelper;
  m_pHistoryHelper = helper;
}

bool COrvaMSGDataSyncUtil::ParseVersionString(const Jvt::CStringW& text, int64_t& outVersion) {
  if (text.IsEmpty()) return false;
  const std::string narrow = plat::text::wide_to_utf8(text.view());
  return Jvt::StringToInt64(std::string_view(narrow), &outVersion);
}

// Splits at the first colon, so "a:b:c" gives "a" and "b:c". An empty left part is accepted, an
// empty right part is not: ":15" succeeds and "12:" fails. The outputs are untouched on failure.
bool COrvaMSGDataSyncUtil::SplitAtColon(const Jvt::CStringW& text, Jvt::CStringW& outLeft, Jvt::CStringW& outRight) {
  const std::wstring_view v = text.view();
  const size_t colon = v.find(L':');
  if (v.empty() || colon == std::wstring_view::npos || colon + 1 == v.size()) return false;
  outLeft = Jvt::CStringW(v.substr(0, colon));
  outRight = Jvt::CStringW(v.substr(colon + 1));
  return true;
}

bool COrvaMSGDataSyncUtil::ParseVersionDiff(const Jvt::CStringW& text, int64_t& outNew, int64_t& outBase) {
  Jvt::CStringW left;
  Jvt::CStringW right;
  if (!SplitAtColon(text, left, right)) return false;
  // Both numbers are parsed into locals first, so the caller's values stay unchanged if either
  // half fails. "12:15" gives base 12 and new 15, while ":15" fails here on its empty base.
  int64_t base = 0;
  int64_t next = 0;
  if (!ParseVersionString(left, base) || !ParseVersionString(right, next)) return false;
  outBase = base;
  outNew = next;
  return true;
}

Jvt::CStringW COrvaMSGDataSyncUtil::Int64ToWideString(int64_t value) { return Jvt::Int64ToStringW(value); }

}  // namespace ns_orva_messager
