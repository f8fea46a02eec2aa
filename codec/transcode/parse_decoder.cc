/*
 * Parses the macroblock layer of slices without predicting or adding residuals in its own
 * macroblock steps, leaving the results in the shared per-macroblock planes and, where a collector
 * is attached, in its records. The factories pick a parse-only or a full decoder pair from the
 * mode value. A slice object owns its macroblock decoder and drives it: entering a macroblock
 * claims its address and finds its neighbours, the type's step reads the syntax, and the end step
 * settles what later neighbours read and stores the record. Entry must come first, since the
 * planes carry contexts from one macroblock to the next. The screen-content pair also keeps a
 * two-row sample ring for its text readers.
 */
#include "codec/transcode/parse_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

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
// Modes 32 to 47 form the parse-only range. The two tests are independent: 33 is parse-only with
// screen content, 32 parse-only without it, and 1 or 17 full decoding with screen content.
bool ParseOnlyMode(uint32_t mode) { return mode >= 32 && mode <= 47; }
bool ScreenMode(uint32_t mode) { return (mode & 0xF) == 1; }

// The record's written fields: the leading ones up to the work areas, and the text fields.
constexpr size_t kLeadEnd = offsetof(hvqCollectorRecord, luma_pred);
constexpr size_t kTextBegin = offsetof(hvqCollectorRecord, text_mode);
// Rounds the text fields' offset down to a line start: with 64-byte lines an offset of 1990 would
// give 1984.
constexpr size_t kTextLine = kTextBegin / kCollectorLine * kCollectorLine;
// The two asserts are what let StoreRecord cover a record's written fields with three line stores:
// the leading fields end within the first two lines, the text line does not overlap them, and
// nothing lies beyond the text line.
static_assert(kLeadEnd <= 2 * kCollectorLine && kTextLine >= 2 * kCollectorLine);
static_assert(sizeof(hvqCollectorRecord) <= kTextLine + kCollectorLine);

// A staged record into its slot. Streamed: the two leading lines and, with text (screen
// content), the text line whole, past the caches (a picture's records are larger than they
// are, and are not read back while the picture is parsed); the bytes between the fields are
// the work areas' zeros in both. Else the fields only. A camera decoder's text fields are zero
// from the buffer's allocation, and no decoder of a camera core sets them, so they are left.
// head (null: none): the record's first eight bytes (address and position) in place of the
// staged ones; streamed, they are merged in a register, so a record staged once serves a run
// of macroblocks without narrow stores into it just before its lines are loaded (the wide
// load would wait for them).
__attribute__((always_inline)) inline void StoreRecord(const uint8_t* staged, hvqCollectorRecord* rec, bool stream,
                                                       bool text, const uint64_t* head = nullptr) {
  static_assert(offsetof(hvqCollectorRecord, slice_number) == 8, "address and position are the first 8 bytes");
  uint8_t* slot = reinterpret_cast<uint8_t*>(rec);
#if defined(__x86_64__)
  // The aligned loads and streaming stores fault on addresses that are not multiples of 16, so
  // staged must be aligned as well. A slot off a line boundary takes the plain copies below.
  if (stream && reinterpret_cast<uintptr_t>(slot) % kCollectorLine == 0) {
    auto line = [&](size_t at) {
      const __m128i* from = reinterpret_cast<const __m128i*>(staged + at);
      __m128i* to = reinterpret_cast<__m128i*>(slot + at);
      __m128i first = _mm_load_si128(from);
      if (at == 0 && head != nullptr) {
        // The mask keeps the upper eight bytes of the staged vector, since _mm_set_epi32 lists the
        // highest lane first. The head arrives in the lower eight with zeros above it, so the OR
        // joins the two halves.
        first = _mm_or_si128(_mm_and_si128(first, _mm_set_epi32(-1, -1, 0, 0)),
                             _mm_cvtsi64_si128(static_cast<long long>(*head)));
      }
      _mm_stream_si128(to, first);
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
  // The head is copied after the leading fields because it overwrites their first eight bytes; the
  // other order would leave the staged macroblock's address in the slot.
  std::memcpy(slot, staged, kLeadEnd);
  if (head != nullptr) std::memcpy(slot, head, sizeof(*head));
  if (text) std::memcpy(slot + kTextBegin, staged + kTextBegin, sizeof(hvqCollectorRecord) - kTextBegin);
}
}  // namespace

// Parse-only is tested first because a screen mode such as 33 also passes the second test. A
// parse-only decoder comes back null when its planes are null or its tools cannot be made, so
// callers must check.
hvqCMbDecoder* hvqCMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags, uint32_t mode) {
  if (ParseOnlyMode(mode)) {
    if (ScreenMode(mode)) return hvqCParseScMbDecoder::Create(planes, cpu_flags);
    return hvqCParseMbDecoder::Create(planes, cpu_flags);
  }
  if (ScreenMode(mode)) return hvqCScMbDecoder::Create(planes, cpu_flags);
  return hvqCMbDecoder::Create(planes, cpu_flags);
}

// Decides exactly as the macroblock factory does, so one mode value gives a matching pair. The
// parse-only slice objects create their own macroblock decoder and must not be handed another
// kind, as their steps cast to it.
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
  // Decides two things together: records are streamed with SSE2, and then no record is prefetched,
  // because a streamed line is never read first.
  stream_records_ = (cpu_flags & ns_util::kCpuSse2) != 0;
  if constexpr (kScreenContent) {
    // The text readers are created only once the parts exist; a failure of either step is returned
    // and makes Create delete the decoder.
    if (hvq::Succeeded(r)) r = this->CreateTextReaders();
  }
  return r;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::AllocRowBuffers(int width) {
  // Freeing and clearing first lets this be called again for a new width, and leaves a null row
  // instead of a dangling one if the call fails.
  ns_util::AlignedFree(this->top_count_line_);
  this->top_count_line_ = nullptr;
  if (width < 0) return HVQ_FAIL(hvq::kBufferAlloc);
  // Four counts per 16-sample macroblock make width / 4 bytes, with 16 spare: a width of 1920
  // gives 480 + 16.
  this->top_count_line_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(width / 4 + 16, 0, 0));
  if (this->top_count_line_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  return 0;
}

// The entry used by NextMb: it derives the position from the address, while ParseMbs keeps a
// running position and calls the two steps below itself.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::StartMb(hvqDecSliceRec& s, int mb) {
  int x, y;
  this->EnteredPosition(mb, &x, &y);
  const hvq::Result r = EnterParsedMb<false>(s, mb, x, y);
  if (hvq::Failed(r)) return r;
  ClearEntries(mb);
  return 0;
}

// Claims the macroblock for the slice and sets its position, cursor and neighbour flags. The
// caller must have checked that mb lies in the picture and that x and y belong to it. With
// kTypeCursor the cursor gets no more than the type pointer, which is enough for the skip flag; a
// macroblock that turns out to be coded needs SetAddress before anything else is read.
template <class Base>
template <bool kTypeCursor>
__attribute__((always_inline)) inline hvq::Result hvqParseMbSteps<Base>::EnterParsedMb(hvqDecSliceRec& s, int mb,
                                                                                       int x, int y) {
  typename Base::Parts& w = this->parts();
  const hvqMbInfoPlanes& planes = this->planes_;
  int32_t* const slice_id = planes.slice_id;
  // The plane holds the slice index plus one, so 0 means not decoded yet and slice 0 is stored as
  // 1. A macroblock claimed twice is refused before any entry changes.
  if (slice_id[mb] != 0) return HVQ_FAIL(kKindMbTwice);
  const int width = this->mb_width_;
  const int first = s.header->first_mb_in_slice;
  w.ctx.mb_x = static_cast<uint16_t>(x);
  w.ctx.mb_y = static_cast<uint16_t>(y);
  // The macroblock after the one the cursor points at steps it (SetPictureSize clears the
  // cursor, so one that is set points into these planes); any other sets it anew.
  hvqMbInfoCursor& cursor = w.cursor;
  if constexpr (kTypeCursor) {
    cursor.mb_type = planes.mb_type + mb;
    // A null slice pointer marks the cursor as partial, so the next full entry sets it anew
    // instead of stepping it.
    cursor.slice_id = nullptr;
  } else if (cursor.slice_id != nullptr && cursor.slice_id + 1 == slice_id + mb) {
    cursor.Step(true);
  } else {
    cursor.SetAddress(planes, mb);
  }
  slice_id[mb] = static_cast<int32_t>(s.index) + 1;
  this->mb_slice_[mb] = static_cast<int32_t>(s.index);
  const bool left = x > 0, right = x < width - 1;
  uint8_t a;
  // The farthest neighbour is the top-left one at mb - width - 1, and this test is the same as
  // asking that it is not before first. With width 10 and first 5, macroblock 16 is the earliest
  // to pass, and 16 - 11 = 5. It also implies a row above.
  if (mb - first > width) {
    // Beyond the slice's first row and one: every neighbour's address is in the slice.
    a = static_cast<uint8_t>(kTop | (left ? kLeft | kTopLeft : 0) | (right ? kTopRight : 0));
  } else {
    // Near the slice start each neighbour is tested by address. With width 10 and first 5,
    // macroblock 14 (x 4, y 1) has left 13 and top-right 5 in the slice, but top 4 and top-left 3
    // are before it.
    a = 0;
    if (left && mb - 1 >= first) a |= kLeft;
    if (y > 0 && mb - width >= first) a |= kTop;
    if (left && y > 0 && mb - width - 1 >= first) a |= kTopLeft;
    if (y > 0 && right && mb - width + 1 >= first) a |= kTopRight;
  }
  w.ctx.neighbour_avail = a;
  return 0;
}

// Zeroes what a macroblock may leave unread, so values of an earlier picture cannot reach its
// neighbours' contexts. It must run after the macroblock is claimed and before its syntax is read,
// which fills some of these entries again.
template <class Base>
__attribute__((always_inline)) inline void hvqParseMbSteps<Base>::ClearEntries(int mb) {
  const hvqMbInfoPlanes& planes = this->planes_;
  planes.cbp[mb] = 0;
  planes.cbf[mb] = 0;
  planes.chroma_mode[mb] = 0;
  std::memset(planes.mv[mb], 0, sizeof(planes.mv[mb]));
  // Vector differences are read only by the CABAC contexts of the same picture.
  if (this->cabac_) std::memset(planes.mvd[mb], 0, sizeof(planes.mvd[mb]));
  // The 24 counts are 16 for luma and 4 for each chroma plane.
  std::memset(planes.nz_count[mb], 0, 24);
  this->t8x8_[mb] = 0;
  if (!stream_records_) PrefetchRecord(mb);
}

template <class Base>
void hvqParseMbSteps<Base>::PrefetchRecord(int mb) const {
  // Without the sample work a macroblock is over in a few hundred cycles, and the collector
  // record's lines (a picture's 2 KiB records are larger than the caches, and their stride is
  // beyond what the hardware prefetcher follows) would come from memory. Streamed records need
  // no fetch; with plain stores the lines of the record eight macroblocks ahead are fetched now.
  constexpr int kAhead = 8;
  // The record ahead must exist, so the last eight macroblocks of a picture fetch nothing.
  if (this->collector_info_ != nullptr && mb + kAhead < this->mb_count_) {
    if (const hvqCollectorRecord* rec = this->collector_info_->record(mb + kAhead)) {
      __builtin_prefetch(rec, 1);
      __builtin_prefetch(reinterpret_cast<const uint8_t*>(rec) + 64, 1);
      __builtin_prefetch(&rec->text_mode, 1);
    }
  }
}

// Does the whole work of a skipped macroblock after EnterParsedMb: it replaces ClearEntries,
// DecodeSkipMb and EndMb, except for the slice's counters, which the caller updates. The caller
// must have found skipping usable, as the reference is not checked here.
template <class Base>
__attribute__((always_inline)) inline void hvqParseMbSteps<Base>::FillSkipMb(const hvqDecSliceRec& s, int mb,
                                                                             int x, int y, int qp) {
  // The plane pointers in locals: every byte store below may alias them.
  const hvqMbInfoPlanes& planes = this->planes_;
  uint8_t* const mb_type = planes.mb_type;
  uint8_t* const qps = planes.qp;
  uint8_t* const t8x8 = this->t8x8_;
  uint8_t* const chroma_mode = planes.chroma_mode;
  uint32_t* const cbp = planes.cbp;
  uint32_t* const cbf = planes.cbf;
  hvqMv* const mv = planes.mv[mb];
  hvqMv* const mvd = planes.mvd[mb];
  uint8_t* const nz = planes.nz_count[mb];
  uint8_t* const modes = planes.intra_modes[mb];
  int8_t* const ref_idx = planes.ref_idx[mb];
  // The count row serves CAVLC, so with CABAC it is neither kept nor touched.
  uint8_t* const count_row = this->cabac_ ? nullptr : this->top_count_line_ + x * 4;
  hvqCollectorRecord* const rec = this->collector_info_ != nullptr ? this->collector_info_->record(mb) : nullptr;
  cbp[mb] = 0;
  cbf[mb] = 0;
  chroma_mode[mb] = 0;
  t8x8[mb] = 0;
  mb_type[mb] = MB_P_SKIP;
  qps[mb] = static_cast<uint8_t>(qp);
  std::memset(mv, 0, sizeof(planes.mv[0]));
  std::memset(mvd, 0, sizeof(planes.mvd[0]));
  std::memset(nz, 0, 24);
  // Mode 2 is DC prediction, which H.264 assumes for a neighbour that is not coded as intra 4x4 or
  // 8x8.
  std::memset(modes, 2, 16);
  std::memset(ref_idx, 0, 4);
  if (count_row != nullptr) std::memset(count_row, 0, 4);
  if (rec != nullptr) StoreSkipRecord(s, mb, x, y, qp, rec);
}

// Stores a skipped macroblock's record from a staged copy that serves every skip of the same qp.
// Its plane entries must be filled before the call. Forty skips at qp 30 cost one
// WriteCollectorRecord and forty StoreRecord calls.
template <class Base>
__attribute__((always_inline)) inline void hvqParseMbSteps<Base>::StoreSkipRecord(const hvqDecSliceRec& s, int mb,
                                                                                  int x, int y, int qp,
                                                                                  hvqCollectorRecord* rec) {
  if (!stream_records_) PrefetchRecord(mb);
  // The staged copy is rebuilt when the qp differs. EndMb stages other macroblocks in the same
  // buffer and sets the value to -1, which matches no valid qp, so its record cannot pass for a
  // skip's.
  if (staged_skip_qp_ != qp) {
    this->WriteCollectorRecord(s, mb, reinterpret_cast<hvqCollectorRecord*>(staged_record_));
    staged_skip_qp_ = qp;
  }
  // The address and the position as the record's first eight bytes hold them.
  const int32_t address = mb;
  // Four bytes of address, then x and y as 16-bit values, in the order of the record's own fields.
  const uint16_t position[2] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
  uint8_t bytes[8];
  std::memcpy(bytes, &address, 4);
  std::memcpy(bytes + 4, position, 4);
  uint64_t head;
  std::memcpy(&head, bytes, 8);
  StoreRecord(staged_record_, rec, stream_records_, std::is_base_of_v<hvqCScMbDecoder, Base>, &head);
}

// Handles a CAVLC skip run as a whole: it finds how many macroblocks may be filled, fills the
// planes in bulk, then stores the records. Even on failure the macroblocks before the offending
// one are filled, and the address and position advance past them. The caller must have found
// skipping usable.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::SkipRun(const hvqDecSliceRec& s, int* mb_io, int* x_io, int* y_io, int count,
                                          int limit, int qp) {
  const hvqMbInfoPlanes& planes = this->planes_;
  const int width = this->mb_width_;
  const int from = *mb_io;
  // The macroblocks that pass NextMb's and StartMb's checks: inside the picture and the
  // slice's range, and not decoded yet. The first that fails ends the run with its kind.
  hvq::Result r = 0;
  int n = count;
  if (from < 0 || from >= limit) {
    n = 0;
  } else if (n > limit - from) {
    // Clipped here, with the error raised further down: from 10 with count 6 and limit 14, four
    // macroblocks are filled and the address error is returned.
    n = limit - from;
  }
  for (int i = 0; i < n; ++i) {
    // An address already claimed cuts the run short: from 10 with count 6 and macroblock 13 taken,
    // n becomes 3 and *mb_io ends at 13.
    if (planes.slice_id[from + i] != 0) {
      n = i;
      r = HVQ_FAIL(kKindMbTwice);
      break;
    }
  }
  // A run cut short without an earlier error was cut by the range, so the two failure kinds stay
  // distinct.
  if (n < count && hvq::Succeeded(r)) r = HVQ_FAIL(kKindMbAddress);
  // Nothing was filled, so the address and position stay as they were; a count of 0 returns
  // success this way.
  if (n == 0) return r;
  // The entries of the n macroblocks plane by plane (as FillSkipMb leaves each).
  const auto nn = static_cast<size_t>(n);
  std::fill_n(planes.slice_id + from, n, static_cast<int32_t>(s.index) + 1);
  std::fill_n(this->mb_slice_ + from, n, static_cast<int32_t>(s.index));
  std::memset(planes.cbp + from, 0, nn * sizeof(planes.cbp[0]));
  std::memset(planes.cbf + from, 0, nn * sizeof(planes.cbf[0]));
  std::memset(planes.chroma_mode + from, 0, nn);
  std::memset(this->t8x8_ + from, 0, nn);
  std::memset(planes.mb_type + from, MB_P_SKIP, nn);
  std::memset(planes.qp + from, qp, nn);
  std::memset(planes.mv[from], 0, nn * sizeof(planes.mv[0]));
  if (this->cabac_) std::memset(planes.mvd[from], 0, nn * sizeof(planes.mvd[0]));
  std::memset(planes.nz_count[from], 0, nn * sizeof(planes.nz_count[0]));
  std::memset(planes.intra_modes[from], 2, nn * sizeof(planes.intra_modes[0]));
  std::memset(planes.ref_idx[from], 0, nn * sizeof(planes.ref_idx[0]));
  // The coefficient-count row, a picture row's part at a time; the position of the last.
  int x = *x_io, y = *y_io;
  int left = n;
  int last_x = x, last_y = y;
  while (left > 0) {
    // Each pass covers at most the rest of a picture row. With width 10, x 8 and n 5 the parts are
    // 2 and 3, leaving x at 3 on the next row and last_x at 2.
    const int part = left < width - x ? left : width - x;
    // The count row is one macroblock row long and is reused from column 0 after each wrap.
    if (!this->cabac_) std::memset(this->top_count_line_ + x * 4, 0, static_cast<size_t>(part) * 4);
    last_x = x + part - 1;
    last_y = y;
    left -= part;
    x += part;
    if (x == width) {
      x = 0;
      ++y;
    }
  }
  hvqMbContext& c = this->parts().ctx;
  // The context stays on the run's last macroblock, not the next one, as entering them one by one
  // would leave it.
  c.mb_x = static_cast<uint16_t>(last_x);
  c.mb_y = static_cast<uint16_t>(last_y);
  // The records (the staged one of the slice's last skipped macroblock with each one's address
  // and position).
  if (this->collector_info_ != nullptr) {
    int rx = *x_io, ry = *y_io;
    for (int mb = from; mb < from + n; ++mb) {
      hvqCollectorRecord* rec = this->collector_info_->record(mb);
      // A missing record ends the storing but not the run: the planes are already complete and the
      // position still advances.
      if (rec == nullptr) break;
      StoreSkipRecord(s, mb, rx, ry, qp, rec);
      if (++rx == width) {
        rx = 0;
        ++ry;
      }
    }
  }
  *mb_io = from + n;
  *x_io = x;
  *y_io = y;
  return r;
}

// Closes a macroblock once its syntax is read: it settles the planes that later neighbours
// consult, keeps the bottom counts for the row below, and stores the record. FillSkipMb and
// SkipRun do the same for skips without coming here.
template <class Base>
void hvqParseMbSteps<Base>::EndMb(const hvqDecSliceRec& s, int mb) {
  hvqMbInfoPlanes& planes = this->planes_;
  const uint8_t type = planes.mb_type[mb];
  // Macroblocks without per-block modes count as DC (2) for their neighbours' mode prediction, and
  // intra ones get reference -1 in the next step, so that index 0 is not mistaken for a real
  // reference.
  if (type != MB_I_4x4 && type != MB_I_8x8) std::memset(planes.intra_modes[mb], 2, 16);
  if (IsIntraMb(type)) std::memset(planes.ref_idx[mb], -1, 4);
  if (!this->cabac_) {
    const hvqMbContext& c = this->parts().ctx;
    // Takes the column from the context when that describes this macroblock, and divides only when
    // it does not.
    const int mx = c.mb_y * this->mb_width_ + c.mb_x == mb ? c.mb_x : mb % this->mb_width_;
    // Counts 12 to 15 are the bottom row of luma blocks, the ones that touch the macroblock below.
    std::memcpy(this->top_count_line_ + mx * 4, planes.nz_count[mb] + 12, 4);
  }
  if (this->collector_info_ != nullptr) {
    if (hvqCollectorRecord* rec = this->collector_info_->record(mb)) {
      this->WriteCollectorRecord(s, mb, reinterpret_cast<hvqCollectorRecord*>(staged_record_));
      // The staged buffer now holds this macroblock, so the next skip must stage its own record
      // again.
      staged_skip_qp_ = -1;
      StoreRecord(staged_record_, rec, stream_records_, std::is_base_of_v<hvqCScMbDecoder, Base>);
    }
  }
}

// Type 0 is intra NxN, 1 to 24 are the 16x16 types, and 25 and up go to the base class. The
// neighbour availability is updated before any mode is read.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  if (t >= 25) return Base::DecodeIntraMb(s, mb, t, qp);
  this->parts().access->UpdateIntraNeighbourAvail();
  if (t != 0) return DecodeIntra16x16Mb(s, mb, t, qp);
  // The flag is in the stream only if the picture parameter set enables the 8x8 transform; the
  // short-circuit keeps the reader from consuming a bit that is not there. It precedes the
  // prediction modes.
  const bool t8 = s.pps->transform_8x8_mode_flag && this->Syntax(s)->ReadTransform8x8Flag();
  this->planes_.mb_type[mb] = t8 ? MB_I_8x8 : MB_I_4x4;
  return t8 ? DecodeIntra8x8Mb(s, mb, qp) : DecodeIntra4x4Mb(s, mb, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntra4x4Mb(hvqDecSliceRec& s, int mb, int* qp) {
  // The modes are read while this argument is evaluated, hence before the chroma mode and the
  // coded block pattern that follow them in the stream. The qualified name calls the base step
  // directly, not an override.
  return IntraNxNAfterModes(s, mb, hvqCMbDecoder::DecodeI4x4(s, mb), false, qp);
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeIntra8x8Mb(hvqDecSliceRec& s, int mb, int* qp) {
  return IntraNxNAfterModes(s, mb, hvqCMbDecoder::DecodeI8x8(s, mb), true, qp);
}

// The common tail of both NxN kinds: a failure from the mode reading is passed on before another
// element is read, then come the chroma mode with the pattern, and the residual with the chosen
// transform size.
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
  // In H.264 a 16x16 intra type carries the coded block pattern itself, so the pattern comes out
  // of this step and is handed on to the next two.
  hvq::Result r = hvqCMbDecoder::DecodeI16x16(s, mb, t, &cbp);
  if (hvq::Succeeded(r)) r = this->ReadIntraChromaAndCbp(s, mb, true, &cbp);
  if (hvq::Failed(r)) return r;
  return this->ParseResidual(s, mb, true, true, cbp, hvqResidualState{}, qp);
}

// Skips the raw samples and marks the macroblock as fully coded, so that neighbours' contexts see
// it that way.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodePcmMb(hvqDecSliceRec& s, int mb) {
  typename Base::Parts& w = this->parts();
  hvqMbInfoPlanes& planes = this->planes_;
  hvqCDecBitstream* bs = s.bs;
  planes.mb_type[mb] = MB_I_PCM;
  // The entry is 0, the value H.264 gives PCM macroblocks for deblocking; the slice's running qp
  // is not passed in and so cannot change here.
  planes.qp[mb] = 0;
  bs->ByteAlign();
  // 256 luma and 2 * 64 chroma samples of 8 bits make 3072 bits, counted from the byte boundary
  // just reached.
  bs->SkipBits(384 * 8);
  std::memset(planes.nz_count[mb], 16, 24);
  // 15 for all four luma quarters plus chroma value 2 times 16: 15 + 32 = 0x2F.
  planes.cbp[mb] = 0x2F;
  planes.cbf[mb] = 0x07FFFFFFu;
  // The raw samples interrupt the arithmetic code, so the engine starts afresh on the bytes after
  // them.
  if (s.pps->entropy_coding_mode_flag) w.cabac->RestartEngine();
  return 0;
}

template <class Base>
hvq::Result hvqParseMbSteps<Base>::DecodeInterMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  this->planes_.mb_type[mb] = static_cast<uint8_t>(t);
  uint8_t sub[4] = {0, 0, 0, 0};
  // Types 3 and up have four 8x8 quarters with sub-types of their own, read before any reference
  // index. For the larger partitions sub stays zero and is not used to split them.
  hvq::Result r = t >= 3 ? ReadSubPartitions(s, mb, t, sub) : ReadInterPartitions(s, mb, t, sub);
  if (hvq::Failed(r)) return r;
  hvqResidualState rs;
  uint32_t cbp = 0;
  r = this->ReadInterCbp(s, t, sub, &cbp, &rs);
  if (hvq::Failed(r)) return r;
  return this->ParseResidual(s, mb, false, false, cbp, rs, qp);
}

// A list of at most one entry passes without a look at its kind; both callers refuse an empty list
// beforehand. In longer lists the index must be in range and its picture usable as a reference.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::CheckReference(int index) const {
  if (this->ref_count_ <= 1) return 0;
  if (index < 0 || index >= this->ref_count_ || ref_kind_[index] != kRefShortOrLong) {
    return HVQ_FAIL(kKindRefUnusable);
  }
  return 0;
}

// Sets just the type, qp and reference indexes. The zero vectors and counts come from ClearEntries
// before it, and the modes, count row and record from EndMb after it.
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
    // Sub-types 0 to 3 are valid. Without this check a larger value would fall into the default
    // case below and be read as four 4x4 parts.
    if (sub[q] > 3) return HVQ_FAIL(kKindSubMbType);
  }
  return ReadInterPartitions(s, mb, t, sub);
}

// Reads all reference indexes first and then all vector differences, which is their order in the
// stream. No vector is predicted: the mv entries keep the zeros of ClearEntries.
template <class Base>
hvq::Result hvqParseMbSteps<Base>::ReadInterPartitions(hvqDecSliceRec& s, int mb, uint32_t t, const uint8_t* sub) {
  hvqMbInfoPlanes& planes = this->planes_;
  hvqIDecMBSyntax* syn = this->Syntax(s);
  const int parts = t == 0 ? 1 : (t < 3 ? 2 : 4);
  const int refs = this->ref_count_;
  if (refs < 1) return HVQ_FAIL(kKindRefUnusable);
  int8_t* ref_idx = planes.ref_idx[mb];
  std::memset(ref_idx, 0, 4);
  // With a single reference no index is coded, and type 4 states that all of its indexes are 0;
  // the zeros set above then stand.
  if (refs > 1 && t != 4) {
    for (int p = 0; p < parts; ++p) {
      // The second argument is the partition's first 8x8 quarter: the lower half of type 1 starts
      // at quarter 2, the right half of type 2 at quarter 1.
      const uint32_t ri = syn->ReadRefIdx(refs - 1, t == 1 ? p * 2 : p);
      if (ri >= static_cast<uint32_t>(refs)) return HVQ_FAIL(kKindRefIdx);
      const int8_t r8 = static_cast<int8_t>(ri);
      if (t == 0) std::memset(ref_idx, r8, 4);
      // An index is spread over the quarters its partition covers: p = 1 fills entries 2 and 3 for
      // type 1, and entries 1 and 3 for type 2.
      if (t == 1) ref_idx[2 * p] = ref_idx[2 * p + 1] = r8;
      if (t == 2) ref_idx[p] = ref_idx[p + 2] = r8;
      if (t >= 3) ref_idx[p] = r8;
    }
  }
  for (int q = 0; q < 4; ++q) {
    const hvq::Result r = CheckReference(ref_idx[q]);
    if (hvq::Failed(r)) return r;
  }
  // Partitions in syntax order, as 4x4-block rectangles; with CABAC each difference is stored
  // over its blocks at once, since later partitions' contexts read it (nothing reads them with
  // CAVLC).
  hvqMv* mvd_plane = planes.mvd[mb];
  const bool store = this->cabac_;
  auto read = [&](int x4, int y4, int w4, int h4) {
    hvqMv d{};
    // Blocks are numbered in raster order: the lower 16x8 part at (0, 2) is block 8, the right
    // 8x16 part at (2, 0) is block 2. The difference must be read even when it is not stored, to
    // move the reader past it.
    syn->ReadMvd(4 * y4 + x4, &d);
    if (!store) return;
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
      // Quarter 3 starts at (2, 2); its last 4x4 part (sp 3) is then at (3, 3), which is block 15.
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
  // Clearing the whole table first keeps a shorter list from leaving kinds of the previous one
  // behind. The states are copied now, so a later change to a picture is not seen until the next
  // call.
  std::memset(ref_kind_, 0, sizeof(ref_kind_));
  for (int k = 0; k < count && k < 32; ++k) ref_kind_[k] = list[k] != nullptr ? list[k]->ref_state : 0;
  this->ref_count_ = count;
}

// The member bodies are in this source file, so each base class in use needs its instantiation
// here.
template class hvqParseMbSteps<hvqCMbDecoder>;
template class hvqParseMbSteps<hvqCScMbDecoder>;

// ---------------------------------------------------------------- macroblock decoders

hvqCParseMbDecoder* hvqCParseMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  if (planes == nullptr) return nullptr;
  auto* d = new (std::nothrow) hvqCParseMbDecoder(planes);
  // A decoder whose tools could not be made is deleted at once; the caller gets either a complete
  // object or null.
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

// The ring is borrowed: the slice object allocates and frees it, and passes nulls here before
// freeing. Without luma the width becomes 0.
void hvqCParseScMbDecoder::SetTextRing(uint8_t* luma, uint8_t* cb, uint8_t* cr, int width) {
  ring_[0] = luma;
  ring_[1] = cb;
  ring_[2] = cr;
  ring_width_ = luma != nullptr ? width : 0;
}

hvq::Result hvqCParseScMbDecoder::TextTargets(int mb, uint8_t* planes[3], uint8_t* above[3]) {
  // The offsets are computed from both widths, so a ring made for another picture size would be
  // addressed wrongly.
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
  hvq::Result r;
  // ParseMbs replaces the base loop only when both objects have exactly these dynamic types; a
  // class derived from either keeps the base road, where its overrides count. The width test
  // guards the divisions by width in ParseMbs.
  if constexpr (std::is_same_v<Mb, hvqCParseMbDecoder>) {
    // The camera pair exactly (the screen-content pair's records carry its text state).
    if (typeid(*this) == typeid(hvqCParseDecSliceData) && typeid(*this->mb_) == typeid(Mb) &&
        parse_mb()->mb_width() > 0) {
      r = ParseMbs(s);
    } else {
      r = Base::DecodeSliceData(s);
    }
  } else {
    r = Base::DecodeSliceData(s);
  }
#if defined(__x86_64__)
  // Streaming stores are weakly ordered: the lane that wrote the slice's records fences them
  // here, before the decode core joins its lanes and hands the records on.
  _mm_sfence();
#endif
  // A failed slice returns here as well, after the fence, since macroblocks before the failure may
  // have streamed their records.
  return r;
}

// The slice loop with the position kept alongside the address. CABAC reads a skip flag per
// macroblock in P slices and an end flag after each one; CAVLC reads skip runs and ends when no
// payload data is left. The first failure ends the slice.
template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::ParseMbs(hvqDecSliceRec& s) {
  int qp = 0;
  hvq::Result r = this->StartSlice(s, &qp);
  if (hvq::Failed(r)) return r;
  Mb& m = *parse_mb();
  m.BeginSlice();
  const hvqCSliceNalHeader& h = *s.header;
  const int width = m.mb_width();
  const int limit = s.end_mb < m.mb_count() ? s.end_mb : m.mb_count();
  int mb = h.first_mb_in_slice;
  int x = mb % width, y = mb / width;
  // Moves address and position together, so no macroblock needs a division.
  auto step = [&] {
    ++mb;
    if (++x == width) {
      x = 0;
      ++y;
    }
  };
  // NextMb (the address, then StartMb), the mb_type on, EndMb.
  auto coded = [&]() __attribute__((always_inline)) -> hvq::Result {
    if (mb < 0 || mb >= limit) return HVQ_FAIL(kKindMbAddress);
    hvq::Result e = m.template EnterParsedMb<false>(s, mb, x, y);
    if (hvq::Failed(e)) return e;
    m.ClearEntries(mb);
    // The step may change the running qp, and EndMb then adds the new value to the slice's sum.
    e = m.DecodeMb(s, mb, &qp);
    if (hvq::Failed(e)) return e;
    EndMb(s, mb, qp);
    step();
    return 0;
  };
  if (m.cabac()) {
    hvqCABACDecMBSyntax& cabac = *m.parts().cabac;
    const bool p = h.is_p();
    for (;;) {
      if (p) {
        if (mb < 0 || mb >= limit) return HVQ_FAIL(kKindMbAddress);
        // Neighbour flags and the type pointer are set before the skip flag is read, because its
        // contexts depend on the neighbours. The entries are not cleared yet: a skip fills them
        // itself.
        r = m.template EnterParsedMb<true>(s, mb, x, y);
        if (hvq::Failed(r)) return r;
        const bool skipped = cabac.ReadSkipFlag() != 0;
        // A skipped macroblock needs no more of the cursor than its skip flag's contexts did.
        if (!skipped || !m.SkipUsable()) m.parts().cursor.SetAddress(m.planes(), mb);
        if (skipped) {
          if (m.SkipUsable()) {
            m.FillSkipMb(s, mb, x, y, qp);
            // FillSkipMb did the rest of EndMb's work, so the two slice counters are updated here.
            ++s.decoded;
            s.qp_sum += qp;
          } else {
            // DecodeSkipMb refuses it, as the slots do.
            m.ClearEntries(mb);
            r = m.DecodeSkipMb(s, mb, qp);
            if (hvq::Failed(r)) return r;
            EndMb(s, mb, qp);
          }
        } else {
          m.ClearEntries(mb);
          r = m.DecodeMb(s, mb, &qp);
          if (hvq::Failed(r)) return r;
          EndMb(s, mb, qp);
        }
        step();
      } else {
        r = coded();
        if (hvq::Failed(r)) return r;
      }
      // Tested before the end flag is read, so a slice whose data ran out fails instead of
      // decoding on from nothing.
      if (cabac.Overrun()) return HVQ_FAIL(kKindSliceData);
      if (cabac.EndOfSlice()) break;
    }
    // Covers the read of the last end flag, which the test inside the loop came too early for.
    if (cabac.Overrun() || cabac.failed()) return HVQ_FAIL(kKindSliceData);
    return 0;
  }
  hvqCDecBitstream* bs = s.bs;
  for (;;) {
    if (h.is_p()) {
      const uint32_t run = bs->ReadUe();
      // A run may reach the end of the range exactly: at macroblock 96 with end 100, 4 is accepted
      // and 5 refused. The bound also keeps the later cast to int in range.
      if (run > static_cast<uint32_t>(s.end_mb - mb)) return HVQ_FAIL(kKindMbAddress);
      if (run > 0) {
        if (m.SkipUsable()) {
          const int from = mb;
          r = m.SkipRun(s, &mb, &x, &y, static_cast<int>(run), limit, qp);
          // Counted before the result is looked at, since SkipRun has filled these macroblocks
          // even when it fails.
          s.decoded += mb - from;
          s.qp_sum += (mb - from) * qp;
          if (hvq::Failed(r)) return r;
        } else {
          // DecodeSkipMb refuses the run's first macroblock, as the slots do.
          for (uint32_t i = 0; i < run; ++i) {
            r = NextMb(s, mb);
            if (hvq::Succeeded(r)) r = m.DecodeSkipMb(s, mb, qp);
            if (hvq::Failed(r)) return r;
            EndMb(s, mb, qp);
            step();
          }
        }
        // A slice may end with a skip run. If data remains, a coded macroblock follows directly,
        // with no second run in between.
        if (!bs->MoreRbspData()) break;
      }
    }
    r = coded();
    if (hvq::Failed(r)) return r;
    if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
    if (!bs->MoreRbspData()) break;
  }
  // Leaving after a skip run bypasses the test behind the coded macroblock, so the overrun is
  // checked once more.
  if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
  return 0;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::SetPps(const hvqCPpsNal* pps) {
  // Cleared first, so a refused call leaves no parameter set of an earlier picture in use. The
  // pointer is kept without a copy, so the set must outlive its use.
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
  // An empty list may be null. The bound of 32 matches the number of kinds that SetReferenceKinds
  // records.
  if (count < 0 || count > 32 || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  parse_mb()->SetReferenceKinds(list, count);
  return 0;
}

template <class Base, class Mb>
hvq::Result hvqParseSliceSteps<Base, Mb>::NextMb(hvqDecSliceRec& s, int mb) {
  Mb& m = *parse_mb();
  // Both bounds are needed: the slice's own end and the picture's size, since either may be the
  // smaller one.
  if (mb < 0 || mb >= s.end_mb || mb >= m.mb_count()) return HVQ_FAIL(kKindMbAddress);
  return m.StartMb(s, mb);
}

// Adds the slice's statistics to the macroblock's end step, using the qp in force after the
// macroblock.
template <class Base, class Mb>
void hvqParseSliceSteps<Base, Mb>::EndMb(hvqDecSliceRec& s, int mb, int qp) {
  parse_mb()->EndMb(s, mb);
  ++s.decoded;
  s.qp_sum += qp;
}

// Each slice base is paired here with the macroblock decoder that parse_mb() returns; other pairs
// need their own line.
template class hvqParseSliceSteps<hvqCDecSliceData, hvqCParseMbDecoder>;
template class hvqParseSliceSteps<hvqCScDecSliceData, hvqCParseScMbDecoder>;

hvqCParseDecSliceData* hvqCParseDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  auto* s = new (std::nothrow) hvqCParseDecSliceData();
  if (s == nullptr) return nullptr;
  // Null planes or a failed allocation come back as an empty pointer, and the slice object is then
  // deleted instead of being returned without its decoder.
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
  // The decoder lets go of the ring before it is freed. The test is needed because Create deletes
  // an object whose decoder was never made, and the destructor comes here.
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
  // Luma needs two rows of 16 lines, width * 32 bytes; each chroma plane needs 16 lines of half
  // the width, width * 8. A width of 1920 gives 61440 and 15360. The 64-bit product cannot
  // overflow.
  ring_[0] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 32, 0, 0));
  ring_[1] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 8, 0, 0));
  ring_[2] = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{width} * 8, 0, 0));
  if (!ring_[0] || !ring_[1] || !ring_[2]) {
    // Releases whichever planes were obtained, so the ring is either complete or absent.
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
    // After a failed size change the old ring no longer fits, so it is dropped.
    FreeBuffers();
    return r;
  }
  // The width in whole macroblocks is what TextTargets compares with the ring's width.
  return AllocBuffers(state.mb_width * 16);
}

hvq::Result hvqCParseScDecSliceData::StartSlice(hvqDecSliceRec& s, int* qp) {
  const hvq::Result r = hvqCDecSliceData::StartSlice(s, qp);
  if (hvq::Failed(r)) return r;
  // The stride is that of the ring, not of a picture, and is set again after the base class has
  // started each slice.
  parse_mb()->SetTextStride(width_);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
