#include "codec/transcode/parse_decoder.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_decoder_parts.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#define HVQ_SITE_BASE 0xF400

namespace ns_avc {

// ---------------------------------------------------------------- factories by mode value

namespace {
bool ParseOnlyMode(uint32_t mode) { return mode >= 32 && mode <= 47; }
bool ScreenMode(uint32_t mode) { return (mode & 0xF) == 1; }

// The record's written fields: the leading ones up to the work areas, and the text fields.
constexpr size_t kLeadEnd = offsetof(hvqCollectorRecord, luma_pred);
constexpr size_t kTextBegin = offsetof(hvqCollectorRecord, text_mode);
constexpr size_t kTextLine = kTextBegin / kCollectorLine * kCollectorLine;
static_assert(kLeadEnd <= 2 * kCollectorLine && kTextLine >= 2 * kCollectorLine);
static_assert(sizeof(hvqCollectorRecord) <= kTextLine + kCollectorLine);

// A staged record into its slot. Streamed: the two leading lines and, with text (screen
// content), the text line whole, past the caches (a picture's records are larger than they
// are, and are not read back while the picture is parsed); the bytes between the fields are
// the work areas' zeros in both. Else the fields only. A camera decoder's text fields are zero
// from the buffer's allocation, and no decoder of a camera core sets them, so they are left.
void StoreRecord(const uint8_t* staged, hvqCollectorRecord* rec, bool stream, bool text) {
  uint8_t* slot = reinterpret_cast<uint8_t*>(rec);
#if defined(__x86_64__)
  if (stream && reinterpret_cast<uintptr_t>(slot) % kCollectorLine == 0) {
    auto line = [&](size_t at) {
      const __m128i* from = reinterpret_cast<const __m128i*>(staged + at);
      __m128i* to = reinterpret_cast<__m128i*>(slot + at);
      _mm_stream_si128(to, _mm_load_si128(from));
      _mm_stream_si128(to + 1, _mm_load_si128(from + 1));
      _mm_stream_si128(to + 2, _mm_load_si128(from + 2));
      _mm_stream_si128(to + 3, _mm_load_si128(from + 3));
    };
    line(0);
    line(kCollectorLine);
    if (text) line(kTextLine);
    return;
  }
#else
  (void)stream;
#endif
  std::memcpy(slot, staged, kLeadEnd);
  if (text) std::memcpy(slot + kTextBegin, staged + kTextBegin, sizeof(hvqCollectorRecord) - kTextBegin);
}
}  // namespace

hvqCMbDecoder* hvqCMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags, uint32_t mode) {
  if (ParseOnlyMode(mode)) {
    if (ScreenMode(mode)) return hvqCParseScMbDecoder::Create(planes, cpu_flags);
    return hvqCParseMbDecoder::Create(planes, cpu_flags);
  }
  if (ScreenMode(mode)) return hvqCScMbDecoder::Create(planes, cpu_flags);
  return hvqCMbDecoder::Create(planes, cpu_flags);
}

hvqCDecSliceData* hvqCDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags, uint32_t mode) {
  if (ParseOnlyMode(mode)) {
    if (ScreenMode(mode)) return hvqCParseScDecSliceData::Create(planes, cpu_flags);
    return hvqCParseDecSliceData::Create(planes, cpu_flags);
  }
  if (ScreenMode(mode)) return hvqCScDecSliceData::Create(planes, cpu_flags);
  return hvqCDecSliceData::Create(planes, cpu_flags);
}

// ---------------------------------------------------------------- macroblock steps

template <class Base>
hvq::Result hvqParseMbSteps<Base>::CreateTools(uint32_t cpu_flags) {
  constexpr bool kScreenContent = std::is_base_of_v<hvqCScMbDecoder, Base>;
  hvq::Result r = this->CreateParts(cpu_flags, kScreenContent, true);
  stream_records_ = (cpu_flags & ns_util::kCpuSse2) != 0;
  if constexpr (kScreenContent) {
    if (hvq::Succeeded(r)) r = this->CreateTextReaders();
  }
  return r;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::AllocRowBuffers(int width) {
  ns_util::AlignedFree(this->top_count_line_);
  this->top_count_line_ = nullptr;
  if (width < 0) return HVQ_FAIL(hvq::kBufferAlloc);
  this->top_count_line_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(width / 4 + 16, 0, 0));
  if (this->top_count_line_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  return 0;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::StartMb(hvqDecSliceRec& s, int mb) {
  typename Base::Parts& w = this->parts();
  hvqMbInfoPlanes& planes = this->planes_;
  const int width = this->mb_width_;
  if (planes.slice_id[mb] != 0) return HVQ_FAIL(kKindMbTwice);
  const int first = s.header->first_mb_in_slice;
  int x, y;
  this->EnteredPosition(mb, &x, &y);
  w.ctx.mb_x = static_cast<uint16_t>(x);
  w.ctx.mb_y = static_cast<uint16_t>(y);
  w.cursor.SetAddress(planes, mb);
  planes.slice_id[mb] = static_cast<int32_t>(s.index) + 1;
  this->mb_slice_[mb] = static_cast<int32_t>(s.index);
  uint8_t a = 0;
  if (x > 0 && mb - 1 >= first) a |= kLeft;
  if (y > 0 && mb - width >= first) a |= kTop;
  if (x > 0 && y > 0 && mb - width - 1 >= first) a |= kTopLeft;
  if (y > 0 && x < width - 1 && mb - width + 1 >= first) a |= kTopRight;
  w.ctx.neighbour_avail = a;
  planes.cbp[mb] = 0;
  planes.cbf[mb] = 0;
  planes.chroma_mode[mb] = 0;
  std::memset(planes.mv[mb], 0, sizeof(planes.mv[mb]));
  std::memset(planes.mvd[mb], 0, sizeof(planes.mvd[mb]));
  std::memset(planes.nz_count[mb], 0, 24);
  this->t8x8_[mb] = 0;
  // Without the sample work a macroblock is over in a few hundred cycles, and the collector
  // record's lines (a picture's 2 KiB records are larger than the caches, and their stride is
  // beyond what the hardware prefetcher follows) would come from memory. Streamed records need
  // no fetch; with plain stores the lines of the record eight macroblocks ahead are fetched now.
  constexpr int kAhead = 8;
  if (!stream_records_ && this->collector_info_ != nullptr && mb + kAhead < this->mb_count_) {
    if (const hvqCollectorRecord* rec = this->collector_info_->record(mb + kAhead)) {
      __builtin_prefetch(rec, 1);
      __builtin_prefetch(reinterpret_cast<const uint8_t*>(rec) + 64, 1);
      __builtin_prefetch(&rec->text_mode, 1);
    }
  }
  return 0;
}

template <class Base>
void hvqParseMbSteps<Base>::EndMb(const hvqDecSliceRec& s, int mb) {
  hvqMbInfoPlanes& planes = this->planes_;
  const uint8_t type = planes.mb_type[mb];
  if (type != MB_I_4x4 && type != MB_I_8x8) std::memset(planes.intra_modes[mb], 2, 16);
  if (IsIntraMb(type)) std::memset(planes.ref_idx[mb], -1, 4);
  if (!this->cabac_) {
    const hvqMbContext& c = this->parts().ctx;
    const int mx = c.mb_y * this->mb_width_ + c.mb_x == mb ? c.mb_x : mb % this->mb_width_;
    std::memcpy(this->top_count_line_ + mx * 4, planes.nz_count[mb] + 12, 4);
  }
  if (this->collector_info_ != nullptr) {
    if (hvqCollectorRecord* rec = this->collector_info_->record(mb)) {
      this->WriteCollectorRecord(s, mb, reinterpret_cast<hvqCollectorRecord*>(staged_record_));
      StoreRecord(staged_record_, rec, stream_records_, std::is_base_of_v<hvqCScMbDecoder, Base>);
    }
  }
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  if (t >= 25) return Base::DecodeIntraMb(s, mb, t, qp);
  this->parts().access->UpdateIntraNeighbourAvail();
  if (t != 0) return DecodeIntra16x16Mb(s, mb, t, qp);
  const bool t8 = s.pps->transform_8x8_mode_flag && this->Syntax(s)->ReadTransform8x8Flag();
  this->planes_.mb_type[mb] = t8 ? MB_I_8x8 : MB_I_4x4;
  return t8 ? DecodeIntra8x8Mb(s, mb, qp) : DecodeIntra4x4Mb(s, mb, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntra4x4Mb(hvqDecSliceRec& s, int mb, int* qp) {
  return IntraNxNAfterModes(s, mb, hvqCMbDecoder::DecodeI4x4(s, mb), false, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntra8x8Mb(hvqDecSliceRec& s, int mb, int* qp) {
  return IntraNxNAfterModes(s, mb, hvqCMbDecoder::DecodeI8x8(s, mb), true, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::IntraNxNAfterModes(hvqDecSliceRec& s, int mb, hvq::Result modes, bool t8,
                                                      int* qp) {
  if (hvq::Failed(modes)) return modes;
  uint32_t cbp = 0;
  const hvq::Result r = this->ReadIntraChromaAndCbp(s, mb, false, &cbp);
  if (hvq::Failed(r)) return r;
  hvqResidualState rs;
  rs.transform8x8 = t8 ? 1 : 0;
  return this->ParseResidual(s, mb, true, false, cbp, rs, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntra16x16Mb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  uint32_t cbp = 0;
  hvq::Result r = hvqCMbDecoder::DecodeI16x16(s, mb, t, &cbp);
  if (hvq::Succeeded(r)) r = this->ReadIntraChromaAndCbp(s, mb, true, &cbp);
  if (hvq::Failed(r)) return r;
  return this->ParseResidual(s, mb, true, true, cbp, hvqResidualState{}, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodePcmMb(hvqDecSliceRec& s, int mb) {
  typename Base::Parts& w = this->parts();
  hvqMbInfoPlanes& planes = this->planes_;
  hvqCDecBitstream* bs = s.bs;
  planes.mb_type[mb] = MB_I_PCM;
  planes.qp[mb] = 0;
  bs->ByteAlign();
  bs->SkipBits(384 * 8);
  std::memset(planes.nz_count[mb], 16, 24);
  planes.cbp[mb] = 0x2F;
  planes.cbf[mb] = 0x07FFFFFFu;
  if (s.pps->entropy_coding_mode_flag) w.cabac->RestartEngine();
  return 0;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeInterMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  this->planes_.mb_type[mb] = static_cast<uint8_t>(t);
  uint8_t sub[4] = {0, 0, 0, 0};
  hvq::Result r = t >= 3 ? ReadSubPartitions(s, mb, t, sub) : ReadInterPartitions(s, mb, t, sub);
  if (hvq::Failed(r)) return r;
  hvqResidualState rs;
  uint32_t cbp = 0;
  r = this->ReadInterCbp(s, t, sub, &cbp, &rs);
  if (hvq::Failed(r)) return r;
  return this->ParseResidual(s, mb, false, false, cbp, rs, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::CheckReference(int index) const {
  if (this->ref_count_ <= 1) return 0;
  if (index < 0 || index >= this->ref_count_ || ref_kind_[index] != kRefShortOrLong) {
    return HVQ_FAIL(kKindRefUnusable);
  }
  return 0;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeSkipMb(hvqDecSliceRec&, int mb, int qp) {
  hvqMbInfoPlanes& planes = this->planes_;
  if (this->ref_count_ < 1) return HVQ_FAIL(kKindRefUnusable);
  const hvq::Result r = CheckReference(0);
  if (hvq::Failed(r)) return r;
  planes.mb_type[mb] = MB_P_SKIP;
  planes.qp[mb] = static_cast<uint8_t>(qp);
  std::memset(planes.ref_idx[mb], 0, 4);
  return 0;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::ReadSubPartitions(hvqDecSliceRec& s, int mb, uint32_t t, uint8_t* sub) {
  this->Syntax(s)->ReadSubMbTypes(sub);
  for (int q = 0; q < 4; ++q) {
    if (sub[q] > 3) return HVQ_FAIL(kKindSubMbType);
  }
  return ReadInterPartitions(s, mb, t, sub);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::ReadInterPartitions(hvqDecSliceRec& s, int mb, uint32_t t, const uint8_t* sub) {
  hvqMbInfoPlanes& planes = this->planes_;
  hvqIDecMBSyntax* syn = this->Syntax(s);
  const int parts = t == 0 ? 1 : (t < 3 ? 2 : 4);
  const int refs = this->ref_count_;
  if (refs < 1) return HVQ_FAIL(kKindRefUnusable);
  int8_t* ref_idx = planes.ref_idx[mb];
  std::memset(ref_idx, 0, 4);
  if (refs > 1 && t != 4) {
    for (int p = 0; p < parts; ++p) {
      const uint32_t ri = syn->ReadRefIdx(refs - 1, t == 1 ? p * 2 : p);
      if (ri >= static_cast<uint32_t>(refs)) return HVQ_FAIL(kKindRefIdx);
      const int8_t r8 = static_cast<int8_t>(ri);
      if (t == 0) std::memset(ref_idx, r8, 4);
      if (t == 1) ref_idx[2 * p] = ref_idx[2 * p + 1] = r8;
      if (t == 2) ref_idx[p] = ref_idx[p + 2] = r8;
      if (t >= 3) ref_idx[p] = r8;
    }
  }
  for (int q = 0; q < 4; ++q) {
    const hvq::Result r = CheckReference(ref_idx[q]);
    if (hvq::Failed(r)) return r;
  }
  // Partitions in syntax order, as 4x4-block rectangles; each difference is stored over its
  // blocks at once, since later partitions' contexts read it.
  hvqMv* mvd_plane = planes.mvd[mb];
  auto read = [&](int x4, int y4, int w4, int h4) {
    hvqMv d{};
    syn->ReadMvd(4 * y4 + x4, &d);
    for (int yy = 0; yy < h4; ++yy) {
      for (int xx = 0; xx < w4; ++xx) mvd_plane[4 * (y4 + yy) + x4 + xx] = d;
    }
  };
  if (t == 0) {
    read(0, 0, 4, 4);
  } else if (t == 1) {
    read(0, 0, 4, 2);
    read(0, 2, 4, 2);
  } else if (t == 2) {
    read(0, 0, 2, 4);
    read(2, 0, 2, 4);
  } else {
    for (int q = 0; q < 4; ++q) {
      const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
      switch (sub[q]) {
        case 0: read(qx, qy, 2, 2); break;
        case 1: read(qx, qy, 2, 1); read(qx, qy + 1, 2, 1); break;
        case 2: read(qx, qy, 1, 2); read(qx + 1, qy, 1, 2); break;
        default:
          for (int sp = 0; sp < 4; ++sp) read(qx + (sp & 1), qy + (sp >> 1), 1, 1);
          break;
      }
    }
  }
  return 0;
}

template <class Base>
void hvqParseMbSteps<Base>::SetReferenceKinds(hvqCYuvPicture* const* list, int count) {
  std::memset(ref_kind_, 0, sizeof(ref_kind_));
  for (int k = 0; k < count && k < 32; ++k) ref_kind_[k] = list[k] != nullptr ? list[k]->ref_state : 0;
  this->ref_count_ = count;
}

template class hvqParseMbSteps<hvqCMbDecoder>;
template class hvqParseMbSteps<hvqCScMbDecoder>;

// ---------------------------------------------------------------- macroblock decoders

hvqCParseMbDecoder* hvqCParseMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  if (planes == nullptr) return nullptr;
  auto* d = new (std::nothrow) hvqCParseMbDecoder(planes);
  if (d != nullptr && hvq::Failed(d->CreateTools(cpu_flags))) {
    delete d;
    return nullptr;
  }
  return d;
}

hvqCParseScMbDecoder* hvqCParseScMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  if (planes == nullptr) return nullptr;
  auto* d = new (std::nothrow) hvqCParseScMbDecoder(planes);
  if (d != nullptr && hvq::Failed(d->CreateTools(cpu_flags))) {
    delete d;
    return nullptr;
  }
  return d;
}

void hvqCParseScMbDecoder::SetTextRing(uint8_t* luma, uint8_t* cb, uint8_t* cr, int width) {
  ring_[0] = luma;
  ring_[1] = cb;
  ring_[2] = cr;
  ring_width_ = luma != nullptr ? width : 0;
}

hvq::Result hvqCParseScMbDecoder::TextTargets(int mb, uint8_t* planes[3], uint8_t* above[3]) {
  if (ring_[0] == nullptr || ring_width_ != mb_width_ * 16) return HVQ_FAIL(hvq::kNullArg);
  const int w = ring_width_, cw = w / 2;
  const int mx = mb % mb_width_, half = (mb / mb_width_) & 1, other = half ^ 1;
  planes[0] = ring_[0] + half * 16 * w + mx * 16;
  above[0] = ring_[0] + (other * 16 + 15) * w + mx * 16;
  for (int c = 1; c < 3; ++c) {
    planes[c] = ring_[c] + half * 8 * cw + mx * 8;
    above[c] = ring_[c] + (other * 8 + 7) * cw + mx * 8;
  }
  return 0;
}

// ---------------------------------------------------------------- slice data

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::DecodeSliceData(hvqDecSliceRec& s) {
  const hvq::Result r = Base::DecodeSliceData(s);
#if defined(__x86_64__)
  // Streaming stores are weakly ordered: the lane that wrote the slice's records fences them
  // here, before the decode core joins its lanes and hands the records on.
  _mm_sfence();
#endif
  return r;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::SetPps(const hvqCPpsNal* pps) {
  this->pps_ = nullptr;
  if (pps == nullptr) return HVQ_FAIL(hvq::kNullArg);
  Mb& m = *parse_mb();
  m.SelectEntropy(pps->entropy_coding_mode_flag, this->text_bits_);
  m.parts().ctx.constrained_intra_pred = static_cast<uint8_t>(pps->constrained_intra_pred_flag);
  this->pps_ = pps;
  return 0;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::SetTargetPicture(hvqCYuvPicture* picture) {
  if (picture == nullptr) return HVQ_FAIL(hvq::kNullArg);
  this->mb_->SetTargetPicture(picture);
  return 0;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::SetRefPictures(hvqCYuvPicture* const* list, int count) {
  if (count < 0 || count > 32 || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  parse_mb()->SetReferenceKinds(list, count);
  return 0;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::NextMb(hvqDecSliceRec& s, int mb) {
  Mb& m = *parse_mb();
  if (mb < 0 || mb >= s.end_mb || mb >= m.mb_count()) return HVQ_FAIL(kKindMbAddress);
  return m.StartMb(s, mb);
}

template <class Base, class Mb>
void hvqParseSliceSteps<Base, Mb>::EndMb(hvqDecSliceRec& s, int mb, int qp) {
  parse_mb()->EndMb(s, mb);
  ++s.decoded;
  s.qp_sum += qp;
}

template class hvqParseSliceSteps<hvqCDecSliceData, hvqCParseMbDecoder>;
template class hvqParseSliceSteps<hvqCScDecSliceData, hvqCParseScMbDecoder>;

hvqCParseDecSliceData* hvqCParseDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  auto* s = new (std::nothrow) hvqCParseDecSliceData();
  if (s == nullptr) return nullptr;
  s->mb_.reset(hvqCParseMbDecoder::Create(planes, cpu_flags));
  if (!s->mb_) {
    delete s;
    return nullptr;
  }
  return s;
}

hvqCParseScDecSliceData* hvqCParseScDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  auto* s = new (std::nothrow) hvqCParseScDecSliceData();
  if (s == nullptr) return nullptr;
  s->mb_.reset(hvqCParseScMbDecoder::Create(planes, cpu_flags));
  if (!s->mb_) {
    delete s;
    return nullptr;
  }
  return s;
}

hvqCParseScDecSliceData::~hvqCParseScDecSliceData() { FreeBuffers(); }

void hvqCParseScDecSliceData::FreeBuffers() {
  if (mb_) parse_mb()->SetTextRing(nullptr, nullptr, nullptr, 0);
  for (uint8_t*& p : ring_) {
    ns_util::AlignedFree(p);
    p = nullptr;
  }
  width_ = 0;
}

hvq::Result hvqCParseScDecSliceData::AllocBuffers(int width) {
  FreeBuffers();
  if (width <= 0) return HVQ_FAIL(hvq::kBufferAlloc);
  ring_[0] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 32, 0, 0));
  ring_[1] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 8, 0, 0));
  ring_[2] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 8, 0, 0));
  if (!ring_[0] || !ring_[1] || !ring_[2]) {
    FreeBuffers();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  width_ = width;
  parse_mb()->SetTextRing(ring_[0], ring_[1], ring_[2], width);
  return 0;
}

hvq::Result hvqCParseScDecSliceData::SetPictureSize(const hvqDecPictureState& state) {
  const hvq::Result r = hvqCDecSliceData::SetPictureSize(state);
  if (hvq::Failed(r)) {
    FreeBuffers();
    return r;
  }
  return AllocBuffers(state.mb_width * 16);
}

hvq::Result hvqCParseScDecSliceData::StartSlice(hvqDecSliceRec& s, int* qp) {
  const hvq::Result r = hvqCDecSliceData::StartSlice(s, qp);
  if (hvq::Failed(r)) return r;
  parse_mb()->SetTextStride(width_);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
