// The encoder's reference and source lists replayed against the decoder's: every frame's slice
// header is written by the encoder's writers, read back by codec I's parser and applied to codec
// I's decoder reference lists, whose short-term and long-term sets must then equal the
// encoder's model; the source lists must hold the sources of exactly the reference pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/nal.h"
#include "codec/avc/reflist.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/encoder/enc_srclist.h"
#include "codec/encoder/sc_enc_reflist.h"
#include "codec/util/buffer_pool.h"

namespace enc_reflist_test_cases {

namespace {

using namespace ns_avc;

// One NAL unit's payload written by the encoder's writers and handed to codec I's parser.
struct Rbsp {
  // buf is declared before bs because bs is created over its storage. The destructor deletes the
  // raw pointer, so an Rbsp must not be copied.
  std::vector<uint8_t> buf = std::vector<uint8_t>(8192);
  hvqCEncBitstream* bs = hvqCEncBitstream::Create(buf.data(), 8192, nullptr);
  ~Rbsp() { delete bs; }
  // Call after a writer has filled bs. The 1 bit is the H.264 stop bit and Flush completes the
  // last byte; without them the byte count taken from cur - begin would miss pending bits. The NAL
  // header is not in the buffer but is handed over as a structure.
  hvq::Result Add(hvqCNalManager& m, int ref_idc, int type) {
    bs->WriteBit(1);
    bs->Flush();
    hvqCDecBitstream in;
    in.Init(buf.data(), static_cast<int>(bs->cur - bs->begin));
    hvqCNalUnitHeader h;
    h.nal_ref_idc = ref_idc;
    h.nal_unit_type = type;
    return m.AddNal(&in, h, 0);
  }
};

// For a refused frame result holds the error, and the other fields are at most partly filled, so
// check result before reading them.
struct FrameResult {
  hvq::Result result = 0;
  int frame_type = 0;
  int temporal_id = 0;
  int marking_kind = 0;
  uint16_t reference_id = 0;
  uint8_t reference_tid = 0;
  std::vector<uint16_t> selected;  // frame ids of the selected references, in list-0 order
  hvqRefPicListModification modification;
  hvqDecRefPicMarking marking;
};

// Keeps three models of one stream: the encoder's reference lists, the source lists and the
// decoder's lists. The decoder learns of the encoder's choices through written and parsed headers,
// so an error in a decision, in its writing or in its parsing shows up as lists that differ.
class Replay {
 public:
  explicit Replay(int refs, uint16_t first_frame_id = 0, int screen = 0)
      : frame_id_(first_frame_id), screen_(screen) {
    config_ = {};
    config_.num_ref_frames = refs;
    config_.temporal_layers = 1;
    // The count is stored minus one, so -1 stands for no long-term index at all, matching the
    // long-term mode left off here.
    config_.ltr_count_minus1 = -1;
    alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(4096);
    alloc_->SetBatch(1);
    enc_pool_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
    dec_pool_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
    // One picture per reference plus the one being coded.
    EXPECT_EQ(enc_pool_->Init({0, 0, 32, 32}, 32, 32, refs + 1), 0u);
    EXPECT_EQ(dec_pool_->Init({0, 0, 32, 32}, 32, 32, refs + 1), 0u);
    hvq::Result r = 1;
    enc_.reset(hvqCEncReflist::Create(kEncMaxFrameNum, enc_pool_.get(), nullptr, screen, &r));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(enc_->AllocPictures(refs), 0u);
    src_pool_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
    EXPECT_EQ(src_pool_->Init({0, 0, 32, 32}, 32, 32, refs + 2), 0u);
    src_.reset(hvqCEncSrclist::Create(kEncMaxFrameNum, src_pool_.get(), 0, screen, 0, &r));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(src_->AllocSourcePictures(refs), 0u);
    dec_.reset(hvqCDecReflist::Create(screen, dec_pool_.get(), 0, &r));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(dec_->Init(refs), 0u);
    // Both sides need the same MaxFrameNum, since picture numbers wrap by it when commands and
    // list modifications are resolved.
    dec_->SetSequence(kEncMaxFrameNum, 0);
  }

  hvqEncLayerConfig& config() { return config_; }
  void set_multi(int on) { multi_ = on; }
  void set_hint(hvqEncRefHint* hint) { hint_ = hint; }
  hvqCEncReflist& enc() { return *enc_; }

  // One frame in the core's order; the decoder follows when the frame was encoded.
  FrameResult Frame(int type, int tid, bool is_ref = true) {
    // Runs one picture through encoder, source lists and decoder. type and tid are requests: the
    // encoder may change both, so callers must read the outcome from the result. A refused frame
    // advances neither frame id, frame_num nor the picture count, so the next call uses the same
    // numbers again.
    FrameResult out;
    hvqCEncReflist& e = *enc_;
    hvqCYuvPicture* p = e.current_picture();
    out.result = e.AcquireCurrent();
    // Nothing but the current picture has been asked for yet, so there is no source picture to
    // give back here.
    if (hvq::Failed(out.result)) return out;
    EXPECT_EQ(src_->AcquireSourcePicture(&source_), 0u);
    p->frame_id = frame_id_;
    p->temporal_id = static_cast<uint8_t>(tid);
    p->frame_type = static_cast<uint8_t>(type);
    p->frame_num = type == 2 ? 0 : next_frame_num_;
    p->poc = 2 * count_;
    // Both pictures must be given back, or refused frames would use up the pools: a reference pool
    // has just one picture more than the references. The decoder has not seen the frame at this
    // point and needs no undoing.
    auto fail = [&](hvq::Result r) {
      out.result = r;
      // The core releases the current picture of a failed frame.
      p->ref_state = kRefFree;
      p->ReleaseBuffer();
      source_->ref_state = kRefFree;
      source_->ReleaseBuffer();
      return out;
    };
    if (screen_) e.SetMultiReference(multi_);
    e.SetHint(hint_);
    hvq::Result r = e.BeginFrame(&config_, &config_, &config_, &config_.key_due_mark);
    if (hvq::Failed(r)) return fail(r);
    // Types other than 2 and 4 take the P path, type 3 among them. The marking kind has to be
    // settled before AdjustFrameType, which has the last word on the picture's type.
    r = type == 2 ? e.IdrMarkingKind() : type == 4 ? e.SkipMarkingKind() : e.ChooseMarkingP();
    if (hvq::Failed(r)) return fail(r);
    r = e.AdjustFrameType(is_ref);
    if (hvq::Failed(r)) return fail(r);
    // A P picture may just have been turned into an IDR, whose frame_num must be 0 in H.264; the
    // number stamped earlier came from the running count.
    if (p->frame_type == 2) p->frame_num = 0;
    // Copied after the adjustment, so that the source picture carries the final type, temporal id
    // and frame_num and not the requested ones.
    source_->frame_id = p->frame_id;
    source_->frame_num = p->frame_num;
    source_->temporal_id = p->temporal_id;
    source_->frame_type = p->frame_type;
    source_->marking_kind = p->marking_kind;
    src_->SetFrameSettings(&config_, &config_, config_.key_due_mark,
                           static_cast<uint8_t>(config_.temporal_layers));    const bool inter = p->frame_type == 0 || p->frame_type == 4;
    int active = 0;
    // Each step runs if the one before it succeeded, and the first error is reported once at the
    // end. The order matters: the source lists can follow a selection once the encoder has made
    // it.
    if (inter) {
      r = e.BuildList0();
      if (hvq::Succeeded(r)) r = e.SelectReferences();
      if (hvq::Succeeded(r)) r = src_->BuildSourceList0();
      if (hvq::Succeeded(r)) r = e.BuildModification(&out.modification);
      int32_t frame_nums[16] = {};
      // The source lists receive the encoder's selection as frame_num values in list order, not as
      // pointers, because they hold pictures of their own.
      for (int i = 0; i < e.selection_count(); ++i) frame_nums[i] = e.list0(i)->frame_num;
      if (hvq::Succeeded(r)) r = src_->TakeSelection(e.selection_count(), frame_nums);
      if (hvq::Succeeded(r)) r = e.ReferenceFrameId(&out.reference_id);
      if (hvq::Failed(r)) return fail(r);
      out.reference_tid = e.list0(0)->temporal_id;
      out.reference_id = e.list0(0)->frame_id;
      for (int i = 0; i < e.selection_count(); ++i) out.selected.push_back(e.list0(i)->frame_id);
      // The header announces the whole of list 0, which is not the same count as the selection;
      // the decoder checks below compare the selected entries at its front.
      active = e.list0_size();
    }
    r = e.PrepareMarking(&out.marking);
    if (hvq::Failed(r)) return fail(r);
    out.frame_type = p->frame_type;
    out.temporal_id = p->temporal_id;
    out.marking_kind = p->marking_kind;
    const int frame_num = p->frame_num;  // the next free picture may be this one, cleared
    if (inter) {
      // The source list 0 starts with the sources of the selected references.
      for (int i = 0; i < e.selection_count(); ++i) {
        EXPECT_EQ(src_->list0(i)->frame_id, e.list0(i)->frame_id) << i;
      }
    }
    hvqSrcMarkingOp ops[16];
    // H.264 commands name a short-term picture by its distance from the current one, so turning
    // them into operations on particular pictures takes the current frame_num and the wrap value.
    const int n_ops = OperationsFromMarking(out.marking, frame_num, kEncMaxFrameNum, ops, 16);
    src_->SetOperations(ops, n_ops);
    uint8_t flags[16];
    for (int i = 0; i < 16; ++i) flags[i] = static_cast<uint8_t>(e.long_term_flag(i));
    uint8_t keep[5];
    // Spreads the flag bits into one byte per temporal id: flags 5 would give {1, 0, 1, 0, 0}. The
    // array is passed on for screen content alone; otherwise the source lists get null.
    for (int t = 0; t < 5; ++t) keep[t] = (e.GetLayerFlags() >> t) & 1;
    // The source lists are marked before the encoder's own, while index, flags and drop number can
    // still be read as they stood when the frame was decided.
    EXPECT_EQ(src_->MarkSourcePicture(is_ref, e.current_long_term_index(), flags,
                                      e.GetDropFrameNum(), screen_ ? keep : nullptr),
              0u);
    // After these two calls p may stand for another picture, which is why everything needed below
    // was copied into out and frame_num beforehand.
    EXPECT_EQ(e.Mark(is_ref), 0u);
    EXPECT_EQ(e.NextFreePicture(), 0u);
    EXPECT_EQ(src_->NextSourcePicture(), 0u);

    // The slice header as the encoder writes it (after its SPS and PPS), read back by codec
    // I's parser: the decoder applies what the parser found.
    hvqCNalManager m;
    hvqCSpsWriter sps;
    sps.profile_idc = 100;
    sps.level_idc = 40;
    sps.seq_parameter_set_id = 0;
    sps.max_num_ref_frames = config_.num_ref_frames;
    // Two by two macroblocks, 32x32 samples, the size the pools were set up with.
    sps.pic_width_in_mbs_minus1 = 1;
    sps.pic_height_in_map_units_minus1 = 1;
    sps.log2_max_frame_num_minus4 = 12;  // MaxFrameNum 65536
    sps.log2_max_pic_order_cnt_lsb_minus4 = 12;
    {
      // The parser m is new for each frame, so it must see an SPS and then a PPS before the slice.
      // Each NAL unit gets an Rbsp of its own because Add ends the payload.
      Rbsp nal;
      EXPECT_EQ(sps.Write(nal.bs), 0u);
      EXPECT_EQ(nal.Add(m, 3, 7), 0u);
    }
    hvqCPpsWriter pps;
    pps.sps = &sps;
    pps.pic_parameter_set_id = 0;
    pps.seq_parameter_set_id = 0;
    {
      Rbsp nal;
      EXPECT_EQ(pps.Write(nal.bs), 0u);
      EXPECT_EQ(nal.Add(m, 3, 8), 0u);
    }
    hvqCSliceHdrWriter w;
    w.sps = &sps;
    w.pps = &pps;
    const bool idr = out.frame_type == 2;
    w.nal_unit_type = idr ? 5 : 1;
    w.nal_ref_idc = is_ref ? 2 : 0;
    w.slice_type = inter ? 0 : 2;
    w.pic_parameter_set_id = 0;
    w.frame_num = frame_num;
    w.idr_pic_id = count_ & 0xffff;
    // The SPS above gives the order count 16 low bits, hence the mask; the count itself runs on by
    // 2 per picture.
    w.pic_order_cnt_lsb = (2 * count_) & 0xffff;
    // The active count is written in every header, so the list length does not depend on a default
    // from the PPS.
    w.num_ref_idx_active_override_flag = 1;
    w.num_ref_idx_l0_active_minus1 = inter ? active - 1 : 0;
    w.modification = out.modification;
    w.marking = out.marking;
    {
      Rbsp nal;
      EXPECT_EQ(w.Write(nal.bs), 0u);
      EXPECT_EQ(nal.Add(m, w.nal_ref_idc, w.nal_unit_type), 0u);
    }
    // Without exactly one parsed slice there is no header to apply, so the decoder is left where
    // it was and the failure recorded here ends the caller's loop.
    if (m.slices().size() != 1u) {
      ADD_FAILURE() << "slice header not parsed";
      return out;
    }
    const hvqCSliceNalHeader& parsed = *m.slices()[0].header;
    EXPECT_EQ(parsed.frame_num, frame_num);
    if (inter) {
      EXPECT_EQ(parsed.num_ref_idx_l0_active_minus1 + 1, active);
    }

    // The decoder.
    hvqCYuvPicture* d = nullptr;
    EXPECT_EQ(dec_->BeginPicture(&d), 0u);
    // The decoder's picture has the encoder's frame id stamped on it, which no slice header
    // carries. It is there so that the tests can tell which picture a list entry really is.
    d->frame_num = d->pic_num = frame_num;
    d->pic_kind = out.frame_type == 2 ? 2 : 0;
    d->frame_id = frame_id_;
    d->layer_tag = static_cast<uint8_t>(tid);
    if (out.frame_type != 2) {
      EXPECT_EQ(dec_->FillFrameNumGap(0), 0u);
    }
    if (inter) {
      EXPECT_EQ(dec_->InitList0(), 0u);
      // Applies the modification the parser found, not the one the encoder built; the encoder's
      // first entry is printed on failure to show what had been meant.
      EXPECT_EQ(dec_->ModifyList0(&parsed.modification, parsed.num_ref_idx_l0_active_minus1 + 1),
                0u)
          << "idc " << out.modification.entries[0].modification_of_pic_nums_idc << " diff "
          << out.modification.entries[0].abs_diff_pic_num_minus1 << " ltpn "
          << out.modification.entries[0].long_term_pic_num << " frame_num " << frame_num
          << " active " << active << " kind " << out.marking_kind << " ref id "
          << out.reference_id;
      for (size_t i = 0; i < out.selected.size(); ++i) {
        EXPECT_EQ(dec_->list0_entries()[i]->frame_id, out.selected[i]) << i;
      }
    }
    EXPECT_EQ(dec_->MarkPicture(&parsed.marking, is_ref), 0u);
    EXPECT_EQ(dec_->NextCurrent(), 0u);
    CheckSameBuffer();

    // In H.264 frame_num moves on after a reference picture. After an IDR with number 0 the next
    // picture has 1; if that one is no reference, its successor has 1 again. After 65535 comes 0.
    if (is_ref) next_frame_num_ = (frame_num + 1) % kEncMaxFrameNum;
    ++frame_id_;
    ++count_;
    return out;
  }

  // Short-term set by frame_num and long-term set by LongTermFrameIdx (with frame ids).
  void CheckSameBuffer() {
    // A multiset keeps duplicates, so a picture held twice on one side makes the comparison fail.
    // Long-term pictures go into a map, as an index belongs to one picture, and compare by frame
    // id to catch an index that holds the wrong picture.
    std::multiset<int> es, ds;
    for (int i = 0; i < enc_->short_term_count(); ++i) es.insert(enc_->short_term(i)->frame_num);
    for (int i = 0; i < dec_->short_term_count(); ++i) ds.insert(dec_->short_term(i)->frame_num);
    EXPECT_EQ(es, ds);
    std::map<int, int> el, dl;
    for (int i = 0; i < enc_->long_term_count(); ++i) {
      el[enc_->long_term(i)->long_term_frame_idx] = enc_->long_term(i)->frame_id;
    }
    for (int i = 0; i < dec_->long_term_count(); ++i) {
      dl[dec_->long_term(i)->long_term_frame_idx] = dec_->long_term(i)->frame_id;
    }
    EXPECT_EQ(el, dl);
    // Short-term and long-term pictures share the limit announced in the SPS.
    EXPECT_LE(enc_->short_term_count() + enc_->long_term_count(), config_.num_ref_frames);
    // The source lists hold the sources of exactly the reference pictures.
    std::multiset<int> ss;
    for (int i = 0; i < src_->short_term_count(); ++i) ss.insert(src_->short_term(i)->frame_num);
    EXPECT_EQ(es, ss);
    std::map<int, int> sl;
    for (int i = 0; i < src_->long_term_count(); ++i) {
      sl[src_->long_term(i)->long_term_frame_idx] = src_->long_term(i)->frame_id;
    }
    EXPECT_EQ(el, sl);
  }

 private:
  hvqEncLayerConfig config_;
  // Order matters for destruction, which runs backwards: each list goes before the pool it draws
  // from, and the allocator behind all three pools goes last.
  std::unique_ptr<ns_util::hvqCAllocator> alloc_;
  std::unique_ptr<hvqCDpbMgr> enc_pool_, dec_pool_;
  // The picture being coded, lent by the source lists through AcquireSourcePicture; this class
  // does not delete it.
  hvqCYuvPicture* source_ = nullptr;
  std::unique_ptr<hvqCEncReflist> enc_;
  std::unique_ptr<hvqCDecReflist> dec_;
  std::unique_ptr<hvqCDpbMgr> src_pool_;
  std::unique_ptr<hvqCEncSrclist> src_;
  // 16 bits wide on purpose of the tests' start values: after 65535 it continues at 0, which must
  // not disturb the lists.
  uint16_t frame_id_;
  int screen_ = 0;
  int multi_ = 0;
  // Not owned. The encoder writes into it as well (not_found), and the caller's object must
  // outlive the frames coded with it.
  hvqEncRefHint* hint_ = nullptr;
  // Holds still after a picture that is no reference, whereas count_ below grows with each coded
  // picture.
  int next_frame_num_ = 0;
  int count_ = 0;
};

// Collects the command numbers up to the closing 0, or at most 64. ops is emptied first, so a
// marking without adaptive commands leaves it empty and returns 0.
int MarkingOps(const hvqDecRefPicMarking& m, std::vector<int>* ops) {
  ops->clear();
  if (!m.adaptive_ref_pic_marking_mode_flag) return 0;
  for (int i = 0; i < 64 && m.entries[i].memory_management_control_operation != 0; ++i) {
    ops->push_back(m.entries[i].memory_management_control_operation);
  }
  return static_cast<int>(ops->size());
}

// Temporal id of frame i in a dyadic pattern of n layers.
int DyadicTid(int i, int layers) {
  if (layers == 1) return 0;
  if (layers == 2) return i % 2;
  // Three layers repeat 0, 2, 1, 2: frames 0 and 4 have id 0, frame 2 has id 1 and the odd frames
  // have id 2.
  return i % 4 == 0 ? 0 : i % 2 == 1 ? 2 : 1;
}

TEST(EncReflist, ScriptedSequencesStayInStepWithTheDecoder) {
  struct Case {
    int refs, layers, lt_mode, max_idx, period;
  };
  std::vector<Case> cases;
  for (int refs : {1, 2, 3, 4, 8, 16}) {
    for (int layers = 1; layers <= 3; ++layers) {
      if (refs == 1 && layers > 1) continue;  // one reference cannot serve two layers
      cases.push_back({refs, layers, 0, -1, 0});
      for (int period : {1, 2, 30}) {
        for (int max_idx : {0, refs / 2, refs - 1}) {
          if (max_idx + 1 > refs) continue;
          cases.push_back({refs, layers, 1, max_idx, period});
        }
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "refs " << c.refs << " layers " << c.layers << " lt "
                                      << c.lt_mode << " max " << c.max_idx << " period "
                                      << c.period);
    // Starting at 65400, the id reaches 0 at frame 136 of 200.
    Replay r(c.refs, 65400);  // frame ids wrap past 65535
    r.config().temporal_layers = c.layers;
    r.config().ltr_enabled = c.lt_mode;
    r.config().ltr_count_minus1 = c.max_idx;
    r.config().ltr_interval = c.period;
    for (int i = 0; i < 200; ++i) {
      const int tid = DyadicTid(i, c.layers);
      // With several layers the top one is coded as non-reference: for three layers the odd frames
      // are not stored. A single layer has to be stored, or nothing would be left to predict from.
      const FrameResult f = r.Frame(i == 0 ? 2 : 0, tid, tid < c.layers - 1 || c.layers == 1);
      ASSERT_EQ(f.result, 0u) << "frame " << i;
      if (f.frame_type == 0) {
        // A picture may use its own layer or a lower one; otherwise dropping an upper layer would
        // break the pictures that remain.
        EXPECT_LE(f.reference_tid, f.temporal_id) << "frame " << i;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(EncReflist, OneReferenceWithoutLongTermNeedsNoCommands) {
  Replay r(1);
  ASSERT_EQ(r.Frame(2, 0).result, 0u);
  // With a single reference the sliding window replaces the old picture by itself and list 0 can
  // hold nothing else, so the header needs neither modification nor marking commands.
  for (int i = 1; i < 10; ++i) {
    const FrameResult f = r.Frame(0, 0);
    ASSERT_EQ(f.result, 0u);
    EXPECT_EQ(f.modification.ref_pic_list_modification_flag_l0, 0);
    EXPECT_EQ(f.marking.adaptive_ref_pic_marking_mode_flag, 0);
    EXPECT_EQ(f.reference_id, i - 1);
  }
}

TEST(EncReflist, PeriodicLongTermReplacesIndexZero) {
  Replay r(2);
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 0;
  r.config().ltr_interval = 30;
  const FrameResult idr = r.Frame(2, 0);
  ASSERT_EQ(idr.result, 0u);
  EXPECT_EQ(idr.marking.long_term_reference_flag, 1);
  ASSERT_EQ(r.enc().long_term_count(), 1);
  EXPECT_EQ(r.enc().long_term(0)->long_term_frame_idx, 0);
  for (int i = 1; i <= 30; ++i) {
    const FrameResult f = r.Frame(0, 0);
    ASSERT_EQ(f.result, 0u);
    std::vector<int> ops;
    MarkingOps(f.marking, &ops);
    if (i < 30) {
      EXPECT_EQ(f.marking_kind, 0) << i;
      EXPECT_TRUE(ops.empty()) << i;
      continue;
    }
    EXPECT_EQ(f.marking_kind, 1);
    // Command 4 sets the highest index allowed (plus one, so 1 leaves just index 0) and command 6
    // makes the current picture long-term. Frame 30 thereby takes index 0 from the IDR picture,
    // and the count stays at 1.
    EXPECT_EQ(ops, (std::vector<int>{4, 6}));
    EXPECT_EQ(f.marking.entries[0].max_long_term_frame_idx_plus1, 1);
    EXPECT_EQ(f.marking.entries[1].long_term_frame_idx, 0);
    ASSERT_EQ(r.enc().long_term_count(), 1);
    EXPECT_EQ(r.enc().long_term(0)->frame_id, 30);
  }
}

TEST(EncReflist, RefreshWithBoundReferencesOnlyOlderLongTermPictures) {
  Replay r(4);
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 1;
  r.config().ltr_interval = 5;
  ASSERT_EQ(r.Frame(2, 0).result, 0u);  // long-term 0, frame id 0
  for (int i = 1; i < 12; ++i) ASSERT_EQ(r.Frame(0, 0).result, 0u);
  // Long-term pictures: frame 0 and a later one; acknowledge only frame 0.
  ASSERT_EQ(r.enc().long_term_count(), 2);
  r.config().recovery_tid = 1;
  // The bound is a frame_num: of the two long-term pictures only frame 0 is not newer than 3, so
  // the refresh has to predict from it even though newer pictures are at hand.
  r.config().recovery_frame_num = 3;
  FrameResult f = r.Frame(0, 0);
  ASSERT_EQ(f.result, 0u);
  EXPECT_EQ(f.marking_kind, 2);
  EXPECT_EQ(f.reference_id, 0);
  // The request stays in force until the caller clears it; the frame after it must be coded
  // normally again.
  r.config().recovery_tid = 0;
  ASSERT_EQ(r.Frame(0, 0).result, 0u);

  // A bound older than every long-term picture: the P picture becomes an IDR.
  Replay r2(3);
  r2.config().ltr_enabled = 1;
  r2.config().ltr_count_minus1 = 0;
  r2.config().ltr_interval = 30;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(r2.Frame(i == 0 ? 2 : 0, 0).result, 0u);
  r2.Frame(0, 0);
  // Fresh long-term picture at frame id 10 after a period.
  r2.config().ltr_interval = 1;
  ASSERT_EQ(r2.Frame(0, 0).result, 0u);
  r2.config().ltr_interval = 30;
  r2.config().recovery_tid = 1;
  r2.config().recovery_frame_num = 3;  // older than the long-term picture of frame 6
  // The single index was taken over by frame 6, which is newer than the bound 3, so no picture may
  // serve. The request for a P picture of temporal id 1 comes back as an IDR of id 0.
  f = r2.Frame(0, 1);
  ASSERT_EQ(f.result, 0u);
  EXPECT_EQ(f.frame_type, 2);
  EXPECT_EQ(f.temporal_id, 0);
  EXPECT_EQ(f.marking.long_term_reference_flag, 1);
}

TEST(EncReflist, HintCommandsConvertAndDropLongTermPictures) {
  Replay r(6);
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 2;
  r.config().ltr_interval = 1000;
  hvqEncRefHint hint;
  hint.flags = 8;
  hint.limit = 2;
  r.set_hint(&hint);
  FrameResult f = r.Frame(2, 0);  // frame id 0: long-term index 0
  ASSERT_EQ(f.result, 0u);
  EXPECT_EQ(f.marking.long_term_reference_flag, 1);
  hint.flags = 0;
  hint.has_decoded = 1;
  hint.decoded_valid = 1;
  for (int i = 1; i <= 4; ++i) {
    // Each frame acknowledges its direct predecessor, which is also the default reference, so no
    // list modification or marking is called for.
    hint.ack_id = static_cast<uint16_t>(i - 1);
    f = r.Frame(0, 0);
    ASSERT_EQ(f.result, 0u);
    EXPECT_EQ(f.marking_kind, 0);
    EXPECT_EQ(f.marking.adaptive_ref_pic_marking_mode_flag, 0);
    EXPECT_EQ(f.reference_id, i - 1);
    EXPECT_EQ(hint.not_found, 0);
  }
  // The source stream made frame 3 long-term with index 1.
  hint.has_decoded = 0;
  // List A names the pictures the source stream keeps as short-term, list B the long-term ones
  // with their indices. Frame 3 is short-term here but stands in B with index 1.
  hint.a_count = 3;
  hint.a_ids[0] = 1, hint.a_ids[1] = 2, hint.a_ids[2] = 4;
  hint.b_count = 2;
  hint.b_ids[0] = 0, hint.b_idx[0] = 0;
  hint.b_ids[1] = 3, hint.b_idx[1] = 1;
  hint.ack_id = 4;
  f = r.Frame(0, 0);  // frame 5
  ASSERT_EQ(f.result, 0u);
  std::vector<int> ops;
  MarkingOps(f.marking, &ops);
  // Command 4 comes first because index 1 has not been allowed so far; command 3 then turns frame
  // 3 into a long-term picture. Done the other way round, the index would lie beyond the limit.
  EXPECT_EQ(ops, (std::vector<int>{4, 3}));
  std::map<int, int> lt;
  for (int i = 0; i < r.enc().long_term_count(); ++i) {
    lt[r.enc().long_term(i)->long_term_frame_idx] = r.enc().long_term(i)->frame_id;
  }
  EXPECT_EQ(lt, (std::map<int, int>{{0, 0}, {1, 3}}));
  // Then it dropped it again: in neither list, so operation 2.
  hint.b_count = 1;
  hint.a_count = 2;
  hint.a_ids[0] = 4, hint.a_ids[1] = 5;
  hint.ack_id = 5;
  f = r.Frame(0, 0);  // frame 6
  ASSERT_EQ(f.result, 0u);
  MarkingOps(f.marking, &ops);
  // Frames 1 and 2 are missing from list A too, yet they draw no command: being unlisted drops a
  // long-term picture, not a short-term one.
  EXPECT_EQ(ops, (std::vector<int>{2}));
  EXPECT_EQ(r.enc().long_term_count(), 1);
  // An acknowledged frame that is gone: the newest picture, and the record says so.
  hint.ack_id = 60000;
  hint.has_decoded = 1;
  f = r.Frame(0, 0);  // frame 7
  ASSERT_EQ(f.result, 0u);
  EXPECT_EQ(hint.not_found, 1);
  EXPECT_EQ(f.reference_id, 6);
  // The source stream lists a long-term picture among its short-term references: refused,
  // except for the IDR picture, which every stream starts from.
  hint.has_decoded = 0;
  hint.a_count = 1;
  hint.a_ids[0] = 0;  // frame 0: the long-term IDR picture
  hint.b_count = 0;
  EXPECT_EQ(r.Frame(0, 0).result, 0u);  // frame 8
  hint.has_decoded = 0;
  hint.flags = 8;  // a long-term source picture: frame 9 becomes long-term (index 1)
  hint.a_count = 0;
  hint.b_count = 1;
  hint.b_ids[0] = 0, hint.b_idx[0] = 0;
  f = r.Frame(0, 0);
  ASSERT_EQ(f.result, 0u);
  ASSERT_EQ(f.marking_kind, 1);
  hint.flags = 0;
  hint.a_count = 1;
  // Frame 9 is long-term in the encoder but named as short-term, which the hint's lists cannot
  // express as a command, so the frame is refused.
  hint.a_ids[0] = 9;
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(0, 0).result), kEncRefHintDrop);
}

// Transcoding hints drawn at random from the lists as they stand: list A names short-term
// pictures (and now and then a picture the lists do not hold), list B makes short-term pictures
// long-term or keeps long-term ones, long-term pictures in neither list are dropped; decoded
// source pictures, acknowledged frames, long-term source flags and index limits vary. Whatever
// the commands, the decoder stays in step; refused commands (0xff9f, 0xfff3) change nothing.
TEST(EncReflist, RandomHintCommandsStayInStep) {
  std::mt19937 g(1104);
  // The seed fixes the generator's numbers, but the standard leaves the distribution's mapping
  // open, so another library may draw a different walk. The counts demanded at the end are
  // therefore loose lower bounds.
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int converted = 0, dropped = 0, refused = 0, acked = 0, room_with_conversion = 0;
  int long_term_frames = 0;
  for (int run = 0; run < 6; ++run) {
    const int refs = R(2, 16);
    const int max_idx = R(0, refs - 1);
    SCOPED_TRACE(::testing::Message() << "run " << run << " refs " << refs << " max " << max_idx);
    Replay r(refs, static_cast<uint16_t>(R(0, 65535)));
    r.config().ltr_enabled = R(0, 4) != 0;
    r.config().ltr_count_minus1 = max_idx;
    r.config().ltr_interval = R(1, 40);
    hvqEncRefHint hint;
    // The address is handed over once; the loop below resets the object in place, so the pointer
    // stays good for the whole run.
    r.set_hint(&hint);
    bool have_ref = false;
    for (int i = 0; i < 1500; ++i) {
      hint = hvqEncRefHint();
      hint.flags = R(0, 9) < 3 ? 8 : 0;
      hint.limit = R(0, max_idx);
      hint.has_decoded = R(0, 3) == 0;
      hint.decoded_valid = R(0, 1);
      const hvqCEncReflist& e = r.enc();
      std::vector<uint16_t> short_ids, long_ids;
      std::vector<int> long_idx;
      for (int k = 0; k < e.short_term_count(); ++k) short_ids.push_back(e.short_term(k)->frame_id);
      for (int k = 0; k < e.long_term_count(); ++k) {
        long_ids.push_back(e.long_term(k)->frame_id);
        long_idx.push_back(e.long_term(k)->long_term_frame_idx);
      }
      // Often the limit index is one no picture holds: the current picture needs room then.
      if (R(0, 1) == 0) {
        // Takes the lowest index that is free. With indices 0 and 2 in use this gives 1; when all
        // up to max_idx are taken, the drawn limit stays.
        for (int idx = 0; idx <= max_idx; ++idx) {
          if (std::find(long_idx.begin(), long_idx.end(), idx) == long_idx.end()) {
            hint.limit = idx;
            break;
          }
        }
      }
      std::vector<uint16_t> all = short_ids;
      all.insert(all.end(), long_ids.begin(), long_ids.end());
      // One time in ten, or when nothing is held, the acknowledged id is an arbitrary number that
      // most likely matches no picture.
      hint.ack_id = all.empty() || R(0, 9) == 0 ? static_cast<uint16_t>(R(0, 65535))
                                                : all[R(0, static_cast<int>(all.size()) - 1)];
      if (R(0, 3) != 0) {
        for (uint16_t id : short_ids) {
          // Half of the draws go to list A, three in ten to list B with a random index, and the
          // rest to neither. The index may collide with one already in use, which the encoder has
          // to sort out or refuse.
          const int pick = R(0, 9);
          if (pick < 5 && hint.a_count < 16) {
            hint.a_ids[hint.a_count++] = id;
          } else if (pick < 8 && hint.b_count < 16) {
            hint.b_ids[hint.b_count] = id;
            hint.b_idx[hint.b_count++] = R(0, max_idx);
          }
        }
        for (size_t k = 0; k < long_ids.size(); ++k) {
          // Three in four long-term pictures keep their own index. Most of the others end up in
          // neither list, which asks for their removal.
          if (R(0, 3) != 0 && hint.b_count < 16) {
            hint.b_ids[hint.b_count] = long_ids[k];
            hint.b_idx[hint.b_count++] = long_idx[k];
          } else if (R(0, 19) == 0 && hint.a_count < 16) {
            hint.a_ids[hint.a_count++] = long_ids[k];  // a long-term picture listed as short-term
          }
        }
        if (R(0, 9) == 0 && hint.a_count < 16) hint.a_ids[hint.a_count++] = static_cast<uint16_t>(R(0, 65535));
      }
      const int type = !have_ref || R(0, 99) < 2 ? 2 : 0;
      const FrameResult f = r.Frame(type, 0, true);
      if (hvq::Failed(f.result)) {
        const uint32_t m = hvq::MagnitudeOf(f.result);
        // A refusal must be one of the known kinds. The walk then goes on with the same lists, so
        // a refused frame that had changed something would show at the next comparison.
        ASSERT_TRUE(m == kEncRefHintDrop || m == kEncRefMissing || m == kEncRefLongTerm)
            << "frame " << i << " " << m;
        ++refused;
      } else {
        have_ref = true;
        std::vector<int> ops;
        MarkingOps(f.marking, &ops);
        bool has1 = false, has3 = false;
        for (int op : ops) {
          converted += op == 3;
          dropped += op == 2;
          has1 |= op == 1;
          has3 |= op == 3;
        }
        // Counts frames that both drop a short-term picture to make room (command 1) and convert
        // one (command 3), a combination in which the order of the commands matters.
        room_with_conversion += has1 && has3;
        long_term_frames += f.marking_kind != 0;
        // The encoder sets not_found when the acknowledged picture is gone; in the remaining cases
        // a P picture has to predict from exactly that picture.
        if (f.frame_type == 0 && hint.has_decoded && hint.decoded_valid && !hint.not_found) {
          EXPECT_EQ(f.reference_id, hint.ack_id) << "frame " << i;
          ++acked;
        }
      }
      if (::testing::Test::HasFailure()) FAIL() << "frame " << i;
    }
  }
  // The walk reached the command paths.
  EXPECT_GT(converted, 50);
  EXPECT_GT(dropped, 50);
  EXPECT_GT(refused, 10);
  EXPECT_GT(acked, 50);
  EXPECT_GT(room_with_conversion, 10) << long_term_frames;
}

TEST(EncReflist, PAfterNoReferenceAndBadSettingsAreRefused) {
  Replay r(2);
  // A P picture as the very first one has nothing to refer to.
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(0, 0).result), kEncRefMissing);
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 2;  // more indices than references
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(2, 0).result), kEncRefLongTerm);
  // Long-term mode switched on with zero indices is refused as well, just as three indices for two
  // references are.
  r.config().ltr_count_minus1 = -1;
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(2, 0).result), kEncRefLongTerm);
  r.config().ltr_count_minus1 = 1;
  // The refusals above must leave the lists usable, so the first valid IDR and the P picture after
  // it succeed.
  EXPECT_EQ(r.Frame(2, 0).result, 0u);
  EXPECT_EQ(r.Frame(0, 0).result, 0u);

  hvqCDpbMgr none(nullptr);
  // Built without AllocPictures and over a pool that was not initialised: the calls have to report
  // that state as an error.
  hvqCEncReflist bare(kEncMaxFrameNum, &none, nullptr);
  EXPECT_EQ(hvq::MagnitudeOf(bare.AcquireCurrent()), kEncRefNotReady);
  EXPECT_EQ(hvq::MagnitudeOf(bare.BuildList0()), kEncRefNotReady);
}

TEST(EncReflist, RandomWalkStaysInStep) {
  std::mt19937 g(71);
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  for (int run = 0; run < 4; ++run) {
    const int refs = R(1, 16);
    SCOPED_TRACE(::testing::Message() << "run " << run << " refs " << refs);
    Replay r(refs, static_cast<uint16_t>(R(0, 65535)));
    r.config().temporal_layers = R(1, 3);
    bool have_ref = false;
    int encoded = 0, long_term = 0, reset = 0;
    for (int i = 0; i < 2500; ++i) {
      auto& c = r.config();
      if (R(0, 99) < 3) {
        c.ltr_enabled = R(0, 1);
        // Runs from no index at all (-1) to one more than the references can hold (refs).
        c.ltr_count_minus1 = R(-1, refs);  // includes refused values
        c.ltr_interval = R(1, 40);
        c.temporal_layers = R(1, 3);
        c.temporal_rates_given = R(0, 1);
        c.rt_tools_c = R(0, 1);
      }
      c.recovery_tid = R(0, 99) < 2 ? 1 : 0;
      // The bound lies up to 20 frames back. Early in the walk the difference is negative and
      // wraps in 16 bits, giving a bound far ahead.
      c.recovery_frame_num = static_cast<uint16_t>(i - R(0, 20));
      const int type = !have_ref || R(0, 99) < 2 ? 2 : R(0, 9) == 0 ? 4 : 0;
      const int tid = R(0, c.temporal_layers - 1);
      // An IDR is always stored, other pictures nine times in ten, so the walk also covers
      // frame_num standing still.
      const bool ref = type == 2 || R(0, 9) != 0;
      const FrameResult f = r.Frame(type, tid, ref);
      if (hvq::Failed(f.result)) {
        const uint32_t m = hvq::MagnitudeOf(f.result);
        ASSERT_TRUE(m == kEncRefLongTerm || m == kEncRefMissing) << "frame " << i << " " << m;
      } else {
        ++encoded;
        long_term += f.marking_kind == 1;
        reset += f.marking_kind == 2;
        if (ref) have_ref = true;
      }
      if (::testing::Test::HasFailure()) FAIL() << "frame " << i;
    }
    // The walk reached the interesting paths.
    EXPECT_GT(encoded, 1000);
    // Makes sure that periodic long-term marking (kind 1) and refreshes (kind 2) did occur in each
    // run.
    EXPECT_GT(long_term, 10);
    EXPECT_GT(reset, 0);
  }
}

TEST(ScEncReflist, QuotasPerTemporalLayer) {
  Replay r(7, 0, 1);
  r.config().temporal_layers = 3;
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 3;
  ASSERT_EQ(r.Frame(2, 0).result, 0u);
  // The cast holds because Replay was built with screen set to 1, which makes Create return the
  // screen-content lists.
  auto& sc = static_cast<hvqCScEncReflist&>(r.enc());
  EXPECT_EQ(sc.short_remainder(), 3);
  // Four long-term indices over three layers: each gets one and the spare goes to temporal id 0,
  // so 2 + 1 + 1. The 7 - 4 = 3 places left give one short-term picture per layer.
  const int lt[3] = {2, 1, 1}, st[3] = {1, 1, 1};
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(sc.long_quota(t), lt[t]) << t;
    EXPECT_EQ(sc.short_quota(t), st[t]) << t;
  }
  // Three indices leave temporal id 2 without a long-term slot.
  r.config().ltr_count_minus1 = 2;
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(0, 0).result), kEncRefLongTerm);
  r.config().ltr_count_minus1 = 3;
  EXPECT_EQ(r.Frame(0, 0).result, 0u);
  // Long-term mode needs two indices at least.
  r.config().ltr_count_minus1 = 0;
  EXPECT_EQ(hvq::MagnitudeOf(r.Frame(0, 0).result), kEncRefLongTerm);
}

TEST(ScEncReflist, ScriptedSequencesStayInStepWithTheDecoder) {
  for (int refs : {4, 7, 10, 16}) {
    for (int layers = 1; layers <= 3; ++layers) {
      for (int lt : {0, 1}) {
        for (int multi : {0, 1}) {
          SCOPED_TRACE(::testing::Message() << "refs " << refs << " layers " << layers << " lt "
                                            << lt << " multi " << multi);
          Replay r(refs, 65500, 1);
          r.set_multi(multi);
          r.config().temporal_layers = layers;
          r.config().ltr_enabled = lt;
          // One layer manages with two indices, several layers get four. With 7 references and 3
          // layers, 7 - 4 - 2 = 1 short-term place remains and the case runs; with 4 references
          // and 2 layers the sum is -1 and it is skipped.
          const int indices = lt ? (layers == 1 ? 2 : 4) : 0;
          if (refs - indices - (layers - 1) < 1) continue;  // no short-term room: refused
          r.config().ltr_count_minus1 = indices - 1;
          for (int i = 0; i < 200; ++i) {
            const int tid = DyadicTid(i, layers);
            // In contrast to the plain lists' test, pictures of the top layer are stored as
            // references here too.
            const FrameResult f = r.Frame(i == 0 ? 2 : 0, tid);
            ASSERT_EQ(f.result, 0u) << "frame " << i;
            EXPECT_LE(f.reference_tid, f.temporal_id) << "frame " << i;
            if (multi == 0) {
              EXPECT_LE(f.selected.size(), 1u);
            }
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

TEST(ScEncReflist, RefreshClearsLayerFlags) {
  Replay r(7, 0, 1);
  r.config().temporal_layers = 3;
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 3;
  for (int i = 0; i < 12; ++i) ASSERT_EQ(r.Frame(i == 0 ? 2 : 0, DyadicTid(i, 3)).result, 0u);
  bool other_layer = false;
  for (int i = 0; i < r.enc().short_term_count(); ++i) {
    other_layer |= r.enc().short_term(i)->temporal_id != 0;
  }
  // Guards the check at the end: if no upper-layer picture were held before the refresh, finding
  // none afterwards would prove nothing.
  ASSERT_TRUE(other_layer);
  r.config().recovery_tid = 1;
  r.config().recovery_frame_num = 11;
  const FrameResult f = r.Frame(0, 0);
  ASSERT_EQ(f.result, 0u);
  EXPECT_EQ(f.marking_kind, 2);
  // After the refresh no layer may count as usable until it has been coded anew, and the
  // short-term pictures left are those of id 0.
  EXPECT_EQ(static_cast<hvqCScEncReflist&>(r.enc()).GetLayerFlags(), 0);
  r.config().recovery_tid = 0;
  for (int i = 0; i < r.enc().short_term_count(); ++i) {
    EXPECT_EQ(r.enc().short_term(i)->temporal_id, 0);
  }
}

// A refresh request that names the frame the receiver acknowledged: that long-term picture
// becomes the base, every other long-term picture unusable, and the next picture (long-term with
// reset) predicts from it alone; the decoder follows, and the stream goes on in step.
TEST(ScEncReflist, RefreshByAcknowledgedFrameStaysInStep) {
  for (int layers : {1, 3}) {
    for (int multi : {0, 1}) {
      for (int pick = 0; pick < 4; ++pick) {
        SCOPED_TRACE(::testing::Message() << "layers " << layers << " multi " << multi << " pick "
                                          << pick);
        // From 65500 the id wraps at frame 36, so the refresh at frame 40 compares ids from both
        // sides of the wrap.
        Replay r(10, 65500, 1);  // frame ids wrap during the run
        r.set_multi(multi);
        r.config().temporal_layers = layers;
        r.config().ltr_enabled = 1;
        r.config().ltr_count_minus1 = 3;
        int i = 0;
        for (; i < 40; ++i) ASSERT_EQ(r.Frame(i == 0 ? 2 : 0, DyadicTid(i, layers)).result, 0u) << i;
        // The acknowledged frame: one of the long-term pictures of temporal id 0, or (pick 3)
        // a frame the lists no longer hold.
        std::vector<uint16_t> base_lt;
        for (int k = 0; k < r.enc().long_term_count(); ++k) {
          if (r.enc().long_term(k)->temporal_id == 0) base_lt.push_back(r.enc().long_term(k)->frame_id);
        }
        ASSERT_FALSE(base_lt.empty());
        const bool held = pick < 3;
        std::set<uint16_t> long_ids;
        for (int k = 0; k < r.enc().long_term_count(); ++k) long_ids.insert(r.enc().long_term(k)->frame_id);
        // Picks 0 to 2 walk through the candidates and start over when there are fewer than three.
        uint16_t ack = base_lt[pick % base_lt.size()];
        if (!held) {
          // Looks for the first id from 65500 on that no long-term picture carries; the few
          // pictures held keep the search short.
          for (ack = 65500; long_ids.count(ack) != 0; ++ack) {
          }
        }
        r.config().recovery_by_frame = 1;
        r.config().recovery_frame = ack;
        r.config().recovery_tid = 1;
        r.config().recovery_frame_num = ack;
        const FrameResult f = r.Frame(0, 0);
        // Cleared right away, or each following frame would be a refresh too.
        r.config().recovery_by_frame = 0;
        r.config().recovery_tid = 0;
        ASSERT_EQ(f.result, 0u);
        if (held) {
          EXPECT_EQ(f.frame_type, 0);
          EXPECT_EQ(f.marking_kind, 2);
          ASSERT_FALSE(f.selected.empty());
          for (uint16_t id : f.selected) EXPECT_EQ(id, ack);
          // What the decoder keeps: the acknowledged picture and the new one.
          std::set<uint16_t> kept;
          for (int k = 0; k < r.enc().long_term_count(); ++k) kept.insert(r.enc().long_term(k)->frame_id);
          EXPECT_TRUE(kept.count(ack));
          // The reset removes the short-term pictures, and the new picture itself is stored as
          // long-term.
          EXPECT_EQ(r.enc().short_term_count(), 0);
        } else {
          // Nothing acknowledged is held: the stream starts over.
          EXPECT_TRUE(f.frame_type == 2 || f.frame_type == 3) << f.frame_type;
          EXPECT_TRUE(f.selected.empty());
        }
        for (int k = 0; k < 40; ++k, ++i) {
          // The refresh was frame 40, so the pattern continues with position 41 although i still
          // stands at 40.
          const FrameResult g = r.Frame(0, DyadicTid(i + 1, layers));
          ASSERT_EQ(g.result, 0u) << k;
          // Nothing newer than the acknowledged frame and older than the refresh is used again.
          for (uint16_t id : g.selected) {
            // Ids wrap, so they are unwrapped around the current frame, 65500 + 41 + k, before
            // comparing. The refresh itself has id 65540, stored as 4, and would look older than
            // 65500 if compared directly.
            const int32_t age = UnwrapFrameId(id, static_cast<uint16_t>(65500 + 41 + k));
            EXPECT_FALSE(held && age > UnwrapFrameId(ack, static_cast<uint16_t>(65500 + 41 + k)) &&
                         age < UnwrapFrameId(static_cast<uint16_t>(65500 + 40), static_cast<uint16_t>(65500 + 41 + k)))
                << "frame " << k << " uses " << id;
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

TEST(ScEncReflist, MultiReferenceListsEveryQualifyingPicture) {
  Replay r(10, 0, 1);
  r.set_multi(1);
  r.config().temporal_layers = 3;
  r.config().ltr_enabled = 1;
  r.config().ltr_count_minus1 = 3;
  for (int i = 0; i < 21; ++i) ASSERT_EQ(r.Frame(i == 0 ? 2 : 0, DyadicTid(i, 3)).result, 0u);
  // Expected: short-term pictures of ids 0 and 1 and usable long-term pictures of ids 0 and 1.
  std::set<uint16_t> expected;
  for (int i = 0; i < r.enc().short_term_count(); ++i) {
    if (r.enc().short_term(i)->temporal_id <= 1) expected.insert(r.enc().short_term(i)->frame_id);
  }
  for (int i = 0; i < r.enc().long_term_count(); ++i) {
    const hvqCYuvPicture* p = r.enc().long_term(i);
    if (p->temporal_id <= 1 && r.enc().long_term_flag(p->long_term_frame_idx)) {
      expected.insert(p->frame_id);
    }
  }
  const FrameResult f = r.Frame(0, 1);  // frame 21
  ASSERT_EQ(f.result, 0u);
  ASSERT_EQ(f.marking_kind, 0);
  // At least two references are required, otherwise the subset and order checks below could pass
  // with multi-reference selection doing nothing.
  ASSERT_GE(f.selected.size(), 2u);
  std::set<uint16_t> got(f.selected.begin(), f.selected.end());
  // Short-term pictures older than the last long-term marking of the layer are left out.
  for (uint16_t id : got) EXPECT_TRUE(expected.count(id)) << id;
  // The newest first.
  for (uint16_t id : f.selected) EXPECT_LE(id, f.selected[0]);
}

TEST(ScEncReflist, RandomWalkStaysInStep) {
  std::mt19937 g(107);
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  for (int run = 0; run < 4; ++run) {
    const int refs = R(4, 16);
    SCOPED_TRACE(::testing::Message() << "run " << run << " refs " << refs);
    Replay r(refs, static_cast<uint16_t>(R(0, 65535)), 1);
    r.config().temporal_layers = R(1, 3);
    r.config().ltr_enabled = 1;
    r.config().ltr_count_minus1 = 3;
    bool have_ref = false;
    int encoded = 0;
    for (int i = 0; i < 2500; ++i) {
      auto& c = r.config();
      if (R(0, 99) < 2) {
        c.ltr_enabled = R(0, 1);
        c.ltr_count_minus1 = R(-1, refs - 1);
        c.temporal_layers = R(1, 3);
      }
      r.set_multi(R(0, 1));
      // Unlike the walk over the plain lists, refresh requests here name temporal ids 1 to 3, and
      // some frames ask for a refresh by frame id as well.
      c.recovery_tid = R(0, 99) < 2 ? R(1, 3) : 0;
      c.recovery_by_frame = R(0, 99) < 1;
      c.recovery_frame = i - R(1, 30);
      c.recovery_frame_num = static_cast<uint16_t>(i - R(0, 20));
      c.key_due_mark = R(0, 99) < 2 ? R(1, 2) : 0;
      // Type 3, an intra picture that is not an IDR, is drawn about once in twenty; type 2 repeats
      // until a first picture has been accepted.
      const int type = !have_ref || R(0, 199) == 0 ? 2 : R(0, 19) == 0 ? 3 : 0;
      const int tid = R(0, c.temporal_layers - 1);
      const FrameResult f = r.Frame(type, tid, true);
      if (hvq::Failed(f.result)) {
        const uint32_t m = hvq::MagnitudeOf(f.result);
        ASSERT_TRUE(m == kEncRefLongTerm || m == kEncRefMissing) << "frame " << i << " " << m;
      } else {
        ++encoded;
        have_ref = true;
      }
      if (::testing::Test::HasFailure()) FAIL() << "frame " << i;
    }
    EXPECT_GT(encoded, 1000);
  }
}

}  // namespace

namespace {

using namespace ns_avc;

// No changed rectangles reported and no scroll vectors.
const hvqEncScreenAnalysis kNoRegions = {0, nullptr};

// Screen-content source lists driven directly: pictures stamped and marked as the core would.
class ScSources {
 public:
  ScSources() {
    cfg_ = {};
    cfg_.num_ref_frames = 6;
    cfg_.ltr_count_minus1 = 3;
    cfg_.ltr_enabled = 1;
    alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(256);
    alloc_->SetBatch(1);
    pool_ = std::make_unique<hvqCDpbMgr>(alloc_.get());
    // 64x32 samples are 4 x 2 = 8 macroblocks, the count the map tests rely on. Eight pictures are
    // the six references plus two, as in Replay.
    EXPECT_EQ(pool_->Init({0, 0, 64, 32}, 64, 32, 8), 0u);
    hvq::Result r = 1;
    list_.reset(hvqCEncSrclist::Create(kEncMaxFrameNum, pool_.get(), 0, 1, 0, &r));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(list_->AllocSourcePictures(6), 0u);
  }
  hvqCScEncSrclist& sc() { return static_cast<hvqCScEncSrclist&>(*list_); }
  hvqEncLayerConfig& cfg() { return cfg_; }

  // A reference picture: frame_num, type, marking kind, long-term index.
  void Picture(int frame_num, int type, int kind, int lt_idx = 0) {
    // Begins a picture and stores it at once as a reference with all long-term indices usable.
    // lt_idx matters when kind asks for long-term marking.
    hvqCYuvPicture* p = Begin(frame_num, type, kind);
    (void)p;
    uint8_t flags[16];
    for (auto& f : flags) f = 1;
    EXPECT_EQ(list_->MarkSourcePicture(1, lt_idx, flags, -1, nullptr), 0u);
    EXPECT_EQ(list_->NextSourcePicture(), 0u);
  }
  // Leaves the picture current and unmarked, so that a test can build its source list and choose
  // references for it.
  hvqCYuvPicture* Begin(int frame_num, int type, int kind) {
    hvqCYuvPicture* p = nullptr;
    EXPECT_EQ(list_->AcquireSourcePicture(&p), 0u);
    p->frame_num = frame_num;
    p->frame_type = static_cast<uint8_t>(type);
    p->marking_kind = static_cast<uint8_t>(kind);
    list_->SetFrameSettings(&cfg_, &cfg_, 0, 1);
    return p;
  }
  // Searches list 0, so it works after BuildSourceList0. It returns null for a frame_num not
  // listed, and the tests use the result unchecked.
  SourcePictureInfo* InfoOf(int frame_num) {
    for (int i = 0; i < list_->list0_size(); ++i) {
      if (list_->list0(i)->frame_num == frame_num) {
        return static_cast<SourcePictureInfo*>(list_->list0(i)->side_info);
      }
    }
    return nullptr;
  }

 private:
  hvqEncLayerConfig cfg_;
  std::unique_ptr<ns_util::hvqCAllocator> alloc_;
  std::unique_ptr<hvqCDpbMgr> pool_;
  std::unique_ptr<hvqCEncSrclist> list_;
};

TEST(ScEncSrclist, ChooseReferencesWeighsCountAgainstDistance) {
  struct Case {
    uint32_t near_count, far_count;
    int expected;  // frame_num chosen
  } cases[] = {
      {100, 111, 0},  // more than 110 %: the farther picture wins outright
      {100, 110, 3},  // not more than 110 %: the nearer one stays
      {111, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.near_count << " " << c.far_count);
    ScSources s;
    s.cfg().single_ref_used = 1;
    s.Picture(0, 2, 0);
    for (int fn = 1; fn <= 3; ++fn) s.Picture(fn, 0, 0);
    s.Begin(4, 0, 0);
    auto& l = s.sc();
    ASSERT_EQ(l.BuildSourceList0(), 0u);
    const int32_t sel[2] = {3, 0};
    ASSERT_EQ(l.TakeSelection(2, sel), 0u);
    s.InfoOf(3)->unchanged_count = static_cast<int32_t>(c.near_count);
    s.InfoOf(0)->unchanged_count = static_cast<int32_t>(c.far_count);
    ASSERT_EQ(l.ChooseReferences(0), 0u);
    EXPECT_EQ(l.GetSelectionCount(), 1);
    EXPECT_EQ(l.list0(0)->frame_num, c.expected);
  }
  // At least 80 % of the best count wins on a smaller distance; below it does not.
  for (uint32_t near_count : {85u, 79u}) {
    ScSources s;
    s.cfg().single_ref_used = 1;
    s.Picture(0, 2, 0);
    for (int fn = 1; fn <= 3; ++fn) s.Picture(fn, 0, 0);
    s.Begin(4, 0, 0);
    auto& l = s.sc();
    ASSERT_EQ(l.BuildSourceList0(), 0u);
    const int32_t sel[2] = {1, 3};  // the farther picture first in list order
    ASSERT_EQ(l.TakeSelection(2, sel), 0u);
    s.InfoOf(1)->unchanged_count = 100;
    s.InfoOf(3)->unchanged_count = static_cast<int32_t>(near_count);
    ASSERT_EQ(l.ChooseReferences(0), 0u);
    EXPECT_EQ(l.list0(0)->frame_num, near_count == 85u ? 3 : 1) << near_count;
  }
}

TEST(ScEncSrclist, NearestLongTermAcrossFrameNumWrap) {
  ScSources s;
  s.Picture(65530, 2, 1, 0);  // frame_num as stamped; the lists do not check it
  s.Picture(65534, 0, 1, 1);
  s.Begin(1, 0, 1);
  auto& l = s.sc();
  ASSERT_EQ(l.BuildSourceList0(), 0u);
  // The distance is taken modulo 65536: 1 - 65534 + 65536 = 3 and 1 - 65530 + 65536 = 7. The
  // farther picture is listed first, so simply keeping the first entry would fail.
  const int32_t sel[2] = {65530, 65534};
  ASSERT_EQ(l.TakeSelection(2, sel), 0u);
  ASSERT_EQ(l.ChooseNearestReference(), 0u);
  EXPECT_EQ(l.GetSelectionCount(), 1);
  EXPECT_EQ(l.list0(0)->frame_num, 65534);  // distance 3 against 7
}

TEST(ScEncSrclist, PWithoutReferencesAndSkipPictures) {
  for (int tid : {0, 1}) {
    ScSources s;
    s.Picture(0, 2, 0);
    hvqCYuvPicture* p = s.Begin(1, 0, 0);
    p->temporal_id = static_cast<uint8_t>(tid);
    auto& l = s.sc();
    ASSERT_EQ(l.BuildSourceList0(), 0u);
    ASSERT_EQ(l.TakeSelection(0, nullptr), 0u);
    uint8_t flags[16] = {};
    ASSERT_EQ(l.PrepareScreenReferences(&kNoRegions, 0, 0, flags, -1, 1, 0), 0u);
    // With an empty selection a P picture cannot stay one: temporal id 0 becomes an IDR, an upper
    // layer an intra picture without a reset.
    EXPECT_EQ(p->frame_type, tid == 0 ? 2 : 3) << tid;
    EXPECT_EQ(p->marking_kind, 1) << tid;  // long-term mode on
  }
  ScSources s;
  s.Picture(0, 2, 0);
  hvqCYuvPicture* p = s.Begin(1, 4, 0);
  auto& l = s.sc();
  ASSERT_EQ(l.BuildSourceList0(), 0u);
  const int32_t sel[1] = {0};
  ASSERT_EQ(l.TakeSelection(1, sel), 0u);
  uint8_t flags[16] = {};
  ASSERT_EQ(l.PrepareScreenReferences(&kNoRegions, 0, 0, flags, -1, 1, 0), 0u);
  const auto* info = static_cast<SourcePictureInfo*>(p->side_info);
  // A skip picture repeats its reference, so all 8 macroblocks count as unchanged without any
  // comparison of samples.
  EXPECT_EQ(info->unchanged_count, l.mb_count());
  for (int i = 0; i < l.mb_count(); ++i) {
    EXPECT_EQ(info->change_map[i], 1) << i;
    EXPECT_EQ(l.GetBlockMap()[i], 1) << i;
  }
}

TEST(ScEncSrclist, SeveralReferencesFillTheMapsInSelectionOrder) {
  ScSources s;
  s.Picture(0, 2, 0);
  s.Picture(1, 0, 0);
  s.Picture(2, 0, 0);
  s.Begin(3, 0, 0);
  auto& l = s.sc();
  ASSERT_EQ(l.BuildSourceList0(), 0u);
  const int32_t sel[3] = {2, 0, 1};
  ASSERT_EQ(l.TakeSelection(3, sel), 0u);
  const int m = l.mb_count();
  // Per macroblock: the maps of the references in selection order, the result, its index.
  struct Row {
    uint8_t first, second, third;
    uint8_t map, ref;
  } rows[8] = {
      {1, 0, 0, 1, 0}, {2, 1, 1, 2, 0}, {0, 1, 2, 1, 1}, {0, 2, 1, 2, 1},
      {0, 0, 2, 2, 2}, {0, 0, 1, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
  };
  ASSERT_EQ(m, 8);
  for (int i = 0; i < m; ++i) {
    s.InfoOf(2)->change_map[i] = rows[i].first;
    s.InfoOf(0)->change_map[i] = rows[i].second;
    s.InfoOf(1)->change_map[i] = rows[i].third;
  }
  int16_t* mv = const_cast<int16_t*>(l.GetBlockVectors());
  // Fills the vectors with a value other than zero, so the clearing of blocks that did not move
  // becomes visible.
  for (int i = 0; i < 2 * m; ++i) mv[i] = 5;
  l.BuildReferenceMaps();
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(l.GetBlockMap()[i], rows[i].map) << i;
    EXPECT_EQ(l.GetBlockRefIndex()[i], rows[i].ref) << i;
    // Vectors stay only where the block was found moved.
    EXPECT_EQ(l.GetBlockVectors()[2 * i], rows[i].map == 2 ? 5 : 0) << i;
  }
}

TEST(ScEncSrclist, OneSelectedReferenceOnlyCopiesItsChangeMap) {
  ScSources s;
  s.Picture(0, 2, 0);
  s.Picture(1, 0, 0);
  s.Begin(2, 0, 0);
  auto& l = s.sc();
  ASSERT_EQ(l.BuildSourceList0(), 0u);
  const int32_t sel[1] = {1};
  ASSERT_EQ(l.TakeSelection(1, sel), 0u);
  const int m = l.mb_count();
  ASSERT_EQ(m, 8);
  uint8_t* map = s.InfoOf(1)->change_map;
  // Covers the map values 0, 1 and 2 in turn. With one reference the map is copied as it is and
  // the vectors stay even at blocks with 0 or 1, where the merge of several references would clear
  // them.
  for (int i = 0; i < m; ++i) map[i] = static_cast<uint8_t>(i % 3);
  int16_t* mv = const_cast<int16_t*>(l.GetBlockVectors());
  for (int i = 0; i < 2 * m; ++i) mv[i] = static_cast<int16_t>(i + 1);
  l.BuildReferenceMaps();
  for (int i = 0; i < m; ++i) {
    EXPECT_EQ(l.GetBlockMap()[i], i % 3) << i;
    EXPECT_EQ(l.GetBlockRefIndex()[i], 0) << i;
    EXPECT_EQ(l.GetBlockVectors()[2 * i], 2 * i + 1) << i;  // as the analysis left them
  }
}

}  // namespace
}  // namespace enc_reflist_test_cases
