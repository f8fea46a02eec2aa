/*
 * Takes the reference list manager through whole picture cycles and checks after each marking
 * which pictures it holds. A cycle is fixed in order: begin a picture, give it its frame number,
 * fill any gap before it, mark it, then move on to the next current one. The list manager borrows
 * its pictures from a picture store, which in turn draws buffers from an allocator, and the
 * fixture rebuilds all three for each configuration. Scripted cases cover sliding, marking
 * operations, list reordering and the screen content variant. A seeded random run then checks that
 * no picture or buffer is lost.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "codec/avc/reflist.h"
#include "codec/util/buffer_pool.h"

namespace reflist_test_cases {

namespace {

using namespace ns_avc;

class Reflist : public ::testing::Test {
 protected:
  // Builds from the bottom up: allocator, picture store, then the list. The store must be
  // initialised before the list's Init, which fails with kind 10 when it finds no pool pictures. A
  // usage_flags value of 1 selects the screen content variant.
  void Make(int refs, int usage_flags = 0, int max_frame_num = 16, int gaps = 1) {
    alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(64);
    alloc_->SetBatch(1);
    dpb_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
    // One picture more than the reference count, so that a full set of references still leaves one
    // to decode into. With refs 1 the pool has 2 pictures.
    ASSERT_EQ(dpb_->Init({0, 0, 32, 32}, 32, 32, refs + 1), 0u);
    hvq::Result r = 1;
    list_.reset(hvqCDecReflist::Create(usage_flags, dpb_.get(), 0, &r));
    ASSERT_EQ(r, 0u);
    ASSERT_EQ(list_->Init(refs), 0u);
    list_->SetSequence(max_frame_num, gaps);
    list_->set_numbering(1);
  }

  // One picture: begin, fill gaps, mark, move on. Returns the picture.
  hvqCYuvPicture* Picture(int frame_num, bool idr, bool ref, const hvqDecRefPicMarking* m = nullptr,
                          uint8_t layer = 0, hvq::Result* result = nullptr) {
    hvqCYuvPicture* p = nullptr;
    EXPECT_EQ(list_->BeginPicture(&p), 0u);
    // The numbers must stand before the gap is filled and the picture marked, since both work from
    // the current frame number.
    p->frame_num = p->pic_num = frame_num;
    p->pic_kind = idr ? 2 : 0;
    p->layer_tag = layer;
    // An IDR picture starts the numbering afresh, so there is no gap before it to fill.
    if (!idr) {
      EXPECT_EQ(list_->FillFrameNumGap(1), 0u);
    }
    hvqDecRefPicMarking plain;
    const hvq::Result r = list_->MarkPicture(m ? m : &plain, ref);
    // A caller that passes result expects the marking may be refused and judges the code itself.
    // For the others a failure is a test failure.
    if (result) {
      *result = r;
    } else {
      EXPECT_EQ(r, 0u);
    }
    // Checked before NextCurrent, so the state straight after marking is covered, a refused
    // marking included.
    CheckPermutation();
    EXPECT_EQ(list_->NextCurrent(), 0u);
    return p;
  }

  // Frame numbers of the short-term references in list order, newest first.
  std::vector<int> ShortFrameNums() const {
    std::vector<int> v;
    for (int i = 0; i < list_->short_term_count(); ++i) v.push_back(list_->short_term(i)->frame_num);
    return v;
  }

  // Every pool picture stands in exactly one of the two arrays.
  void CheckPermutation() {
    // A multiset, because a plain set would hide a picture that stands in both arrays or twice in
    // one. The total must equal the pool size and each pool picture must be found once, so neither
    // a loss nor a duplicate can pass.
    std::multiset<const hvqCYuvPicture*> seen;
    for (int i = 0; i < list_->capacity; ++i) {
      if (list_->short_term(i)) seen.insert(list_->short_term(i));
      if (list_->long_term(i)) seen.insert(list_->long_term(i));
    }
    int count = 0;
    hvqCYuvPicture** pics = dpb_->GetPictures(&count);
    ASSERT_EQ(static_cast<int>(seen.size()), count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen.count(pics[i]), 1u);
    // Free pictures fill the short-term array behind the references, and its tail gives up one
    // slot for each long-term picture. With capacity 5, one short-term and no long-term picture,
    // slots 2, 3 and 4 must be filled. The slot at short_term_count() itself is not checked here.
    for (int i = list_->short_term_count() + 1; i < list_->capacity - list_->long_term_count(); ++i) {
      ASSERT_NE(list_->short_term(i), nullptr);
    }
  }

  // Declared in order of dependence: members are destroyed in reverse, so the list goes before the
  // store it points to, and the store before its allocator.
  std::unique_ptr<ns_util::hvqCAllocator> alloc_;
  std::unique_ptr<hvqCDpbMgr> dpb_;
  std::unique_ptr<hvqCDecReflist> list_;
};

// Builds a marking command from rows of an operation number and its operands. Operation 3 takes
// two operands (picture number difference, then long-term index), 5 takes none and the others take
// one. Rows are read without a length check, so each must carry its operands. No rows leaves the
// adaptive flag at 0, which means plain sliding window marking.
hvqDecRefPicMarking Mmco(std::vector<std::vector<int>> ops, int long_term_flag = 0) {
  hvqDecRefPicMarking m;
  m.long_term_reference_flag = long_term_flag;
  m.adaptive_ref_pic_marking_mode_flag = ops.empty() ? 0 : 1;
  for (size_t i = 0; i < ops.size(); ++i) {
    auto& e = m.entries[i];
    e.memory_management_control_operation = ops[i][0];
    const int op = ops[i][0];
    if (op == 1 || op == 3) e.difference_of_pic_nums_minus1 = ops[i][1];
    if (op == 2) e.long_term_pic_num = ops[i][1];
    if (op == 3) e.long_term_frame_idx = ops[i][2];
    if (op == 6) e.long_term_frame_idx = ops[i][1];
    if (op == 4) e.max_long_term_frame_idx_plus1 = ops[i][1];
  }
  return m;
}

// The pool has two pictures. Marking frame 1 slides frame 0 out, so frame 2 is decoded into the
// picture that frame 0 used. The returned pointers serve here to tell pictures apart, as a
// picture's contents change when it is reused.
TEST_F(Reflist, OneReferenceFrameAlternates) {
  Make(1);
  hvqCYuvPicture* a = Picture(0, true, true);
  hvqCYuvPicture* b = Picture(1, false, true);
  hvqCYuvPicture* c = Picture(2, false, true);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(ShortFrameNums(), std::vector<int>{2});
  hvqCYuvPicture* last = nullptr;
  EXPECT_EQ(list_->GetLastRef(&last), 0u);
  EXPECT_EQ(last, c);
}

TEST_F(Reflist, IdrLongTermBecomesTheOnlyReference) {
  Make(2);
  hvqDecRefPicMarking lt = Mmco({}, 1);
  // The long-term flag on an IDR picture stores it as long-term index 0 instead of as a short-term
  // reference.
  Picture(0, true, true, &lt);
  EXPECT_EQ(list_->long_term_count(), 1);
  EXPECT_EQ(list_->short_term_count(), 0);
  hvqCYuvPicture* p = nullptr;
  ASSERT_EQ(list_->BeginPicture(&p), 0u);
  p->frame_num = p->pic_num = 1;
  ASSERT_EQ(list_->InitList0(), 0u);
  ASSERT_EQ(list_->ModifyList0(nullptr, 1), 0u);
  ASSERT_EQ(list_->list0_count(), 1);
  EXPECT_TRUE(list_->list0_entries()[0]->is_long_term);
  EXPECT_EQ(list_->list0_entries()[0]->long_term_pic_num, 0);
  // Two active references but only one exists: refused.
  ASSERT_EQ(list_->InitList0(), 0u);
  EXPECT_EQ(hvq::MagnitudeOf(list_->ModifyList0(nullptr, 2)), kKindList0Short);
}

TEST_F(Reflist, FrameNumGapMakesTheLastFourFrames) {
  Make(4);
  Picture(0, true, true);
  Picture(1, false, true);
  Picture(2, false, true);
  Picture(3, false, true);
  hvqCYuvPicture* p = nullptr;
  ASSERT_EQ(list_->BeginPicture(&p), 0u);
  p->frame_num = p->pic_num = 9;
  ASSERT_EQ(list_->FillFrameNumGap(0), 0u);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{8, 7, 6, 5}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list_->short_term(i)->ref_state, kRefGapFrame);
  EXPECT_EQ(list_->prev_ref_frame_num, 8);
  CheckPermutation();
}

TEST_F(Reflist, ScreenContentGapStopsWhenFull) {
  Make(2, 1);
  Picture(0, true, true);
  Picture(1, false, true);
  hvqCYuvPicture* p = nullptr;
  ASSERT_EQ(list_->BeginPicture(&p), 0u);
  p->frame_num = p->pic_num = 5;
  // Frames 2, 3 and 4 are missing, but both reference places are taken. The screen content variant
  // keeps the real pictures where the plain one would replace them.
  ASSERT_EQ(list_->FillFrameNumGap(1), 0u);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{1, 0}));  // nothing evicted, nothing made
}

TEST_F(Reflist, ReorderingAcrossTheWrap) {
  Make(2, 0, 16);
  Picture(0, true, true);
  for (int f = 1; f <= 15; ++f) Picture(f, false, true);
  hvqCYuvPicture* p = nullptr;
  ASSERT_EQ(list_->BeginPicture(&p), 0u);
  p->frame_num = p->pic_num = 0;
  ASSERT_EQ(list_->FillFrameNumGap(1), 0u);
  ASSERT_EQ(list_->InitList0(), 0u);
  // Stored frame numbers above the current one are from before the wrap and count as negative: 15
  // - 16 = -1 and 14 - 16 = -2.
  EXPECT_EQ(list_->list0_entries()[0]->pic_num, -1);  // frame 15
  EXPECT_EQ(list_->list0_entries()[1]->pic_num, -2);  // frame 14
  hvqRefPicListModification mod;
  mod.ref_pic_list_modification_flag_l0 = 1;
  mod.entries[0] = {0, 1, 0};  // pic num 0 - 2 = -2: frame 14 first
  mod.entries[1] = {3, 0, 0};
  ASSERT_EQ(list_->ModifyList0(&mod, 2), 0u);
  EXPECT_EQ(list_->list0_entries()[0]->frame_num, 14);
  EXPECT_EQ(list_->list0_entries()[1]->frame_num, 15);
  // The closing entry (operation 3) is not counted.
  EXPECT_EQ(list_->modification_count, 1);
  mod.entries[0] = {0, 0, 0};  // -1: frame 15
  // ModifyList0 reorders the list in place, so each attempt starts from a freshly initialised one.
  ASSERT_EQ(list_->InitList0(), 0u);
  ASSERT_EQ(list_->ModifyList0(&mod, 2), 0u);
  EXPECT_EQ(list_->list0_entries()[0]->frame_num, 15);
  // The coded difference is one less than the real one: 0 - 6 = -6, while the list holds only -1
  // and -2.
  mod.entries[0] = {0, 5, 0};  // a picture that is not there
  ASSERT_EQ(list_->InitList0(), 0u);
  EXPECT_EQ(hvq::MagnitudeOf(list_->ModifyList0(&mod, 2)), kKindNoTarget);
}

TEST_F(Reflist, MmcoOneFourFiveAndLongTerm) {
  Make(4);
  Picture(0, true, true);
  Picture(1, false, true);
  Picture(2, false, true);
  // MMCO 1 naming an absent picture: nothing; then removing frame 1 (pic num 3 - 2).
  hvqDecRefPicMarking absent = Mmco({{1, 7}});
  // Operand 7 at frame 3 names picture number 3 - 8 = -5, which is not held; the marking still
  // succeeds and nothing is removed.
  Picture(3, false, true, &absent);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{3, 2, 1, 0}));
  hvqDecRefPicMarking remove = Mmco({{1, 2}});
  // At frame 4 the operand 2 means 4 - (2 + 1) = 1, so frame 1 leaves from the middle of the list.
  Picture(4, false, true, &remove);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{4, 3, 2, 0}));
  // MMCO 4 then 3: frame 3 becomes long-term index 0; MMCO 6: the current one index 1.
  hvqDecRefPicMarking lt = Mmco({{4, 2}, {3, 1, 0}, {6, 1}});
  // Operand 1 of operation 3 gives 5 - (1 + 1) = 3. Operation 4 comes first because its value 2
  // allows the indices 0 and 1 that the next two operations use.
  Picture(5, false, true, &lt);
  EXPECT_EQ(list_->long_term_count(), 2);
  EXPECT_EQ(list_->long_term(0)->frame_num, 3);
  EXPECT_EQ(list_->long_term(1)->frame_num, 5);
  // Frames 4, 2, 0, 3 and 5 would be five pictures where four may be held, so the oldest
  // short-term one, frame 0, has gone.
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{4, 2}));
  // MMCO 3 beyond the maximum index: refused.
  hvqDecRefPicMarking beyond = Mmco({{3, 0, 5}});
  hvq::Result r = 0;
  // The highest index allowed is still 1 from the earlier operation 4, so index 5 is out of range.
  Picture(6, false, true, &beyond, 0, &r);
  EXPECT_EQ(hvq::MagnitudeOf(r), kKindLongTermIdx);
  // MMCO 4 with max_long_term_frame_idx_plus1 0 removes every long-term picture.
  hvqDecRefPicMarking none = Mmco({{4, 0}});
  Picture(7, false, true, &none);
  EXPECT_EQ(list_->long_term_count(), 0);
  // MMCO 5: everything goes, the current picture becomes frame 0.
  hvqDecRefPicMarking five = Mmco({{5}});
  hvqCYuvPicture* p = Picture(8, false, true, &five);
  EXPECT_EQ(p->frame_num, 0);
  EXPECT_EQ(ShortFrameNums(), std::vector<int>{0});
  // The next picture's gap is measured from here, so it must restart at 0 together with the frame
  // number.
  EXPECT_EQ(list_->prev_ref_frame_num, 0);
}

TEST_F(Reflist, ScreenContentVictimRuleAndLog) {
  Make(3, 1);
  Picture(0, true, true, nullptr, 0);
  Picture(1, false, true, nullptr, 1);
  Picture(2, false, true, nullptr, 0);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{2, 1, 0}));
  // Full store, adaptive marking without a removal: the victim is the last picture whose
  // layer tag is the current one's (tag 1: frame 1), logged as an operation 1.
  hvqDecRefPicMarking m = Mmco({{4, 0}});
  // Operation 4 with 0 has no long-term picture to remove, so it frees no place and a victim must
  // be chosen.
  Picture(3, false, true, &m, 1);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{3, 2, 0}));
  const hvqDecRefPicMarking* log = list_->GetMarkingLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->adaptive_ref_pic_marking_mode_flag, 1);
  EXPECT_EQ(log->entries[0].memory_management_control_operation, 4);
  EXPECT_EQ(log->entries[1].memory_management_control_operation, 1);
  EXPECT_EQ(log->entries[1].difference_of_pic_nums_minus1, 3 - 1 - 1);
  EXPECT_EQ(log->entries[2].memory_management_control_operation, 0);
  // No picture with the current tag (4): the most frequent tag (0, frames 2 and 0) loses its
  // last picture, frame 0.
  Picture(4, false, true, &m, 4);
  EXPECT_EQ(ShortFrameNums(), (std::vector<int>{4, 3, 2}));
  // The downcast holds only because this list was made with usage_flags 1.
  auto* sc = static_cast<hvqCScDecReflist*>(list_.get());
  EXPECT_NE(list_->current_picture()->sc_info, nullptr);
  // The new current picture has no tag (255); tags 4, 1 and 0 once each: the later tag wins.
  EXPECT_EQ(sc->ChooseVictim(), 0);
}

TEST_F(Reflist, NotReadyAndBusyPicture) {
  alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
  dpb_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
  hvqCDecReflist list(dpb_.get(), 0);
  hvqCYuvPicture* p = nullptr;
  // The store has not been initialised, so the calls on this list report kind 10 instead of
  // working on an empty pool.
  EXPECT_EQ(hvq::MagnitudeOf(list.BeginPicture(&p)), 10u);
  EXPECT_EQ(hvq::MagnitudeOf(list.InitList0()), 10u);
  EXPECT_EQ(hvq::MagnitudeOf(list.MarkPicture(nullptr, 1)), 10u);
  EXPECT_EQ(hvq::MagnitudeOf(list.Init(1)), 10u);  // no pool pictures
  Make(2);
  ASSERT_EQ(list_->BeginPicture(&p), 0u);
  // A second begin while a picture is still open is refused with kind 11. Abandoning the open
  // picture then takes its buffer away.
  EXPECT_EQ(hvq::MagnitudeOf(list_->BeginPicture(&p)), 11u);
  EXPECT_EQ(list_->AbandonPicture(), 0u);
  EXPECT_EQ(p->buffer(), nullptr);
}

TEST_F(Reflist, RandomStreamsKeepThePoolWhole) {
  // The fixed seed makes a failing round repeatable, as long as the order of the draws stays the
  // same.
  std::mt19937 rng(12345);
  for (int round = 0; round < 30; ++round) {
    const int refs = 1 + static_cast<int>(rng() % 5);
    Make(refs, round % 2, 16, 1);
    int frame = 0;
    Picture(0, true, true);
    for (int i = 0; i < 60; ++i) {
      // About one picture in six skips ahead by 2 to 5, which leaves a gap of 1 to 4 frames to
      // fill.
      const int step = (rng() % 6 == 0) ? 2 + static_cast<int>(rng() % 4) : 1;
      frame = (frame + step) % 16;
      const bool ref = rng() % 4 != 0;
      std::vector<std::vector<int>> ops;
      // Kinds 1 to 4 send marking operations, some naming absent pictures. The other four values
      // leave ops empty, so about half the pictures use the sliding window.
      const int kind = static_cast<int>(rng() % 8);
      if (kind == 1) ops = {{1, static_cast<int>(rng() % 4)}};
      if (kind == 2) ops = {{4, static_cast<int>(rng() % 3)}, {6, 0}};
      if (kind == 3) ops = {{2, static_cast<int>(rng() % 2)}};
      if (kind == 4) ops = {{4, 2}, {3, static_cast<int>(rng() % 3), 1}};
      hvqDecRefPicMarking m = Mmco(ops);
      hvq::Result r = 0;
      hvqCYuvPicture* p = nullptr;
      if (rng() % 20 == 0) {
        Picture(0, true, true);
        frame = 0;
        continue;
      }
      // The cycle is written out here because Picture() treats a failed gap fill as a test
      // failure, while a random stream may fail and must be recoverable.
      ASSERT_EQ(list_->BeginPicture(&p), 0u);
      p->frame_num = p->pic_num = frame;
      r = list_->FillFrameNumGap(1);
      if (hvq::Succeeded(r)) r = list_->MarkPicture(&m, ref);
      CheckPermutation();
      if (hvq::Failed(r)) {
        // A damaged picture: dropped, the lists stay usable.
        list_->AbandonPicture();
        list_->NextCurrent();
        continue;
      }
      ASSERT_EQ(list_->NextCurrent(), 0u);
      // At most refs pictures are held out of refs + 1, so one remains for the next current
      // picture.
      ASSERT_LE(list_->short_term_count() + list_->long_term_count(), refs);
    }
    // The list and then the store are taken down while the allocator lives on, so that its counts
    // can be read afterwards.
    list_->Release();
    list_.reset();
    dpb_.reset();
    // Every buffer went back to the pool.
    EXPECT_EQ(alloc_->native_pool()->free_count(), alloc_->native_pool()->total_count());
  }
}

}  // namespace
}  // namespace reflist_test_cases
