/*
 * Checks the bookkeeping behind an rlb link without opening a socket: window sizing, slot lists,
 * sequence history, ack list, counters and reference counting. The window tests first call
 * set_capacity, which creates the slots, then set list links by hand and watch what an unlink or
 * resize does to them. List ends and links are raw pointers into the slot array, which is why a
 * window refuses to resize while a list is occupied. The history tests run on a fake clock, so
 * ages in the dumped text are exact.
 */
#include "tp/rlb_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "tp/async_socket.h"
#include "tp/rlb.h"
#include "tp/svr_socket_container.h"
#include "util/msg_db.h"

namespace tqn {
namespace rlb_window_test_cases {
namespace {

// The result is the largest power of two not above the input, held between 16 and 4096: 100 gives
// 64, 17 gives 16, and 0 is raised to 16.
TEST(RlbWindowSize, RoundsDownToPowerOfTwoWithinLimits) {
  struct { uint32_t in, out; } cases[] = {
      {0, 16}, {1, 16}, {8, 16}, {16, 16}, {17, 16}, {100, 64}, {128, 128},
      {4095, 2048}, {4096, 4096}, {5000, 4096}, {70000, 4096}, {0xFFFFFFFFu, 4096}};
  for (auto c : cases) EXPECT_EQ(rlb_t::round_window_size(c.in), c.out) << c.in;
}

TEST(RlbSendWindow, SetCapacityRoundsAndResizes) {
  rlb_send_window_t w;
  EXPECT_EQ(w.capacity, 0u);
  EXPECT_TRUE(w.slots.empty());
  // One window goes through all the sizes, so it both shrinks (64 to 16) and grows (16 to 4096).
  // The last entry brings it back to 64 slots, which makes index 63 below the final slot.
  struct { uint32_t in, cap; } cases[] = {{100, 64}, {8, 16}, {5000, 4096}, {4096, 4096}, {100, 64}};
  for (auto c : cases) {
    ASSERT_EQ(w.set_capacity(c.in), 0);
    EXPECT_EQ(w.capacity, c.cap);
    // A power-of-two capacity lets the mask be capacity minus one, 63 for 64 slots.
    EXPECT_EQ(w.index_mask, c.cap - 1);
    EXPECT_EQ(w.slots.size(), c.cap);
  }
  EXPECT_EQ(w.slots[63].sequence, rlb_send_slot_t::kFree);
}

TEST(RlbSendWindow, SetCapacityRefusedWhilePacketInFlight) {
  rlb_send_window_t w;
  ASSERT_EQ(w.set_capacity(100), 0);
  rlb_send_slot_t* s = &w.slots[5];
  s->sequence = 5;
  s->in_use = 1;
  w.oldest = w.newest = s;
  // A resize here could leave oldest and newest pointing at storage that is gone, so the call
  // returns 12 and changes nothing. Once the slot is removed, the same request succeeds and 1000
  // rounds down to 512.
  EXPECT_EQ(w.set_capacity(1000), 12);
  EXPECT_EQ(w.capacity, 64u);
  EXPECT_EQ(w.index_mask, 63u);
  EXPECT_EQ(w.slots.size(), 64u);
  EXPECT_EQ(w.oldest, &w.slots[5]);
  w.remove_slot(s);
  EXPECT_EQ(w.set_capacity(1000), 0);
  EXPECT_EQ(w.capacity, 512u);
}

// Disposal deletes the object, so it must come from new and be disposed exactly once. The count
// lives with the test because it has to be read after the object is gone.
class counting_postpone : public postpone_it {
 public:
  explicit counting_postpone(int* disposed) : disposed_(disposed) {}
  void before_send(msg_db_t*) override {}
  void dispose() override {
    ++*disposed_;
    delete this;
  }

 private:
  int* disposed_;
};

// Links slots 0..n-1 of the window in send order (0 oldest).
void link_in_order(rlb_send_window_t& w, int n) {
  // Needs n of at least 1 and no more than the capacity. Both links of each slot are overwritten,
  // so a list can be rebuilt after a removal; with n = 3, slot 1 gets slot 0 as older and slot 2
  // as newer.
  for (int i = 0; i < n; ++i) {
    rlb_send_slot_t& s = w.slots[i];
    s.sequence = static_cast<uint32_t>(i);
    s.in_use = 1;
    s.older = i ? &w.slots[i - 1] : nullptr;
    s.newer = i + 1 < n ? &w.slots[i + 1] : nullptr;
  }
  w.oldest = &w.slots[0];
  w.newest = &w.slots[n - 1];
}

TEST(RlbSendWindow, RemoveOnlySlotEmptiesList) {
  rlb_send_window_t w;
  ASSERT_EQ(w.set_capacity(16), 0);
  link_in_order(w, 1);
  EXPECT_EQ(w.remove_slot(&w.slots[0]), nullptr);
  EXPECT_EQ(w.oldest, nullptr);
  EXPECT_EQ(w.newest, nullptr);
}

TEST(RlbSendWindow, RemoveOldestOfThree) {
  rlb_send_window_t w;
  ASSERT_EQ(w.set_capacity(16), 0);
  link_in_order(w, 3);
  // The return value is the next newer slot, so a caller can carry on walking towards the newest
  // after a removal.
  EXPECT_EQ(w.remove_slot(&w.slots[0]), &w.slots[1]);
  EXPECT_EQ(w.oldest, &w.slots[1]);
  EXPECT_EQ(w.slots[1].older, nullptr);
  EXPECT_EQ(w.newest, &w.slots[2]);
  // The middle one: its neighbours join.
  link_in_order(w, 3);
  // The list was rebuilt because slot 0 had been removed. This leaves slots 0 and 2 linked, the
  // state the last removal starts from.
  EXPECT_EQ(w.remove_slot(&w.slots[1]), &w.slots[2]);
  EXPECT_EQ(w.slots[0].newer, &w.slots[2]);
  EXPECT_EQ(w.slots[2].older, &w.slots[0]);
  // The newest: newest moves back, nothing newer is returned.
  EXPECT_EQ(w.remove_slot(&w.slots[2]), nullptr);
  EXPECT_EQ(w.newest, &w.slots[0]);
  EXPECT_EQ(w.oldest, &w.slots[0]);
}

TEST(RlbSendWindow, RemoveFreesChainsAndDisposesPostponeOnce) {
  rlb_send_window_t w;
  ASSERT_EQ(w.set_capacity(16), 0);
  link_in_order(w, 1);
  int disposed = 0;
  rlb_send_slot_t& s = w.slots[0];
  // The test releases none of these three objects itself; remove_slot takes care of them and
  // clears the pointers. The slot stays in the array, so the reference s is still valid
  // afterwards.
  s.data = msg_db_t::new_instance(64);
  s.inverted_copy = msg_db_t::new_instance(64);
  s.postpone = new counting_postpone(&disposed);
  w.remove_slot(&s);
  EXPECT_EQ(disposed, 1);
  EXPECT_EQ(s.sequence, rlb_send_slot_t::kFree);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.inverted_copy, nullptr);
  EXPECT_EQ(s.postpone, nullptr);
  EXPECT_EQ(s.in_use, 0);
}

TEST(RlbRecvWindow, ConstructionAndSetCapacity) {
  rlb_recv_window_t w;
  EXPECT_EQ(w.mode, 1);
  EXPECT_EQ(w.held_back_sequence, -1);
  EXPECT_EQ(w.delivery_bound, -1);
  ASSERT_EQ(w.set_capacity(100), 0);
  EXPECT_EQ(w.capacity, 64u);
  // No slot is occupied yet, so this is not a fill level: it is capacity minus one, like
  // index_mask in the send window.
  EXPECT_EQ(w.m_used_size, 63u);
  ASSERT_EQ(w.slots.size(), 64u);
  EXPECT_EQ(w.slots[0].sequence, -1);
  EXPECT_EQ(w.slots[0].delivered, 1);
}

TEST(RlbRecvWindow, SetCapacityRefusedWhileEitherListHoldsASlot) {
  // Pass 0 occupies only the pending list and pass 1 only the ack list, showing that either one
  // alone blocks a resize.
  for (int list = 0; list < 2; ++list) {
    rlb_recv_window_t w;
    ASSERT_EQ(w.set_capacity(32), 0);
    rlb_recv_slot_t* s = &w.slots[3];
    if (list == 0) {
      w.pending_lowest = w.pending_highest = s;
    } else {
      w.ack_lowest = w.ack_highest = s;
    }
    EXPECT_EQ(w.set_capacity(4096), 12) << list;
    EXPECT_EQ(w.capacity, 32u);
    EXPECT_EQ(w.slots.size(), 32u);
  }
}

TEST(RlbRecvWindow, UnlinkAckFromMiddleJoinsNeighbours) {
  rlb_recv_window_t w;
  ASSERT_EQ(w.set_capacity(16), 0);
  rlb_recv_slot_t *a = &w.slots[1], *b = &w.slots[2], *c = &w.slots[3];
  a->ack_higher = b; b->ack_lower = a; b->ack_higher = c; c->ack_lower = b;
  w.ack_lowest = a;
  w.ack_highest = c;
  // Like remove_slot, unlinking returns the following slot, here the next higher one, or null at
  // the end. The removals go middle, lowest, last remaining, so each kind of list repair is
  // covered.
  EXPECT_EQ(w.unlink_ack(b), c);
  EXPECT_EQ(b->ack_higher, nullptr);
  EXPECT_EQ(b->ack_lower, nullptr);
  EXPECT_EQ(a->ack_higher, c);
  EXPECT_EQ(c->ack_lower, a);
  EXPECT_EQ(w.unlink_ack(a), c);
  EXPECT_EQ(w.ack_lowest, c);
  EXPECT_EQ(w.unlink_ack(c), nullptr);
  EXPECT_EQ(w.ack_lowest, nullptr);
  EXPECT_EQ(w.ack_highest, nullptr);
}

TEST(RlbRecvWindow, UnlinkPendingKeepsAckLinks) {
  rlb_recv_window_t w;
  ASSERT_EQ(w.set_capacity(16), 0);
  rlb_recv_slot_t *a = &w.slots[1], *b = &w.slots[2];
  a->pending_higher = b; b->pending_lower = a;
  // A slot can be in both lists at once through separate link pairs. This ack link is set so that
  // an unlink_pending that cleared the wrong pair would be noticed.
  a->ack_higher = b;
  w.pending_lowest = a;
  w.pending_highest = b;
  EXPECT_EQ(w.unlink_pending(b), nullptr);
  EXPECT_EQ(w.pending_highest, a);
  EXPECT_EQ(a->pending_higher, nullptr);
  EXPECT_EQ(a->ack_higher, b);
}

TEST(RlbSeqHistory, DumpShowsCountAgeAndValues) {
  plat::clock::fake_clock clock;
  rlb_seq_history_t h;
  EXPECT_EQ(rlb_t::dump_seq_history(&h), "[0,0]");
  for (uint16_t v : {5, 6, 7}) rlb_t::record_sent_seq(&h, v);
  clock.advance_ms(12);
  // The header holds the count and the age in milliseconds, followed by the values oldest first.
  // All three were recorded at the same fake instant, so the age is exactly 12.
  EXPECT_EQ(rlb_t::dump_seq_history(&h), "[3,12],5,6,7");
}

TEST(RlbSeqHistory, KeepsTheLast128) {
  plat::clock::fake_clock clock;
  rlb_seq_history_t h;
  // Values 0 to 128 are one more than fits, so 0 is dropped and 1 becomes the front.
  for (int i = 0; i < 129; ++i) rlb_t::record_sent_seq(&h, static_cast<uint16_t>(i));
  EXPECT_EQ(h.count, 128u);
  ASSERT_EQ(h.values.size(), 128u);
  EXPECT_EQ(h.values.front(), 1);
  EXPECT_EQ(h.values.back(), 128);
}

TEST(RlbSeqHistory, DumpStopsWithinTheStream) {
  plat::clock::fake_clock clock;
  rlb_seq_history_t h;
  for (int i = 0; i < 128; ++i) rlb_t::record_sent_seq(&h, 60000);
  const std::string text = rlb_t::dump_seq_history(&h);
  // The header "[128,0]" takes 7 characters and each ",60000" takes 6, so 128 values come to 7 +
  // 768 = 775.
  EXPECT_LE(text.size(), 1023u);
  EXPECT_EQ(text.rfind("[128,0],60000,60000", 0), 0u);
  // Only whole values are written.
  const size_t last = text.find_last_not_of(',');
  // The index last is that of the final digit, so the five characters ending there must form a
  // complete value; a cut one such as "600" would fail.
  EXPECT_EQ(text.substr(last - 4, 5), "60000");
}

TEST(RlbAckList, DefaultAndReset) {
  rlb_ack_list_t l;
  EXPECT_EQ(l.kind, 0x0D);
  EXPECT_EQ(l.capacity, 32u);
  EXPECT_EQ(l.count, 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(l.values[i], 0);
  l.values[0] = 3;
  l.values[1] = 9;
  l.count = 2;
  l.reset();
  EXPECT_EQ(l.count, 0);
  // A reset clears only the count and leaves old values in place, so entries at or beyond count
  // must not be read as current.
  EXPECT_EQ(l.values[1], 9);
  rlb_ack_list_t big(256, rlb_ack_list_t::kAckKind);
  EXPECT_EQ(big.kind, 0x0A);
  EXPECT_EQ(big.values[255], 0);
}

TEST(RlbStats, SnapshotCopiesTheTwoCounters) {
  rlb_stats_t s(1, 2, 3, 4);
  EXPECT_EQ(s.link_id[3], 4u);
  EXPECT_EQ(s.option21[0], 0u);
  s.data_sent = 10;
  s.data_received = 7;
  s.resends = 3;
  s.snapshot();
  EXPECT_EQ(s.sent_at_snapshot, 10u);
  EXPECT_EQ(s.received_at_snapshot, 7u);
  // Taking a snapshot leaves resends and the running totals as they were.
  EXPECT_EQ(s.resends, 3u);
  EXPECT_EQ(s.data_sent, 10u);
}

class test_link : public rlb_t {
 public:
  explicit test_link(bool* deleted) : rlb_t(1, 0, nullptr, uuid_t{}, 1), deleted_(deleted) {}
  // The flag belongs to the test and must outlive the link, since the destructor writes to it.
  ~test_link() override { *deleted_ = true; }
  void on_connect_ex(int, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) override {}

 private:
  void link_break(async_socket_it*) override {}
  bool* deleted_;
};

TEST(RlbRelease, CountedReleaseDeletesAtZero) {
  bool deleted = false;
  rlb_t* link = new test_link(&deleted);
  // A new link starts with a count of zero, so its creator must take the first reference. The
  // release that returns 0 has already deleted the object, and the pointer must not be used after
  // it.
  EXPECT_EQ(link->add_ref(), 1);
  EXPECT_EQ(link->add_ref(), 2);
  EXPECT_EQ(link->release(), 1);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(link->release(), 0);
  EXPECT_TRUE(deleted);
}

// The container base: a destructor that does nothing and seven operations to implement.
class map_container : public svr_socket_container_t {
 public:
  int insert(uint32_t, async_socket_it*) override { return 0; }
  // The unusual value 5 shows that the call through the base pointer reached this override.
  int erase(uint32_t) override { return 5; }
  bool find(uint32_t, async_socket_it**) override { return false; }
  bool is_empty() override { return true; }
  void clear() override {}
  void add_holder() override {}
  void remove_holder() override {}
};

TEST(SvrSocketContainer, DeletesThroughBase) {
  svr_socket_container_t* c = new map_container;
  EXPECT_EQ(c->erase(1), 5);
  // Deleting through the base is defined only because its destructor is virtual.
  delete c;
}

}  // namespace
}  // namespace rlb_window_test_cases
}  // namespace tqn
