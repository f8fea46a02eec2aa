// The transcoder's output reference list: list modification and marking translation, checked
// against a plain decoder list that reads only the written commands (what a standard decoder
// of the output stream holds).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "codec/transcode/trc_reflist.h"
#include "codec/util/buffer_pool.h"

namespace trc_reflist_test_cases {

namespace {

using namespace ns_avc;

struct Pool {
  explicit Pool(int count) {
    alloc.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc->SetMaxBuffers(64);
    alloc->SetBatch(1);
    dpb = std::make_unique<hvqCDpbMgr>(alloc.get());
    EXPECT_EQ(dpb->Init({0, 0, 32, 32}, 32, 32, count), 0u);
  }
  std::unique_ptr<ns_util::hvqCAllocator> alloc;
  std::unique_ptr<hvqCDpbMgr> dpb;
};

class TrcReflist : public ::testing::Test {
 protected:
  static constexpr int kMaxFrameNum = 16;

  void Make(int in_refs, int out_refs) {
    in_pool_ = std::make_unique<Pool>(in_refs + 1);
    out_pool_ = std::make_unique<Pool>(out_refs + 1);
    mirror_pool_ = std::make_unique<Pool>(out_refs + 1);
    hvq::Result r = 1;
    in_.reset(hvqCDecReflist::Create(1, in_pool_->dpb.get(), 0, &r));
    ASSERT_EQ(r, 0u);
    ASSERT_EQ(in_->Init(in_refs), 0u);
    in_->SetSequence(kMaxFrameNum, 1);
    in_->set_numbering(1);
    out_.reset(hvqCTrcScReflist::Create(out_pool_->dpb.get(), &r));
    ASSERT_EQ(r, 0u);
    ASSERT_EQ(out_->InitPictures(out_refs), 0u);
    out_->SetSequence(kMaxFrameNum, 1);
    out_->input_list = in_.get();
    out_->core_max_long_term_idx = &core_max_;
    core_max_ = out_refs - 2;
    mirror_ = std::make_unique<hvqCDecReflist>(mirror_pool_->dpb.get(), 0);
    ASSERT_EQ(mirror_->Init(out_refs), 0u);
    mirror_->SetSequence(kMaxFrameNum, 1);
    out_fn_ = 0;
  }

  // One input picture and its output twin. Returns the output picture's list 0 (decode
  // counters) as a standard decoder of the written slice header builds it.
  std::vector<int> Step(bool idr, bool ref, int in_fn, const hvqDecRefPicMarking* in_marking = nullptr,
                        hvq::Result* translate = nullptr,
                        const hvqRefPicListModification* in_mod = nullptr) {
    hvqCYuvPicture* ip = nullptr;
    EXPECT_EQ(in_->BeginPicture(&ip), 0u);
    ip->frame_num = ip->pic_num = in_fn;
    ip->pic_kind = idr ? 2 : 0;
    if (!idr) {
      EXPECT_EQ(in_->InitList0(), 0u);
      EXPECT_EQ(in_->ModifyList0(in_mod, in_->list0_count()), 0u);
    }
    if (idr) out_fn_ = 0;
    hvqCYuvPicture* op = nullptr;
    EXPECT_EQ(out_->BeginPicture(&op), 0u);
    op->frame_num = op->pic_num = out_fn_;
    op->pic_kind = idr ? 2 : 0;
    op->decode_number = ip->decode_number;
    EXPECT_EQ(out_->StartList(core_max_), 0u);
    std::vector<int> list;
    hvqCYuvPicture* mp = nullptr;
    EXPECT_EQ(mirror_->BeginPicture(&mp), 0u);
    mp->frame_num = mp->pic_num = out_fn_;
    mp->pic_kind = idr ? 2 : 0;
    mp->decode_number = ip->decode_number;
    if (!idr) {
      EXPECT_EQ(out_->InitList0(), 0u);
      EXPECT_EQ(out_->BuildListModification(false), 0u);
      // The standard decoder's list from the written modification equals the transcoder's.
      EXPECT_EQ(mirror_->InitList0(), 0u);
      EXPECT_EQ(mirror_->ModifyList0(out_->out_modification, out_->list0_count()), 0u);
      for (int i = 0; i < out_->list0_count(); ++i) {
        list.push_back(mirror_->list0_entries()[i]->decode_number);
        EXPECT_EQ(out_->list0_entries()[i]->decode_number, list.back()) << i;
      }
    }
    hvqDecRefPicMarking plain;
    EXPECT_EQ(in_->MarkPicture(in_marking ? in_marking : &plain, ref ? 1 : 0), 0u);
    const hvq::Result tr = out_->TranslateMarking(in_marking ? in_marking : &plain, idr, in_fn, ref ? 1 : 0);
    if (translate) *translate = tr;
    if (hvq::Succeeded(tr)) {
      EXPECT_EQ(out_->MarkPicture(out_->out_marking, 1), 0u);
      EXPECT_EQ(mirror_->MarkPicture(out_->out_marking, 1), 0u);
      EXPECT_EQ(Held(out_.get()), Held(mirror_.get()));
      out_fn_ = (out_fn_ + 1) % kMaxFrameNum;
    } else {
      EXPECT_EQ(out_->AbandonPicture(), 0u);
      EXPECT_EQ(mirror_->AbandonPicture(), 0u);
    }
    EXPECT_EQ(in_->NextCurrent(), 0u);
    EXPECT_EQ(out_->NextCurrent(), 0u);
    EXPECT_EQ(mirror_->NextCurrent(), 0u);
    return list;
  }

  // (counter, long-term index or -1) of every reference a list holds.
  static std::set<std::pair<int, int>> Held(const hvqCDecReflist* l) {
    std::set<std::pair<int, int>> s;
    for (int i = 0; i < l->short_term_count(); ++i) s.insert({l->short_term(i)->decode_number, -1});
    for (int i = 0; i < l->long_term_count(); ++i) {
      s.insert({l->long_term(i)->decode_number, l->long_term(i)->long_term_frame_idx});
    }
    return s;
  }

  static hvqDecRefPicMarking Mmcos(std::vector<hvqDecRefPicMarking::Entry> e) {
    hvqDecRefPicMarking m;
    m.adaptive_ref_pic_marking_mode_flag = 1;
    for (size_t i = 0; i < e.size(); ++i) m.entries[i] = e[i];
    return m;
  }

  std::unique_ptr<Pool> in_pool_, out_pool_, mirror_pool_;
  std::unique_ptr<hvqCDecReflist> in_;
  std::unique_ptr<hvqCTrcScReflist> out_;
  std::unique_ptr<hvqCDecReflist> mirror_;
  int32_t core_max_ = 0;
  int out_fn_ = 0;
};

TEST_F(TrcReflist, NonReferencePicturesReferToTheIdrTwinAndTakeTheSpareIndex) {
  Make(1, 4);  // m = 2: the spare index is 2
  Step(true, true, 0);
  const int idr = 0;  // input counters start at 0
  for (int i = 0; i < 5; ++i) {
    const auto list = Step(false, false, 1);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], idr) << i;
    EXPECT_TRUE(out_->first_ref_match);
    // The picture just made is the one long-term picture, at the spare index.
    ASSERT_EQ(out_->long_term_count(), 1);
    EXPECT_EQ(out_->long_term(0)->long_term_frame_idx, 2);
    EXPECT_EQ(out_->long_term(0)->decode_number, idr + 1 + i);
    EXPECT_EQ(out_->short_term_count(), 1);
    EXPECT_TRUE(out_->in_use(2));
  }
}

TEST_F(TrcReflist, InputReferenceOrderIsFollowedWhenTheTwinIsNotFirst) {
  Make(3, 4);
  Step(true, true, 0);   // counter 0
  Step(false, true, 1);  // 1
  Step(false, true, 2);  // 2
  // The input puts frame 1 (counter 1) first; the output's own order starts with counter 2.
  hvqRefPicListModification mod;
  mod.ref_pic_list_modification_flag_l0 = 1;
  mod.entries[0] = {0, 1, 0};
  mod.entries[1] = {3, 0, 0};
  const auto list = Step(false, true, 3, nullptr, nullptr, &mod);
  EXPECT_EQ(list, (std::vector<int>{1, 2, 0}));
  const auto& e = out_->out_modification->entries;
  EXPECT_EQ(e[0].modification_of_pic_nums_idc, 0);
  EXPECT_EQ(e[0].abs_diff_pic_num_minus1, 1);
  EXPECT_EQ(e[1].modification_of_pic_nums_idc, 1);
  EXPECT_EQ(e[1].abs_diff_pic_num_minus1, 0);
  EXPECT_EQ(e[3].modification_of_pic_nums_idc, 3);
}

TEST_F(TrcReflist, Mmco1LeavesTheOutputShortTermPictures) {
  Make(3, 4);
  Step(true, true, 0);
  Step(false, true, 1);
  Step(false, true, 2);
  const int before = out_->short_term_count();
  // Frame 3 removes frame 1 (picNumX = 3 - 2) from the input's references.
  const auto m = Mmcos({{1, 1, 0, 0, 0}});
  Step(false, true, 3, &m);
  EXPECT_EQ(in_->short_term_count(), 3);
  EXPECT_EQ(out_->short_term_count(), before + 1);
  EXPECT_EQ(out_->out_marking->adaptive_ref_pic_marking_mode_flag, 0);
}

TEST_F(TrcReflist, Mmco3WithAnIndexBeyondTheOutputsTakesAFreeOrTheOldestIndex) {
  Make(6, 6);  // m = 4: indices 0..3 for translated long-term pictures
  const auto m4 = Mmcos({{4, 0, 0, 0, 8}});
  Step(true, true, 0);
  Step(false, true, 1, &m4);
  // Frame 2 turns frame 1 (picNumX = 2 - 1) into long-term index 5: written with index 0.
  const auto m3 = Mmcos({{3, 0, 0, 5, 0}});
  Step(false, true, 2, &m3);
  bool saw = false;
  for (const auto& e : out_->out_marking->entries) {
    if (e.memory_management_control_operation == 3) {
      EXPECT_EQ(e.long_term_frame_idx, 0);
      saw = true;
    }
  }
  EXPECT_TRUE(saw);
  EXPECT_TRUE(out_->in_use(0));
  // Fill indices 1..3, then ask for 5 again: the oldest long-term picture's index (0) is reused.
  for (int fn = 3; fn <= 5; ++fn) {
    const auto m = Mmcos({{3, 0, 0, 5, 0}});
    Step(false, true, fn, &m);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(out_->in_use(i)) << i;
  const auto m = Mmcos({{3, 0, 0, 5, 0}});
  Step(false, true, 6, &m);
  int idx = -1;
  for (const auto& e : out_->out_marking->entries) {
    if (e.memory_management_control_operation == 3) idx = e.long_term_frame_idx;
  }
  EXPECT_EQ(idx, 0);
}

TEST_F(TrcReflist, Mmco6AndMmco2FollowTheInputsLongTermPicture) {
  Make(4, 5);  // m = 3
  Step(true, true, 0);
  const auto m6 = Mmcos({{4, 0, 0, 0, 2}, {6, 0, 0, 1, 0}});
  Step(false, true, 1, &m6);  // counter 1: long-term index 1 in the input
  EXPECT_EQ(in_->long_term_count(), 1);
  ASSERT_EQ(out_->long_term_count(), 1);
  const int out_idx = out_->long_term(0)->long_term_frame_idx;
  EXPECT_EQ(out_idx, 1);
  EXPECT_EQ(out_->long_term(0)->decode_number, 1);
  Step(false, true, 2);
  // Drop the long-term picture in the input: the output drops its twin.
  const auto m2 = Mmcos({{2, 0, 1, 0, 0}});
  Step(false, true, 3, &m2);
  EXPECT_EQ(in_->long_term_count(), 0);
  EXPECT_EQ(out_->long_term_count(), 0);
  EXPECT_FALSE(out_->in_use(out_idx));
}

TEST_F(TrcReflist, AFullOutputBufferIsFreedByExplicitCommands) {
  Make(3, 3);  // m = 1: the spare index 1, index 0 for translated pictures
  Step(true, true, 0);
  Step(false, true, 1);
  Step(false, true, 2);
  // The output holds three references; a long-term request must first free one.
  const auto m6 = Mmcos({{4, 0, 0, 0, 1}, {6, 0, 0, 0, 0}});
  Step(false, true, 3, &m6);
  EXPECT_EQ(out_->short_term_count() + out_->long_term_count(), 3);
  EXPECT_EQ(out_->out_marking->entries[1].memory_management_control_operation, 1);
  // Input commands that only free input pictures leave the output full: the translation frees
  // the oldest short-term picture itself, so the mirror (a standard decoder) agrees.
  const auto m1 = Mmcos({{1, 1, 0, 0, 0}});
  Step(false, true, 4, &m1);
  EXPECT_EQ(out_->out_marking->entries[0].memory_management_control_operation, 1);
  // Non-reference pictures in a full buffer: the spare index is taken after freeing one.
  for (int i = 0; i < 3; ++i) Step(false, false, 5);
  EXPECT_EQ(out_->short_term_count() + out_->long_term_count(), 3);
}

TEST_F(TrcReflist, CanvasPicturesReferToTheNewestOutputPicture) {
  Make(3, 4);
  Step(true, true, 0);
  Step(false, true, 1);
  Step(false, true, 2);  // counter 2, the newest
  // A canvas P picture (no new input): the newest output picture first, stored at the spare
  // index.
  hvqCYuvPicture* op = nullptr;
  ASSERT_EQ(out_->BeginPicture(&op), 0u);
  op->frame_num = op->pic_num = out_fn_;
  op->decode_number = 2;
  ASSERT_EQ(out_->StartList(core_max_), 0u);
  ASSERT_EQ(out_->InitList0(), 0u);
  // Put an older picture first to see the canvas rule move the newest back.
  out_->Move(const_cast<PicList>(out_->list0_entries()), 2, 0);
  ASSERT_EQ(out_->BuildListModification(true), 0u);
  EXPECT_EQ(out_->list0_entries()[0]->decode_number, 2);
  EXPECT_FALSE(out_->first_ref_match);
  ASSERT_EQ(out_->TranslateCanvasP(), 0u);
  EXPECT_EQ(out_->out_marking->adaptive_ref_pic_marking_mode_flag, 1);
  ASSERT_EQ(out_->MarkPicture(out_->out_marking, 1), 0u);
  ASSERT_EQ(out_->long_term_count(), 1);
  EXPECT_EQ(out_->long_term(0)->long_term_frame_idx, 2);
  // An output IDR made from a long-term input IDR is long-term at index 0 as well.
  hvqDecRefPicMarking long_idr;
  long_idr.long_term_reference_flag = 1;
  ASSERT_EQ(out_->TranslateIdrMarking(&long_idr), 0u);
  EXPECT_EQ(out_->out_marking->long_term_reference_flag, 1);
  hvqDecRefPicMarking with6;
  with6.entries[0] = {6, 0, 0, 0, 0};
  ASSERT_EQ(out_->TranslateIdrMarking(&with6), 0u);
  EXPECT_EQ(out_->out_marking->long_term_reference_flag, 1);
  // A canvas IDR: no long-term picture, the buffer starts again.
  ASSERT_EQ(out_->NextCurrent(), 0u);
  ASSERT_EQ(out_->BeginPicture(&op), 0u);
  op->pic_kind = 2;
  ASSERT_EQ(out_->TranslateCanvasIdr(), 0u);
  ASSERT_EQ(out_->MarkPicture(out_->out_marking, 1), 0u);
  EXPECT_EQ(out_->long_term_count(), 0);
  EXPECT_EQ(out_->short_term_count(), 1);
  EXPECT_FALSE(out_->in_use(2));
}

TEST_F(TrcReflist, UntranslatableMarkingAndLifecycle) {
  Make(3, 3);
  // Long-term requests need m + 1 >= 2; with m = 0 they are refused, while a non-reference
  // picture still takes the spare index 0.
  core_max_ = 0;
  Step(true, true, 0);
  hvq::Result r = 1;
  Step(false, false, 1, nullptr, &r);
  EXPECT_EQ(r, 0u);
  ASSERT_EQ(out_->long_term_count(), 1);
  EXPECT_EQ(out_->long_term(0)->long_term_frame_idx, 0);
  core_max_ = -1;
  Step(false, false, 1, nullptr, &r);  // no index at all
  EXPECT_EQ(hvq::KindOf(r), 0xFFF3u);
  // An input that raises its maximum again (op 4 with plus1 1 while m is 0) is measured against
  // the output's ceiling (reference frames - 2 = 1): m is 1 again and op 6 translates.
  core_max_ = 0;
  const auto m6 = Mmcos({{4, 0, 0, 0, 1}, {6, 0, 0, 0, 0}});
  r = 1;
  Step(false, true, 1, &m6, &r);
  EXPECT_EQ(r, 0u);
  // Side records carry one status word per canvas macroblock.
  hvqTrcPictureSide* side = out_->SideOf(out_->current_picture());
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->mb_count, 4);
  side->status_map()[3] = 0x11;
  ASSERT_EQ(out_->FreePictures(), 0u);
  EXPECT_EQ(hvq::KindOf(out_->StartList(1)), 0xFFF6u);
  EXPECT_EQ(out_->SideOf(out_->current_picture()), nullptr);
}

TEST_F(TrcReflist, InitPicturesRefusesALockedFirstPicture) {
  Pool pool(4);
  hvq::Result r = 1;
  std::unique_ptr<hvqCTrcScReflist> list(hvqCTrcScReflist::Create(pool.dpb.get(), &r));
  ASSERT_EQ(r, 0u);
  hvqPictureRecord rec{};
  hvq::Result st = 0;
  hvqCYuvPicture locked(rec, &st);
  hvqCYuvPicture** pics = pool.dpb->GetPictures(nullptr);
  hvqCYuvPicture* keep = pics[0];
  pics[0] = &locked;
  EXPECT_EQ(hvq::KindOf(list->InitPictures(3)), locked.IsLocked() ? 0xFFF4u : 0xFFBFu);
  pics[0] = keep;
  EXPECT_EQ(list->InitPictures(3), 0u);
}

}  // namespace
}  // namespace trc_reflist_test_cases
