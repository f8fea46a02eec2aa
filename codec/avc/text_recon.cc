/*
 * Parses one plane of a text macroblock and reconstructs it straight into the target. DecodePlane
 * first paints whole rows or columns, then fills the samples left over from a two-colour bitmap or
 * from an index map whose palette grows while it is read. The base class holds the prediction and
 * most of the sample writing; the CAVLC and CABAC subclasses supply the reads and their own bitmap
 * loop. The plane state passed as current collects the mask, flags and colours, which serve as
 * prediction when it is later passed as the previous state. Most errors are only recorded, so
 * parsing goes on and DecodePlane returns the first one.
 */
#include "codec/avc/text_recon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_syntax.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x3800

namespace ns_avc {

// The weights skip 7, so entry 7 is 8 and entry 15 is 16: the last sample of an 8-sample or a
// 16-sample line gets the whole slope.
const uint8_t kTextRampWeight[16] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Indexed by the numbers given to Bin: 0-1 rows, 2 columns, 3-4 all lines, 5-6 mask, 7-8 solid,
// 9-10 copy, 11-12 single colour, 13-14 two colours, 15 reuse both, 16 from prediction, from 17 on
// the run contexts, 32 and 33 the sample flags without a run.
const uint8_t kTextContextInit[kTextContexts] = {29, 89, 113, 16, 89, 8,  49, 41, 97, 48, 57, 48,
                                                 64, 32, 33,  8,  8,  32, 14, 0,  15, 15, 15, 15,
                                                 17, 15, 15,  9,  15, 9,  8,  124, 7, 57};

// Counts the bits needed to hold n itself, so 0 gives 0, 3 gives 2 and 4 gives 3. Callers pass the
// largest value they must be able to code, not the number of values.
int TextIndexBits(int n) {
  int bits = 0;
  while (n > 0 && bits < 32) {
    ++bits;
    n >>= 1;
  }
  return bits;
}

namespace {
// Colours and deltas are computed in 64 bits: a hostile se(v) reaches +-2^31.
inline uint8_t Mod256(int64_t v) { return static_cast<uint8_t>(v & 0xFF); }
// Deltas of -255 to 255 pass, which is enough to get from any byte colour to any other.
inline bool DeltaTooLarge(int64_t v) { return v >= 256 || v <= -256; }
}  // namespace

// ---------------------------------------------------------------- sample writing

void hvqCDecTextParseRecon::FillRow(uint8_t* start, int colour) {
  std::memset(start, colour & 0xFF, static_cast<size_t>(size));
}

void hvqCDecTextParseRecon::FillColumn(uint8_t* start, int colour) {
  for (int k = 0; k < size; ++k) start[k * stride] = static_cast<uint8_t>(colour);
}

// Adds a rounded share of the slope to each sample. With size 8, base 100 and slope 16, sample 1
// is 100 + ((16 + 4) >> 3) = 102 and sample 7 is 100 + ((128 + 4) >> 3) = 116.
void hvqCDecTextParseRecon::RampRow(uint8_t* start, int base, int32_t slope) {
  const int64_t round = int64_t{1} << (log2_size - 1);
  for (int k = 0; k < size; ++k) {
    start[k] = Mod256(base + ((kTextRampWeight[k] * int64_t{slope} + round) >> log2_size));
  }
}

void hvqCDecTextParseRecon::RampColumn(uint8_t* start, int base, int32_t slope) {
  const int64_t round = int64_t{1} << (log2_size - 1);
  for (int k = 0; k < size; ++k) {
    start[k * stride] = Mod256(base + ((kTextRampWeight[k] * int64_t{slope} + round) >> log2_size));
  }
}

void hvqCDecTextParseRecon::ReadColour(int* colour) { *colour = static_cast<int>(ReadBits(8) & 0xFF); }

// The caller puts the prediction into *colour first. The sum wraps, so 250 with delta 10 gives 4.
void hvqCDecTextParseRecon::ReadColourDelta(int* colour) {
  *colour = Mod256(int64_t{*colour} + ReadDelta());
}

// Keeps the first failure; later ones, often its consequences, do not replace it.
void hvqCDecTextParseRecon::SetError(uint32_t kind) {
  if (hvq::Succeeded(error)) error = HVQ_FAIL(kind);
}

// Raises the plane's largest colour step. Only bitmaps and index maps report here, so a plane made
// of painted lines alone keeps 0, even if its lines differ or ramp.
void hvqCDecTextParseRecon::Diff(int a, int b) {
  const uint32_t d = static_cast<uint32_t>(std::abs(a - b));
  if (d > max_diff[plane]) max_diff[plane] = d;
}

// ---------------------------------------------------------------- one plane

hvq::Result hvqCDecTextParseRecon::DecodePlane(int p, hvqTextPlaneState* prev_state, hvqTextPlaneState* cur_state,
                                               uint8_t* dst) {
  // The caller sets luma_stride and the left_ref and top_ref of cur_state beforehand; only the
  // decoded fields of that state are reset below.
  if (p < 0 || p > 2 || prev_state == nullptr || cur_state == nullptr || dst == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  plane = p;
  size = p == 0 ? 16 : 8;
  log2_size = p == 0 ? 4 : 3;
  stride = p == 0 ? luma_stride : luma_stride / 2;
  out = dst;
  cur = cur_state;
  prev = prev_state;
  lines = cur_state;
  error = 0;
  max_diff[p] = 0;
  hvqTextPlaneState& c = *cur;
  const uint32_t full = (1u << size) - 1;
  c.line_colour_count = 0;
  c.palette_count = 0;
  c.mask = 0;
  c.line_count = 0;
  c.first_line = 0;
  c.copy_lines = c.solid_lines = c.single_colour = 0;
  // Mode 0 paints rows, mode 1 paints columns and mode 2 has no painted lines, which leaves the
  // mask at 0.
  if (ReadRowsFlag()) {
    c.mode = 0;
  } else {
    c.mode = ReadColumnsFlag() ? 1 : 2;
  }
  if (c.mode != 2) {
    if (ReadAllLinesFlag()) {
      c.mask = static_cast<uint16_t>(full);
      c.line_count = static_cast<uint8_t>(size);
      c.first_line = 0;
    } else {
      const uint32_t mask = ReadLineMask() & full;
      // A plane in mode 0 or 1 needs at least one line: first_line comes from a count of trailing
      // zeros, which is undefined for 0, and the index map starts from that line.
      if (mask == 0) {
        SetError(kKindTextMask);
        return error;
      }
      c.mask = static_cast<uint16_t>(mask);
      c.line_count = static_cast<uint8_t>(__builtin_popcount(mask));
      c.first_line = static_cast<uint8_t>(__builtin_ctz(mask));
    }
    // A lone line has no flags, so all three stay 0 and it is read as a colour with a slope.
    // Copied and single-colour lines are special cases of solid ones, hence the nesting.
    if (c.line_count > 1) {
      c.solid_lines = static_cast<uint8_t>(ReadSolidLinesFlag());
      if (c.solid_lines) {
        c.copy_lines = static_cast<uint8_t>(ReadCopyLinesFlag());
        if (!c.copy_lines) c.single_colour = static_cast<uint8_t>(ReadSingleColourFlag());
      }
    }
    // The lines must be painted before the rest, because their samples are the references for the
    // index map and select contexts in the CABAC bitmap.
    FillLines();
  }
  // A full mask has already covered every sample, so nothing more is read. In mode 2 the mask is 0
  // and this part codes the whole plane.
  if (c.mask != full) {
    const int kind = static_cast<int>(ReadTwoColourFlag()) + 1;
    if (kind == 2) {
      c.palette_count = 2;
      TwoColourBitmap();
    } else {
      c.palette_count = 0;
      IndexMap();
    }
  }
  return error;
}

// Gives the neighbouring sample just outside the plane at the start of line i: left of row i in
// mode 0, above column i otherwise. Null means there is no such neighbour.
const uint8_t* hvqCDecTextParseRecon::LineRef(int i) const {
  if (cur->mode == 0) return cur->left_ref ? cur->left_ref + i * stride : nullptr;
  return cur->top_ref ? cur->top_ref + i : nullptr;
}

void hvqCDecTextParseRecon::Fill(int line, int colour) {
  if (cur->mode == 1) {
    FillColumn(Line(line), colour);
  } else {
    FillRow(Line(line), colour);
  }
}

// Keeps the colours distinct and in order of first use. It is called at most once per painted
// line, so the list has at most size entries.
void hvqCDecTextParseRecon::AddLineColour(int c) {
  hvqTextPlaneState& s = *cur;
  for (int k = 0; k < s.line_colour_count; ++k) {
    if (s.line_colours[k] == c) return;
  }
  s.line_colours[s.line_colour_count++] = static_cast<uint8_t>(c);
}

void hvqCDecTextParseRecon::FillLines() {
  hvqTextPlaneState& s = *cur;
  const bool has_ref = (s.mode == 0 ? s.left_ref : s.top_ref) != nullptr;
  // With a neighbour, each line continues its own reference sample and no bits are read; without
  // one, a single colour is read for all the lines.
  if (s.copy_lines) {
    int c = 0;
    if (!has_ref) ReadColour(&c);
    for (int i = 0; i < size; ++i) {
      if (!(s.mask >> i & 1)) continue;
      const int v = has_ref ? *LineRef(i) : c;
      Fill(i, v);
      AddLineColour(v);
    }
    return;
  }
  // One colour for all lines, predicted only from the neighbour of the first painted line.
  if (s.single_colour) {
    int c = 0;
    if (has_ref) {
      c = *LineRef(s.first_line);
      ReadColourDelta(&c);
    } else {
      ReadColour(&c);
    }
    for (int i = 0; i < size; ++i) {
      if (s.mask >> i & 1) Fill(i, c);
    }
    s.line_colours[0] = static_cast<uint8_t>(c);
    s.line_colour_count = 1;
    return;
  }
  // Each line has its own colour: a delta from its neighbour or, without neighbours, from the line
  // before. There the first line is raw, so 200 followed by delta 60 gives 200 and then 4.
  int previous = 0;
  bool first = true;
  for (int i = s.first_line; i < size; ++i) {
    if (!(s.mask >> i & 1)) continue;
    int c = 0;
    if (first && !has_ref) {
      ReadColour(&c);
    } else {
      c = has_ref ? *LineRef(i) : previous;
      ReadColourDelta(&c);
    }
    first = false;
    previous = c;
    AddLineColour(c);
    // The slope follows the colour of the same line in the stream, so both must be read before the
    // next line. Only the start colour of a ramp enters line_colours.
    if (!s.solid_lines) {
      const int32_t slope = ReadDelta();
      if (s.mode == 1) {
        RampColumn(Line(i), c, slope);
      } else {
        RampRow(Line(i), c, slope);
      }
    } else {
      Fill(i, c);
    }
  }
}

// ---------------------------------------------------------------- colours of bitmaps and maps

void hvqCDecTextParseRecon::PredictionList(const uint8_t** list, int* count) const {
  // The previous state takes precedence over this plane's own lines. Its palette is preferred; a
  // plane fully covered by lines has none, so its line colours stand in.
  if (HasLeftText()) {
    if (prev->palette_count > 0) {
      *list = prev->palette;
      *count = std::min(prev->palette_count, 256);
    } else {
      *list = prev->line_colours;
      *count = prev->line_colour_count;
    }
  } else if (cur->line_count > 0) {
    *list = cur->line_colours;
    *count = cur->line_colour_count;
  } else {
    *list = nullptr;
    *count = 0;
  }
}

// An empty list costs no flag and a list of one costs no index. With five entries the index has
// TextIndexBits(4) = 3 bits, and values 5 to 7 fail, leaving *colour as it was.
bool hvqCDecTextParseRecon::ReadPaletteColour(const uint8_t* list, int count, int* colour) {
  if (count == 0 || !ReadFromPredictionFlag()) {
    ReadColour(colour);
    return true;
  }
  if (count == 1) {
    *colour = list[0];
    return true;
  }
  const uint32_t i = ReadBits(TextIndexBits(count - 1));
  if (i >= static_cast<uint32_t>(count)) {
    SetError(kKindTextRange);
    return false;
  }
  *colour = list[i];
  return true;
}

void hvqCDecTextParseRecon::TwoColourBitmap() {
  hvqTextPlaneState& s = *cur;
  const uint8_t* list = nullptr;
  int count = 0;
  PredictionList(&list, &count);
  int c[2] = {0, 0};
  // A cleared flag does not mean raw colours: the last branch then reads each colour by itself,
  // still with the list as prediction.
  if (count == 2 && ReadReuseBothFlag()) {
    c[0] = list[0];
    c[1] = list[1];
  } else if (count == 0) {
    ReadColour(&c[0]);
    ReadColour(&c[1]);
  } else {
    // A colour that cannot be had keeps 0; the plane has failed anyway.
    ReadPaletteColour(list, count, &c[0]);
    ReadPaletteColour(list, count, &c[1]);
  }
  // The palette copy lets a later plane predict from these colours; DecodePlane has already set
  // palette_count to 2.
  for (int k = 0; k < 2; ++k) s.two_colours[k] = s.palette[k] = static_cast<uint8_t>(c[k]);
  Diff(c[0], c[1]);
  ReadBitmap();
}

// Any v at or past the palette's end means a new colour, which is read and appended. A colour that
// is already there is appended again, and colour_index then names the later entry.
bool hvqCDecTextParseRecon::TakeIndex(uint8_t* sample, uint32_t v, const uint8_t* list, int count) {
  hvqTextPlaneState& s = *cur;
  if (v < static_cast<uint32_t>(s.palette_count)) {
    *sample = s.palette[v];
    return true;
  }
  int c = 0;
  if (!ReadPaletteColour(list, count, &c)) return false;
  // A plane has at most 256 samples, so the palette never runs past its table.
  if (s.palette_count < 256) {
    colour_index[c] = static_cast<uint8_t>(s.palette_count);
    s.palette[s.palette_count++] = static_cast<uint8_t>(c);
  }
  *sample = static_cast<uint8_t>(c);
  return true;
}

void hvqCDecTextParseRecon::ReadSample(uint8_t* sample, int r, int selector, const uint8_t* list, int count) {
  hvqTextPlaneState& s = *cur;
  if (ReadSameAsRefFlag(selector)) {
    *sample = static_cast<uint8_t>(r);
    return;
  }
  // The flag has ruled out r, so its entry is left out of the numbering; 255 means r has none.
  // With four entries and x = 1, two bits are read: 0, 1 and 2 become entries 0, 2 and 3, and 3
  // becomes 4, a new colour. With no other entry left, no index is read and a new colour follows.
  const int x = colour_index[r];
  const int n = s.palette_count - (x != 255 ? 1 : 0);
  uint32_t v = n > 0 ? ReadBits(TextIndexBits(n)) : static_cast<uint32_t>(s.palette_count);
  if (v >= static_cast<uint32_t>(x)) ++v;
  if (TakeIndex(sample, v, list, count)) Diff(*sample, r);
}

// Called only when left and above differ, as otherwise the second flag would tell nothing.
void hvqCDecTextParseRecon::ReadSampleTwoRefs(uint8_t* sample, int left, int above, const uint8_t* list,
                                              int count) {
  hvqTextPlaneState& s = *cur;
  if (ReadSameAsLeftFlag()) {
    *sample = static_cast<uint8_t>(left);
    return;
  }
  if (ReadSameAsAboveFlag()) {
    *sample = static_cast<uint8_t>(above);
    Diff(left, above);
    return;
  }
  const int xl = colour_index[left], xa = colour_index[above];
  const int n = s.palette_count - (xl != 255 ? 1 : 0) - (xa != 255 ? 1 : 0);
  // Below zero, colour_index names more entries than the palette holds, so no index can be formed.
  if (n < 0) {
    SetError(kKindTextExcluded);
    return;
  }
  uint32_t v = n > 0 ? ReadBits(TextIndexBits(n)) : static_cast<uint32_t>(s.palette_count);
  // The lower excluded entry must be stepped over first, since that step can move v onto the
  // higher one. With five entries, xl = 3 and xa = 1, the values 0, 1, 2 and 3 become 0, 2, 4 and
  // 5, the last being a new colour.
  if (v >= static_cast<uint32_t>(std::min(xl, xa))) ++v;
  if (v >= static_cast<uint32_t>(std::max(xl, xa))) ++v;
  if (TakeIndex(sample, v, list, count)) Diff(*sample, left);
}

// Codes a line from the finished line ref beside it. The first sample has only ref to go by; later
// ones also have the sample before them, here called left even when the lines are columns.
void hvqCDecTextParseRecon::ReadLine(uint8_t* line, const uint8_t* ref, const uint8_t* list, int count) {
  const int step = sample_step();
  ReadSample(&line[0], ref[0], -1, list, count);
  ResetRun();
  for (int k = 1; k < size; ++k) {
    const int left = line[(k - 1) * step], above = ref[k * step];
    if (left == above) {
      ReadSample(&line[k * step], left, above, list, count);
    } else {
      ReadSampleTwoRefs(&line[k * step], left, above, list, count);
    }
    UpdateRun(line[k * step], left);
  }
}

void hvqCDecTextParseRecon::IndexMap() {
  hvqTextPlaneState& s = *cur;
  // 255 marks a colour without a palette entry. Colours of painted lines start that way too: they
  // enter the palette only when a sample codes them as new.
  std::memset(colour_index, 255, sizeof(colour_index));
  const uint8_t* list = nullptr;
  int count = 0;
  PredictionList(&list, &count);
  // Without painted lines the first sample seeds the palette and the first row is predicted along
  // itself; each later row then uses the row above.
  if (s.mode == 2) {
    int c = 0;
    if (ReadPaletteColour(list, count, &c)) out[0] = static_cast<uint8_t>(c);
    s.palette[0] = out[0];
    colour_index[out[0]] = 0;
    s.palette_count = 1;
    ResetRun();
    for (int k = 1; k < size; ++k) {
      ReadSample(&out[k], out[k - 1], -2, list, count);
      UpdateRun(out[k], out[k - 1]);
    }
    for (int i = 1; i < size; ++i) ReadLine(Line(i), Line(i - 1), list, count);
    return;
  }
  for (int i = s.first_line - 1; i >= 0; --i) ReadLine(Line(i), Line(i + 1), list, count);
  for (int i = s.first_line + 1; i < size; ++i) {
    if (!(s.mask >> i & 1)) ReadLine(Line(i), Line(i - 1), list, count);
  }
}

// Runs the two-reference read on a given palette state and colour_index table, without a
// prediction list. It returns the sample or -1; a new colour is appended to the given state.
int hvqCDecTextParseRecon::ReadSampleTwoRefsForTest(hvqTextPlaneState* state, const uint8_t* index, int left,
                                                    int above, hvq::Result* result) {
  cur = prev = lines = state;
  error = 0;
  std::memcpy(colour_index, index, sizeof(colour_index));
  uint8_t sample = 0;
  ReadSampleTwoRefs(&sample, left, above, nullptr, 0);
  if (result) *result = error;
  return hvq::Failed(error) ? -1 : sample;
}

// ---------------------------------------------------------------- CAVLC

hvqCDecTextParseReconCavlc* hvqCDecTextParseReconCavlc::Create(hvq::Result* result, hvqScCAVLCDecMBSyntax* syntax) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  auto* p = new (std::nothrow) hvqCDecTextParseReconCavlc(syntax);
  if (p == nullptr) *result = HVQ_FAIL(hvq::kObjectAlloc);
  return p;
}

uint32_t hvqCDecTextParseReconCavlc::ReadRowsFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadColumnsFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadLineMask() { return syntax_->ReadRawBits(size); }
uint32_t hvqCDecTextParseReconCavlc::ReadCopyLinesFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadSolidLinesFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadSingleColourFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadAllLinesFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadTwoColourFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadReuseBothFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadFromPredictionFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadSameAsLeftFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadSameAsAboveFlag() { return syntax_->ReadRawBit(); }
uint32_t hvqCDecTextParseReconCavlc::ReadSameAsRefFlag(int) { return syntax_->ReadRawBit(); }
// A width of 0 takes nothing from the stream.
uint32_t hvqCDecTextParseReconCavlc::ReadBits(int n) { return n > 0 ? syntax_->ReadRawBits(n) : 0; }

// A delta out of range is still returned; the recorded error fails the plane while the colour
// arithmetic wraps.
int32_t hvqCDecTextParseReconCavlc::ReadDelta() {
  const int32_t v = syntax_->ReadRawSe();
  if (DeltaTooLarge(v)) SetError(kKindTextRange);
  return v;
}

// Painted lines have no bits in the stream. In the others bit k belongs to sample k: with size 8,
// the value 5 gives samples 0 and 2 the second colour.
void hvqCDecTextParseReconCavlc::ReadBitmap() {
  const hvqTextPlaneState& s = *cur;
  for (int i = 0; i < size; ++i) {
    if (s.mask >> i & 1) continue;
    const uint32_t v = syntax_->ReadRawBits(size);
    uint8_t* line = Line(i);
    for (int k = 0; k < size; ++k) line[k * sample_step()] = s.two_colours[(v >> k) & 1];
  }
}

// ---------------------------------------------------------------- CABAC

hvqCDecTextParseReconCabac* hvqCDecTextParseReconCabac::Create(hvq::Result* result, int memory_tag,
                                                               hvqCABACDecMBSyntax* syntax) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  auto* p = new (std::nothrow) hvqCDecTextParseReconCabac(memory_tag, syntax);
  if (p == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  // The context table is allocated outside the constructor so that its failure can be reported;
  // the half-built object is then deleted.
  const hvq::Result r = p->Construct();
  if (hvq::Failed(r)) {
    delete p;
    *result = r;
    return nullptr;
  }
  return p;
}

hvq::Result hvqCDecTextParseReconCabac::Construct() {
  text_ctx_ = static_cast<uint8_t*>(ns_util::AlignedMalloc(kTextContexts, 0, 0));
  if (text_ctx_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  ResetContexts();
  return 0;
}

hvqCDecTextParseReconCabac::~hvqCDecTextParseReconCabac() { ns_util::AlignedFree(text_ctx_); }

// The mask and run are cleared too, as they select contexts and would otherwise carry over from
// earlier planes.
void hvqCDecTextParseReconCabac::ResetContexts() {
  std::memcpy(text_ctx_, kTextContextInit, kTextContexts);
  prev_mask_ctx_ = 0;
  run_ = 0;
}

uint32_t hvqCDecTextParseReconCabac::Bin(int ctx) { return syntax_->ReadBin(&text_ctx_[ctx]); }

uint32_t hvqCDecTextParseReconCabac::ReadRowsFlag() {
  return Bin(0 + (HasLeftText() && prev->mode == 0 ? 1 : 0));
}
uint32_t hvqCDecTextParseReconCabac::ReadColumnsFlag() { return Bin(2); }

uint32_t hvqCDecTextParseReconCabac::ReadLineMask() {
  uint32_t mask = 0;
  for (int i = 0; i < size; ++i) mask |= Bin(5 + ((prev_mask_ctx_ >> i) & 1)) << i;
  return mask;
}

uint32_t hvqCDecTextParseReconCabac::ReadCopyLinesFlag() { return Bin(9 + (Prev(&hvqTextPlaneState::copy_lines) ? 1 : 0)); }
uint32_t hvqCDecTextParseReconCabac::ReadSolidLinesFlag() { return Bin(7 + (Prev(&hvqTextPlaneState::solid_lines) ? 1 : 0)); }
uint32_t hvqCDecTextParseReconCabac::ReadSingleColourFlag() {
  return Bin(11 + (Prev(&hvqTextPlaneState::single_colour) ? 1 : 0));
}

uint32_t hvqCDecTextParseReconCabac::ReadAllLinesFlag() {
  const uint32_t full = (1u << size) - 1;
  // The earlier mask counts only if both planes paint rows, since rows can continue across the
  // left edge; cur->mode must therefore be set before this call.
  prev_mask_ctx_ = cur->mode == 0 && HasLeftText() && prev->mode == 0 ? prev->mask : 0;
  return Bin(3 + (prev_mask_ctx_ == full ? 1 : 0));
}

// The context looks at the palette size alone, so an index map that ended with two colours counts
// like a bitmap.
uint32_t hvqCDecTextParseReconCabac::ReadTwoColourFlag() {
  return Bin(13 + (HasLeftText() && prev->palette_count == 2 ? 1 : 0));
}
uint32_t hvqCDecTextParseReconCabac::ReadReuseBothFlag() { return Bin(15); }
uint32_t hvqCDecTextParseReconCabac::ReadFromPredictionFlag() { return Bin(16); }
uint32_t hvqCDecTextParseReconCabac::ReadSameAsLeftFlag() { return Bin(17 + run_); }
uint32_t hvqCDecTextParseReconCabac::ReadSameAsAboveFlag() { return Bin(32); }

// ReadLine passes -1 for a line's first sample and the shared colour, 0 or more, when both
// references agree; the first row of a plane without lines passes -2 and uses the run contexts.
uint32_t hvqCDecTextParseReconCabac::ReadSameAsRefFlag(int selector) {
  if (selector >= 0) return Bin(17 + 16);
  if (selector == -1) return Bin(17 + 15);
  return Bin(17 + run_);
}

uint32_t hvqCDecTextParseReconCabac::ReadBits(int n) { return n > 0 ? syntax_->ReadBypassBits(n) : 0; }

int32_t hvqCDecTextParseReconCabac::ReadDelta() {
  const int32_t v = syntax_->ReadBypassSe();
  if (DeltaTooLarge(v)) SetError(kKindTextRange);
  return v;
}

void hvqCDecTextParseReconCabac::ReadBitmap() {
  const hvqTextPlaneState& s = *cur;
  const int step = sample_step();
  for (int i = 0; i < size; ++i) {
    if (s.mask >> i & 1) continue;
    uint8_t* line = Line(i);
    const uint8_t* above = i > 0 ? Line(i - 1) : nullptr;
    // The first sample of a line is a bypass bit; each later bin says whether the colour stays (1)
    // or flips (0). Start 0 with bins 1, 0, 1 gives 0, 0, 1, 1.
    uint32_t sel = syntax_->ReadBypassBit() & 1;
    line[0] = s.two_colours[sel];
    ResetRun();
    for (int k = 1; k < size; ++k) {
      // If the line above, painted or decoded, has the previous sample's colour here, context 33
      // replaces the run context.
      const int ctx = above && above[k * step] == line[(k - 1) * step] ? 17 + 16 : 17 + run_;
      if (!Bin(ctx)) sel ^= 1;
      line[k * step] = s.two_colours[sel];
      UpdateRun(line[k * step], line[(k - 1) * step]);
    }
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
