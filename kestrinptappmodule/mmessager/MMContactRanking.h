// How much the user deals with a contact: the entry the contact cache keeps per contact (the
// static friendship facts and the message and request counters) with its score, and the
// write-behind buffer through which the messenger stores changed entries.
#pragma once

#include <cstdint>
#include <map>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// Weighs n events: a each for the first ten, then b each up to a hundred, then 10 each.
// Unsigned 32-bit arithmetic, as the stored scores were computed.
uint32_t CountScore(uint32_t n, uint32_t a, uint32_t b);

struct ContactCacheEntry_s {
  uint32_t score = 0;
  orva_data::FriendshipInfo_s info;

  // Recomputes the score from the info and returns it.
  uint32_t CalcScore();
};

struct FriendshipAction_s {
  Jvt::CStringW jid;
  orva_data::FriendshipInfo_s info;
  int32_t isNew = 0;
};

// Changed contact entries waiting to be stored: one per JID (the latest wins), with the number
// of changes since the last reset. The owner stores and resets it when enough changes came or
// the flush timer ran out.
class FriendshipActionBuffer {
 public:
  FriendshipActionBuffer();
  ~FriendshipActionBuffer();
  FriendshipActionBuffer(const FriendshipActionBuffer&) = delete;
  FriendshipActionBuffer& operator=(const FriendshipActionBuffer&) = delete;

  void Add(const FriendshipAction_s& action);
  // Starts the timer on its first call after a reset (and answers false); afterwards true once
  // 300 s of the wall clock have passed, or at once when the clock went back before the start.
  bool IsFlushDue();
  void Reset();

  const std::map<Jvt::CStringW, FriendshipAction_s>& Entries() const { return m_actions; }
  uint64_t ActionCount() const { return m_actionCount; }
  Jvt::Time FlushTimer() const { return m_flushTimer; }

 private:
  Jvt::Time m_flushTimer;
  std::map<Jvt::CStringW, FriendshipAction_s> m_actions;
  uint64_t m_actionCount = 0;
};

}  // namespace ns_orva_messager
