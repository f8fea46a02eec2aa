/*
 * Codes one plane of a text macroblock as uniform line colours plus a map of the remaining pixels.
 * WritePlane first settles the record's flags, then writes mode, line header, colours and map in
 * that order; the base class decides which elements are needed, and the CAVLC or CABAC subclass
 * puts each one out through its syntax object. The record is output as well as input: line
 * colours, colour order and palette are rebuilt while coding and predict the next macroblock when
 * its left neighbour is text. The picture stride has to be set first, because all pixel addressing
 * derives from it.
 */
#include "codec/encoder/text_writer.h"

#include <cstring>
#include <new>

#include "codec/encoder/mb_syntax.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x5400

namespace ns_avc {

namespace {
// Initial states of the text contexts (state index x 2 + most probable symbol).
constexpr uint8_t kTextInitStates[hvqCEncTextWriterCabac::kContexts] = {
    29, 89, 113, 16, 89, 8, 49, 41, 97, 48, 57, 48, 64, 32, 33, 8, 8,
    32, 14, 0,   15, 15, 15, 15, 17, 15, 15, 9, 15, 9, 8, 124, 7, 57};

// Marks a colour without an index. It is one repeated byte, so memset can clear a whole table; an
// index of 255 is therefore indistinguishable from an absent colour.
constexpr uint8_t kAbsent = 255;
}  // namespace

// Callers pass the largest value a field can hold and use the result as its width: values 0 to 4
// need TextBitLength(4) = 3 bits. A field that can only be 0 gets width 0 and is not written.
int TextBitLength(int x) {
  int bits = 0;
  while (x > 0) {
    ++bits;
    x >>= 1;
  }
  return bits;
}

// ---------------------------------------------------------------- one plane

hvq::Result hvqCEncTextWriter::WritePlane(int plane_index, TextPlaneRecord* record,
                                          TextPlaneRecord* previous, const uint8_t* map) {
  planeIndex = plane_index;
  blockSize = plane_index == 0 ? 16 : 8;
  // Chroma rows are half the luma stride apart.
  planeStride = plane_index == 0 ? pictureStride : pictureStride / 2;
  cur = record;
  prev = previous;
  mapPixels = map;
  lineFields = &record->lineColour[0];
  TextPlaneRecord& r = *cur;
  // One bit per line: 0xFFFF for luma, 0xFF for chroma.
  const uint32_t full = (1u << blockSize) - 1;

  // The reader infers every flag it does not read as 0 and keeps this record as the next
  // macroblock's context and prediction, so the record is brought to what the reader will hold.
  if (r.lineMode > 2) r.lineMode = 2;
  // Bits beyond the block size are dropped, so a chroma mask of 0x1FF becomes 0xFF and the count
  // below cannot exceed the number of lines.
  r.uniformMask = static_cast<uint16_t>(r.lineMode == 2 ? 0 : r.uniformMask & full);
  // Lines without a uniform line cannot be signalled (the reader refuses a mask of 0); the map
  // then codes every pixel.
  if (r.lineMode != 2 && r.uniformMask == 0) r.lineMode = 2;
  // Count and first line are derived again from the mask, which may just have changed. The zero
  // test is needed because __builtin_ctz is undefined for 0.
  r.uniformCount = static_cast<uint8_t>(__builtin_popcount(r.uniformMask));
  r.firstUniform = static_cast<uint8_t>(r.uniformMask ? __builtin_ctz(r.uniformMask) : 0);
  // The order of these three tests matters, since each flag is sent only under the one before it.
  // With one uniform line and all flags set, the first test clears singleParamFlag, which makes
  // the second clear extendNeighbourFlag and the third clear sharedColourFlag.
  if (r.uniformCount <= 1) r.singleParamFlag = 0;
  if (!r.singleParamFlag) r.extendNeighbourFlag = 0;
  if (!r.singleParamFlag || r.extendNeighbourFlag) r.sharedColourFlag = 0;
  r.singleParamFlag = r.singleParamFlag ? 1 : 0;
  r.extendNeighbourFlag = r.extendNeighbourFlag ? 1 : 0;
  r.sharedColourFlag = r.sharedColourFlag ? 1 : 0;
  // WriteLineColours numbers the distinct colours with this counter, so it has to restart together
  // with the order table. In mode 2 both stay empty.
  r.lineColourCount = 0;
  std::memset(r.lineColourOrder, kAbsent, sizeof(r.lineColourOrder));

  // Mode 0 is sent as the single flag 1, mode 1 as 0 then 1, mode 2 as 0 then 0.
  WriteModeZeroFlag();
  if (r.lineMode != 0) WriteModeOneFlag();
  if (r.lineMode < 2) {
    WriteLineHeader();
    WriteLineColours();
  }
  // The flag written here reads paletteCount as the quantiser left it, so it must precede the map
  // writers, which replace that count with the final palette size.
  if (r.uniformMask < full) {
    WriteBitMapFlag();
    std::memset(r.paletteMap, kAbsent, sizeof(r.paletteMap));
    if (r.paletteCount == 2) {
      WriteTwoColourMap();
    } else {
      WritePaletteMap();
    }
  } else {
    // No map: the reader's palette is empty and the next macroblock predicts from the lines.
    std::memset(r.paletteMap, kAbsent, sizeof(r.paletteMap));
    r.paletteCount = 0;
  }
  return 0;
}

// Sends only what cannot be inferred: no mask when every line is uniform, and no sharing flags for
// a single line. The all-uniform flag must go first even when a mask follows, because the CABAC
// version also sets the mask's context there.
void hvqCEncTextWriter::WriteLineHeader() {
  const TextPlaneRecord& r = *cur;
  WriteAllUniformFlag();
  if (r.uniformCount < blockSize) WriteUniformMask();
  if (r.uniformCount > 1) {
    WriteSingleParamFlag();
    if (r.singleParamFlag) {
      WriteExtendNeighbourFlag();
      if (!r.extendNeighbourFlag) WriteSharedColourFlag();
    }
  }
}

namespace {
// A delta the reader accepts (|d| < 256) with the same value modulo 256.
int ReaderDelta(int d) { return d >= 256 || d <= -256 ? ((d & 0xFF) ^ 0x80) - 0x80 : d; }
}  // namespace

// Codes the base colours in one of three ways: copied from the neighbour, one shared colour, or
// one colour per line. In each case lineColour receives the value rebuilt from what was written,
// not the quantiser's own, so later prediction matches the reader.
void hvqCEncTextWriter::WriteLineColours() {
  TextPlaneRecord& r = *cur;
  const uint8_t* n = r.lineMode == 0 ? r.leftNeighbour : r.topNeighbour;
  // Rows are predicted from the pixel column to the left, hence a step of one stride; columns from
  // the pixel row above, hence a step of 1.
  const int n_step = r.lineMode == 0 ? planeStride : 1;
  // A repeated colour keeps its first index: base colours 10, 20, 10 give 10 index 0, 20 index 1
  // and a count of 2.
  auto add = [&r](int c) {
    if (r.lineColourOrder[c] == kAbsent) r.lineColourOrder[c] = r.lineColourCount++;
  };
  const int first = r.firstUniform;
  // With a text neighbour nothing is written and each uniform line continues that neighbour's
  // pixel. Without one, a single raw colour serves all lines, and the delta field then holds the
  // colour itself.
  if (r.extendNeighbourFlag) {
    const int one = r.lineColourDelta[first] & 0xFF;
    if (n == nullptr) WriteColour(one);
    for (int i = first; i < blockSize; ++i) {
      if (!(r.uniformMask >> i & 1)) continue;
      const int c = n ? n[i * n_step] : one;
      r.lineColour[i] = static_cast<uint8_t>(c);
      add(c);
    }
    return;
  }
  // One delta against the neighbour of the first uniform line sets the colour of all of them. The
  // sum wraps to 8 bits: neighbour 250 with delta 10 gives 4.
  if (r.sharedColourFlag) {
    int c;
    if (n != nullptr) {
      const int d = ReaderDelta(r.lineColourDelta[first]);
      WriteSigned(d);
      c = (n[first * n_step] + d) & 0xFF;
    } else {
      c = r.lineColourDelta[first] & 0xFF;
      WriteColour(c);
    }
    for (int i = first; i < blockSize; ++i) {
      if (r.uniformMask >> i & 1) r.lineColour[i] = static_cast<uint8_t>(c);
    }
    add(c);
    return;
  }
  // Without a neighbour, each later line is predicted from the uniform line before it; the first
  // has no predictor and goes out raw.
  int previous = 0;
  for (int i = first; i < blockSize; ++i) {
    if (!(r.uniformMask >> i & 1)) continue;
    int c;
    if (i == first && n == nullptr) {
      c = r.lineColourDelta[i] & 0xFF;
      WriteColour(c);
    } else {
      // A delta outside -255..255 is folded first: 300 is written as 44 and -300 as -44, which
      // give the same colour after the 0xFF mask.
      const int d = ReaderDelta(r.lineColourDelta[i]);
      WriteSigned(d);
      c = ((n ? n[i * n_step] : previous) + d) & 0xFF;
    }
    // The slope follows its colour line by line, and is left out entirely when singleParamFlag is
    // set.
    if (!r.singleParamFlag) WriteSigned(r.lineSlope[i]);
    r.lineColour[i] = static_cast<uint8_t>(c);
    add(c);
    previous = c;
  }
}

// ---------------------------------------------------------------- maps

void hvqCEncTextWriter::PredictedPalette(const uint8_t** m, int* p) const {
  // The predicted palette is a colour-to-index table with its size. A text macroblock on the left
  // supplies its palette, or its line colours if it had no map, which WritePlane marks with a
  // paletteCount of 0. Otherwise this plane's own line colours serve, so WriteLineColours must
  // have run. prev is read only when there is a left text neighbour.
  if (LeftText()) {
    if (prev->paletteCount != 0) {
      *m = prev->paletteMap;
      *p = prev->paletteCount > 256 ? 256 : prev->paletteCount;
    } else {
      *m = prev->lineColourOrder;
      *p = prev->lineColourCount;
    }
  } else if (cur->uniformCount > 0) {
    *m = cur->lineColourOrder;
    *p = cur->lineColourCount;
  } else {
    *m = nullptr;
    *p = 0;
  }
}

// Writes a colour that is not yet in the current palette. With five predicted colours, one at
// index 3 costs the flag and 3 bits, while one outside them costs the flag and 8 bits. With a
// single predicted colour the flag alone identifies it.
void hvqCEncTextWriter::WriteNewColour(int c, const uint8_t* m, int p) {
  if (p == 0) {
    WriteColour(c);
    return;
  }
  const bool in_m = m[c] != kAbsent && m[c] < p;
  WriteInPredictedPaletteFlag(in_m ? 1 : 0);
  if (!in_m) {
    WriteColour(c);
  } else if (p > 1) {
    WriteBits(m[c], TextBitLength(p - 1));
  }
}

void hvqCEncTextWriter::AddColour(int c) {
  // The reader's index table is 8 bits wide as well: a 256th colour reads as absent on both sides.
  if (cur->paletteCount < 256) cur->paletteMap[c] = static_cast<uint8_t>(cur->paletteCount++);
}

// Writes a pixel with one candidate value. After a mismatch the palette index is sent with the
// candidate left out, and the value after the last index announces a new colour. With four colours
// and the candidate at index 1, three remain: index 3 is sent as 2 and a new colour as 3, both in
// 2 bits.
void hvqCEncTextWriter::OnePredictor(int c, int pred, int where, const uint8_t* m, int p) {
  WriteEqualsPredictorFlag(c, pred, where);
  if (c == pred) return;
  TextPlaneRecord& r = *cur;
  const int xp = r.paletteMap[pred];
  const int rest = r.paletteCount - (xp != kAbsent ? 1 : 0);
  const int idx = r.paletteMap[c];
  // When nothing but the candidate is in the palette, a mismatch can only mean a new colour, so no
  // index is sent.
  if (rest > 0) {
    const int x = idx == kAbsent ? rest : idx - (xp != kAbsent && idx > xp ? 1 : 0);
    WriteBits(static_cast<uint32_t>(x), TextBitLength(rest));
  }
  if (idx == kAbsent) {
    WriteNewColour(c, m, p);
    AddColour(c);
  }
}

// The caller ensures that left and above differ, so both can be taken out of the index range once
// their flags are 0.
void hvqCEncTextWriter::TwoPredictors(int c, int left, int above, const uint8_t* m, int p) {
  WriteEqualsLeftFlag(c == left ? 1 : 0);
  if (c == left) return;
  WriteEqualsAboveFlag(c == above ? 1 : 0);
  if (c == above) return;
  TextPlaneRecord& r = *cur;
  const int xl = r.paletteMap[left], xa = r.paletteMap[above];
  const int rest = r.paletteCount - (xl != kAbsent ? 1 : 0) - (xa != kAbsent ? 1 : 0);
  const int idx = r.paletteMap[c];
  if (rest > 0) {
    int x = rest;
    if (idx != kAbsent) {
      x = idx;
      // Above is removed first, then left is compared with >= because x may already have dropped
      // by one. With above at 1, left at 3 and index 4, x goes 4, 3, 2, its place among the
      // remaining 0, 2, 4.
      if (xa != kAbsent && x > xa) --x;
      if (xl != kAbsent && x >= xl) --x;
    }
    WriteBits(static_cast<uint32_t>(x), TextBitLength(rest));
  }
  if (idx == kAbsent) {
    WriteNewColour(c, m, p);
    AddColour(c);
  }
}

// Codes one line against a reference line, which must be uniform or already coded so that the
// reader has its pixels. The first pixel has no left neighbour and is predicted from the reference
// alone.
void hvqCEncTextWriter::CodeLine(int i, int ref_line, const uint8_t* m, int p) {
  const uint8_t* line = Line(i);
  const uint8_t* ref = Line(ref_line);
  const int step = PixelStep();
  OnePredictor(line[0], ref[0], -1, m, p);
  ResetRun();
  for (int k = 1; k < blockSize; ++k) {
    const int c = line[k * step], left = line[(k - 1) * step], above = ref[k * step];
    if (left == above) {
      // The agreed value is passed as the position argument as well. Being a pixel it is never
      // negative, which separates this case from -1 for a line start and -2 for the first row.
      OnePredictor(c, left, above, m, p);
    } else {
      TwoPredictors(c, left, above, m, p);
    }
    // The run is updated after the pixel is coded, so the next context depends only on pixels the
    // reader already has.
    UpdateRun(c, left);
  }
}

// The palette starts empty and gains colours in coding order, so changing the order of the lines
// would change every index.
void hvqCEncTextWriter::WritePaletteMap() {
  TextPlaneRecord& r = *cur;
  r.paletteCount = 0;
  const uint8_t* m = nullptr;
  int p = 0;
  PredictedPalette(&m, &p);
  if (r.lineMode == 2) {
    const uint8_t* row = mapPixels;
    // With no uniform line to start from, the first pixel of row 0 has no predictor and goes out
    // as a new colour; the rest of that row is predicted from the left only.
    WriteNewColour(row[0], m, p);
    r.paletteMap[row[0]] = 0;
    r.paletteCount = 1;
    ResetRun();
    for (int k = 1; k < blockSize; ++k) {
      OnePredictor(row[k], row[k - 1], -2, m, p);
      UpdateRun(row[k], row[k - 1]);
    }
    for (int i = 1; i < blockSize; ++i) CodeLine(i, i - 1, m, p);
    return;
  }
  // Lines are coded outwards from the first uniform line so that the reference is known each time.
  // If that line is 5, the order is 4, 3, 2, 1, 0 and then 6 upwards, skipping uniform lines.
  // Those below it need no mask test, as none can be uniform.
  for (int i = r.firstUniform - 1; i >= 0; --i) CodeLine(i, i + 1, m, p);
  for (int i = r.firstUniform + 1; i < blockSize; ++i) {
    if (!(r.uniformMask >> i & 1)) CodeLine(i, i - 1, m, p);
  }
}

void hvqCEncTextWriter::WriteTwoColourMap() {
  TextPlaneRecord& r = *cur;
  const uint8_t* m = nullptr;
  int p = 0;
  PredictedPalette(&m, &p);
  bool same = false;
  if (p == 2) {
    // An absent colour reads as 255 and fails the test, so the flag is 1 only if the predicted
    // pair holds exactly these two colours.
    const int a = m[r.mapColour0], b = m[r.mapColour1];
    same = a < 2 && b < 2 && a != b;
    WriteSameTwoColoursFlag(same ? 1 : 0);
    // Puts the colour with predicted index 0 first. This has to happen before WriteBitMap, which
    // marks pixels by comparing them with mapColour0.
    if (same && a != 0) {
      const uint8_t t = r.mapColour0;
      r.mapColour0 = r.mapColour1;
      r.mapColour1 = t;
    }
  }
  if (!same) {
    WriteNewColour(r.mapColour0, m, p);
    WriteNewColour(r.mapColour1, m, p);
  }
  r.paletteMap[r.mapColour0] = 0;
  r.paletteMap[r.mapColour1] = 1;
  r.paletteCount = 2;
  WriteBitMap();
}

// ---------------------------------------------------------------- CAVLC

hvqCEncTextWriterCavlc* hvqCEncTextWriterCavlc::Create(hvqScCAVLCEncMBSyntax* syntax,
                                                       hvq::Result* result) {
  // Gives the result somewhere to go when the caller passes null.
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  auto* w = new (std::nothrow) hvqCEncTextWriterCavlc(syntax);
  *result = w == nullptr ? HVQ_FAIL(hvq::kObjectAlloc) : 0;
  return w;
}

void hvqCEncTextWriterCavlc::WriteModeZeroFlag() { syntax->WriteFlag(cur->lineMode == 0); }
void hvqCEncTextWriterCavlc::WriteModeOneFlag() { syntax->WriteFlag(cur->lineMode == 1); }
void hvqCEncTextWriterCavlc::WriteSingleParamFlag() { syntax->WriteFlag(cur->singleParamFlag); }
void hvqCEncTextWriterCavlc::WriteSharedColourFlag() { syntax->WriteFlag(cur->sharedColourFlag); }
void hvqCEncTextWriterCavlc::WriteExtendNeighbourFlag() {
  syntax->WriteFlag(cur->extendNeighbourFlag);
}
void hvqCEncTextWriterCavlc::WriteAllUniformFlag() {
  syntax->WriteFlag(cur->uniformCount == blockSize);
}
void hvqCEncTextWriterCavlc::WriteUniformMask() { syntax->WriteFixed(blockSize, cur->uniformMask); }
void hvqCEncTextWriterCavlc::WriteBitMapFlag() { syntax->WriteFlag(cur->paletteCount == 2); }
void hvqCEncTextWriterCavlc::WriteSameTwoColoursFlag(int flag) { syntax->WriteFlag(flag); }
void hvqCEncTextWriterCavlc::WriteInPredictedPaletteFlag(int flag) { syntax->WriteFlag(flag); }
void hvqCEncTextWriterCavlc::WriteEqualsLeftFlag(int flag) { syntax->WriteFlag(flag); }
void hvqCEncTextWriterCavlc::WriteEqualsAboveFlag(int flag) { syntax->WriteFlag(flag); }
void hvqCEncTextWriterCavlc::WriteEqualsPredictorFlag(int c, int pred, int) {
  syntax->WriteFlag(c == pred);
}
void hvqCEncTextWriterCavlc::WriteColour(int v) { syntax->WriteFixed(8, static_cast<uint32_t>(v) & 0xFF); }
void hvqCEncTextWriterCavlc::WriteSigned(int v) { syntax->WriteSigned(v); }
// A width of 0 means only one value was possible, so nothing is sent.
void hvqCEncTextWriterCavlc::WriteBits(uint32_t v, int k) {
  if (k > 0) syntax->WriteFixed(k, v);
}

// Each line that is not uniform becomes one word with bit j set where pixel j differs from
// mapColour0. A line starting with colours 0, 1, 1, 0 has 6 in its low four bits. Column mode
// walks down the picture through PixelStep.
void hvqCEncTextWriterCavlc::WriteBitMap() {
  const TextPlaneRecord& r = *cur;
  const int step = PixelStep();
  for (int i = 0; i < blockSize; ++i) {
    if (r.uniformMask >> i & 1) continue;
    const uint8_t* line = Line(i);
    uint32_t v = 0;
    for (int j = 0; j < blockSize; ++j) {
      if (line[j * step] != r.mapColour0) v |= 1u << j;
    }
    syntax->WriteFixed(blockSize, v);
  }
}

// ---------------------------------------------------------------- CABAC

hvqCEncTextWriterCabac* hvqCEncTextWriterCabac::Create(hvqScCABACEncMBSyntax* syntax,
                                                       hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  auto* w = new (std::nothrow) hvqCEncTextWriterCabac(syntax);
  if (w == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  w->ctx = static_cast<uint8_t*>(ns_util::AlignedMalloc(kContexts, 0, HVQ_SITE_BASE + __LINE__));
  if (w->ctx == nullptr) {
    delete w;
    *result = HVQ_FAIL(hvq::kBufferAlloc);
    return nullptr;
  }
  // The contexts are filled before the object is handed out, so a first plane can be coded without
  // a separate reset.
  w->ResetContexts();
  *result = 0;
  return w;
}

hvqCEncTextWriterCabac::~hvqCEncTextWriterCabac() { ns_util::AlignedFree(ctx); }

void hvqCEncTextWriterCabac::ResetContexts() {
  std::memcpy(ctx, kTextInitStates, kContexts);
  maskContext = 0;
  run = 0;
}

void hvqCEncTextWriterCabac::Bin(int ctx_idx, int bin) { syntax->WriteBin(bin, &ctx[ctx_idx]); }

// Context 1 is used when the text macroblock on the left also had uniform rows, context 0
// otherwise.
void hvqCEncTextWriterCabac::WriteModeZeroFlag() {
  Bin(0 + (LeftText() && prev->lineMode == 0 ? 1 : 0), cur->lineMode == 0);
}
void hvqCEncTextWriterCabac::WriteModeOneFlag() { Bin(2, cur->lineMode == 1); }
void hvqCEncTextWriterCabac::WriteSingleParamFlag() {
  Bin(7 + PrevFlag(&TextPlaneRecord::singleParamFlag), cur->singleParamFlag);
}
void hvqCEncTextWriterCabac::WriteSharedColourFlag() {
  Bin(11 + PrevFlag(&TextPlaneRecord::sharedColourFlag), cur->sharedColourFlag);
}
void hvqCEncTextWriterCabac::WriteExtendNeighbourFlag() {
  Bin(9 + PrevFlag(&TextPlaneRecord::extendNeighbourFlag), cur->extendNeighbourFlag);
}
// Keeps the left macroblock's row mask as context, but only when both use rows, since rows
// continue across the shared edge. WriteUniformMask reads the same value, so this must run first.
void hvqCEncTextWriterCabac::WriteAllUniformFlag() {
  const int full = (1 << blockSize) - 1;
  maskContext = cur->lineMode == 0 && LeftText() && prev->lineMode == 0 ? prev->uniformMask : 0;
  Bin(3 + (maskContext == full ? 1 : 0), cur->uniformCount == blockSize);
}
// The lowest line goes first, with context 6 if the same row was uniform in the left macroblock
// and 5 if not.
void hvqCEncTextWriterCabac::WriteUniformMask() {
  for (int i = 0; i < blockSize; ++i) Bin(5 + ((maskContext >> i) & 1), (cur->uniformMask >> i) & 1);
}
// prev has been coded already, so this looks at its final palette size, not the quantiser's choice
// of map.
void hvqCEncTextWriterCabac::WriteBitMapFlag() {
  Bin(13 + (LeftText() && prev->paletteCount == 2 ? 1 : 0), cur->paletteCount == 2);
}
void hvqCEncTextWriterCabac::WriteSameTwoColoursFlag(int flag) { Bin(15, flag); }
void hvqCEncTextWriterCabac::WriteInPredictedPaletteFlag(int flag) { Bin(16, flag); }
// The run is at most 14 here, because the last of 16 pixels has 14 comparisons before it. The
// contexts thus span 17 to 31 and stay below 32.
void hvqCEncTextWriterCabac::WriteEqualsLeftFlag(int flag) { Bin(17 + run, flag); }
void hvqCEncTextWriterCabac::WriteEqualsAboveFlag(int flag) { Bin(32, flag); }
// Context 33 serves agreeing left and above pixels, 32 the first pixel of a line, and the run
// contexts the first row, where only a left pixel exists.
void hvqCEncTextWriterCabac::WriteEqualsPredictorFlag(int c, int pred, int where) {
  Bin(where >= 0 ? 33 : where == -1 ? 32 : 17 + run, c == pred);
}
void hvqCEncTextWriterCabac::WriteColour(int v) {
  syntax->WriteBypassBits(8, static_cast<uint32_t>(v) & 0xFF);
}
void hvqCEncTextWriterCabac::WriteSigned(int v) { syntax->WriteSignedBypass(v); }
void hvqCEncTextWriterCabac::WriteBits(uint32_t v, int k) {
  if (k > 0) syntax->WriteBypassBits(k, v);
}

// The first pixel of each line says directly which colour it has; each later one says whether it
// repeats its left neighbour. The line above is used for context even if it is uniform, since its
// reconstructed pixels are in the picture too.
void hvqCEncTextWriterCabac::WriteBitMap() {
  const TextPlaneRecord& r = *cur;
  const int step = PixelStep();
  for (int i = 0; i < blockSize; ++i) {
    if (r.uniformMask >> i & 1) continue;
    const uint8_t* line = Line(i);
    const uint8_t* above = i > 0 ? Line(i - 1) : nullptr;
    ResetRun();
    syntax->WriteBypassFlag(line[0] != r.mapColour0);
    for (int j = 1; j < blockSize; ++j) {
      const int left = line[(j - 1) * step], c = line[j * step];
      Bin(above != nullptr && above[j * step] == left ? 33 : 17 + run, c == left);
      UpdateRun(c, left);
    }
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
