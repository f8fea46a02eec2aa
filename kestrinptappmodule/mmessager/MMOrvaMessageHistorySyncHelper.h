// The server-history fetches of chat sessions over XMPP and the time ranges of each session's
// history already fetched (history blocks). The helper asks the server only for what a session
// lacks, knows when a session's oldest history was reached, and mirrors every session's ranges
// in the messenger database through its sink. The messenger owns it (through
// COrvaMSGDataSyncUtil), starts the requests, reports the results into it and is its sink.
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMSessionHelperInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

using orva_data::HistoryBlock_s;

// A range is usable when it has a start and ends after it.
bool IsValidHistoryBlock(const HistoryBlock_s& block);
// (whole seconds now + 1) x 1000: the service's "now" (Jvt::Time::MM_Now, the server-corrected
// clock) rounded up to the next second, in ms.
int64_t GetServerTimeMsNextSecond();
// Widens the stored range [from, to] by a range [pFrom, pTo] that touches or overlaps it;
// false (nothing changed) when that range lies inside the stored one.
bool WidenStoredRange(int64_t& from, int64_t& to, int64_t pFrom, int64_t pTo);

// The synced ranges of one session, kept merged: a range that overlaps or touches a stored one
// widens it, and stored ranges that come to cover the same span are folded into one.
class SessionHistoryBlock {
 public:
  explicit SessionHistoryBlock(const Jvt::CStringW& sessionId) : m_sessionID(sessionId) {}

  void SetSyncedRanges(const std::vector<HistoryBlock_s>& blocks);
  // `block` has id -1 when it is new, the id of a stored block when that block was widened.
  // False without sink or for an invalid range; otherwise the answer of the last store step.
  bool MergeBlock(const HistoryBlock_s& block, IOrvaMSGDataSyncSink* sink);

  const Jvt::CStringW& SessionId() const { return m_sessionID; }
  const HistoryBlock_s& NewestBlock() const { return m_newest; }
  const std::vector<HistoryBlock_s>& Blocks() const { return m_blocks; }
  bool IsComplete() const { return m_complete != 0; }
  void SetComplete(int32_t complete) { m_complete = complete; }

 private:
  Jvt::CStringW m_sessionID;
  HistoryBlock_s m_newest;  // id -1, times 0 while there is no valid block
  std::vector<HistoryBlock_s> m_blocks;
  int32_t m_complete = 0;
};

class COrvaMessageHistorySyncHelper : public IOrvaMessageHistorySyncHelper {
 public:
  explicit COrvaMessageHistorySyncHelper(IOrvaMSGDataSyncSink* sink = nullptr) : m_pSink(sink) {}
  ~COrvaMessageHistorySyncHelper() override;
  COrvaMessageHistorySyncHelper(const COrvaMessageHistorySyncHelper&) = delete;
  COrvaMessageHistorySyncHelper& operator=(const COrvaMessageHistorySyncHelper&) = delete;

  void SetSink(IOrvaMSGDataSyncSink* sink) { m_pSink = sink; }

  bool RequestFor(const HistoryRequestItem_s& item, Jvt::CStringW& outRequestId) override;  // 1
  bool RequestDone(const Jvt::CStringW& requestId, int32_t error,
                   const std::vector<HistoryResultItem_s>& results) override;  // 2
  bool LastHistoryMessageReceived(const Jvt::CStringW& requestId) override;  // 3
  bool GetHistoryRequestTime(const Jvt::CStringW& sessionId, int64_t& serverTime) override;  // 4
  bool GetHistoryEndTime(const Jvt::CStringW& sessionId, int64_t& outServerTime) override;  // 5
  bool RequestToDeleteMessage(const HistoryRequestItem_s& item, Jvt::CStringW& outRequestId) override;  // 6
  bool ClearSessionHistory(const Jvt::CStringW& sessionId) override;  // 7

  void MergeSessionBlock(const Jvt::CStringW& sessionId, const HistoryBlock_s& block, int32_t complete);
  // The connection came back: every request still waiting is reported failed (10) once.
  void FailPendingRequests();
  // Sign-off: forgets every request and every session's ranges (the database keeps them).
  void Reset();

  // For the messenger's own look-ups and tests.
  const std::map<Jvt::CStringW, HistoryRequest_s>& PendingRequests() const { return m_requests; }
  const std::map<Jvt::CStringW, HistoryRequest_s>& DeleteRequests() const { return m_deleteRequests; }
  const SessionHistoryBlock* FindSession(const Jvt::CStringW& sessionId) const;

 private:
  // The session's ranges, read from the database the first time; null without sink or id.
  SessionHistoryBlock* SessionBlocks(const Jvt::CStringW& sessionId);
  bool Send(int32_t kind, const HistoryRequestItem_s& item, Jvt::CStringW& outRequestId, int32_t& outResult);

  std::map<Jvt::CStringW, HistoryRequest_s> m_requests;
  std::map<Jvt::CStringW, HistoryRequest_s> m_deleteRequests;
  std::map<Jvt::CStringW, std::unique_ptr<SessionHistoryBlock>> m_sessions;
  IOrvaMSGDataSyncSink* m_pSink = nullptr;
};

// The messenger's member that holds the history helper, and the parsing of version texts
// ("base:new", decimal 64-bit numbers) used for groups and lists.
class COrvaMSGDataSyncUtil {
 public:
  COrvaMSGDataSyncUtil();
  ~COrvaMSGDataSyncUtil();
  COrvaMSGDataSyncUtil(const COrvaMSGDataSyncUtil&) = delete;
  COrvaMSGDataSyncUtil& operator=(const COrvaMSGDataSyncUtil&) = delete;

  COrvaMessageHistorySyncHelper* GetHistorySyncHelper() const { return m_pHistoryHelper; }
  // Takes the helper over (the previous one is freed).
  void SetHistorySyncHelper(COrvaMessageHistorySyncHelper* helper);
  // The messenger while it is set up; null before and after.
  IOrvaMSGDataSyncSink* GetSink() const { return m_pSink; }
  void SetSink(IOrvaMSGDataSyncSink* sink) { m_pSink = sink; }

  static bool ParseVersionString(const Jvt::CStringW& text, int64_t& outVersion);
  static bool SplitAtColon(const Jvt::CStringW& text, Jvt::CStringW& outLeft, Jvt::CStringW& outRight);
  // "base:new": the first output is the new version, the second the base.
  static bool ParseVersionDiff(const Jvt::CStringW& text, int64_t& outNew, int64_t& outBase);
  static Jvt::CStringW Int64ToWideString(int64_t value);

 private:
  COrvaMessageHistorySyncHelper* m_pHistoryHelper = nullptr;
  IOrvaMSGDataSyncSink* m_pSink = nullptr;
};

}  // namespace ns_orva_messager
