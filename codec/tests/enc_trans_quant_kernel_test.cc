// The optimised routines of the encoder's transform-and-quantisation table against the plain
// routines: every subset of the levels the factory tests (limited to this machine's), seeded
// random and extreme inputs, inputs that end exactly where the routine's reach ends (so that
// AddressSanitizer reports a longer read), sentinels around every output, and which routine
// each slot holds for every flag word.
//
// The quantisers' results (and the four flags of the 4x4 quad quantiser) are compared by class,
// 0, 1 (every non-zero level is +-1) or larger: the plain routines return the OR of the level
// magnitudes, the optimised ones the largest magnitude or the 16-bit OR, and the decimation
// rules test exactly those classes. The DC quantisers' plain routines return a 0/1 flag, so
// there only zero and non-zero are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/encoder/trans_quant.h"
#include "codec/encoder/x86/trans_quant_x86.h"
#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"

namespace codec_test {
namespace enc_trans_quant_kernel_test_cases {
namespace {

using ns_avc::hvqCEncTransQuant;
using ns_avc::hvqTransQuantKernels;

struct TqDeleter {
  void operator()(hvqCEncTransQuant* t) const { delete t; }
};
using TqPtr = std::unique_ptr<hvqCEncTransQuant, TqDeleter>;
TqPtr MakeTq(uint32_t flags) {
  hvq::Result r = 0;
  return TqPtr(hvqCEncTransQuant::Create(nullptr, flags, &r));
}

// ---- buffers whose last element is the last byte of their allocation

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kFront = 64;  // sentinel bytes before the block (at least)

// A block of `bytes` bytes at `offset` modulo 32 (0: 32-byte aligned; 16: 16-byte but not
// 32-byte aligned; 2: only 2-byte aligned), ending where the allocation ends, with sentinel
// bytes in front of it.
class TailBlock {
 public:
  TailBlock(size_t bytes, size_t offset) : bytes_(bytes) {
    front_ = kFront + offset;
    void* p = nullptr;
    if (posix_memalign(&p, 32, front_ + bytes) != 0) std::abort();
    base_.reset(static_cast<uint8_t*>(p));
    std::memset(base_.get(), kSentinel, front_ + bytes);
  }
  uint8_t* data() { return base_.get() + front_; }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  // The block and the bytes in front of it.
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(base_.get(), base_.get() + front_ + bytes_); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> base_;
  size_t front_ = 0, bytes_ = 0;
};

// Alignment of the blocks in a variant: 32-byte, 16-byte (not 32), 2-byte (every routine of this
// table accepts unaligned buffers, a superset of what the slots require).
size_t AlignmentOf(int variant) { return (variant % 3 == 0) ? 0 : (variant % 3 == 1) ? 16 : 2; }

int Class(int v) { return v == 0 ? 0 : v == 1 ? 1 : 2; }

std::string Diff(const char* what, const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  if (want == got) return {};
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      std::ostringstream s;
      s << what << " differs at byte " << i << " of " << want.size() << " (plain " << int{want[i]} << ", optimised "
        << int{got[i]} << ")";
      return s.str();
    }
  }
  return std::string(what) + " differs in size";
}

// ---- inputs

// A pixel block pair: rows of `width` samples, `rows` rows, each with its own stride, the last
// row of each ending at its allocation's end.
struct PixelPair {
  PixelPair(int width, int rows, int s1, int s2, size_t offset)
      : a(static_cast<size_t>((rows - 1) * s1 + width), offset), b(static_cast<size_t>((rows - 1) * s2 + width), offset),
        stride1(s1), stride2(s2), width(width), rows(rows) {}
  uint8_t& p1(int r, int c) { return a.data()[r * stride1 + c]; }
  uint8_t& p2(int r, int c) { return b.data()[r * stride2 + c]; }
  TailBlock a, b;
  int stride1, stride2, width, rows;
};

// The transforms' residual shapes: 0 equal blocks, 1 255 - 0, 2 0 - 255, 3 one difference,
// 4 stripes, 5 ramps, 6 random extremes (0 or 255), then random.
void FillPixels(PixelPair& p, std::mt19937& rng, int variant) {
  const int shape = variant < 7 ? variant : 7;
  const int spot_r = static_cast<int>(rng() % static_cast<unsigned>(p.rows)), spot_c = static_cast<int>(rng() % static_cast<unsigned>(p.width));
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.width; ++c) {
      uint8_t x = static_cast<uint8_t>(rng()), y = static_cast<uint8_t>(rng());
      switch (shape) {
        case 0: y = x; break;
        case 1: x = 255, y = 0; break;
        case 2: x = 0, y = 255; break;
        case 3: y = x; if (r == spot_r && c == spot_c) x = static_cast<uint8_t>(y ^ 0x80); break;
        case 4: x = (c & 1) ? 255 : 0, y = (r & 1) ? 255 : 0; break;
        case 5: x = static_cast<uint8_t>(16 * c + r), y = static_cast<uint8_t>(255 - 16 * r - c); break;
        case 6: x = (rng() & 1) ? 255 : 0, y = (rng() & 1) ? 255 : 0; break;
        default: break;
      }
      p.p1(r, c) = x;
      p.p2(r, c) = y;
    }
  }
}

int PickStride(std::mt19937& rng, int width) {
  static const int kStrides[] = {0, 1, 3, 8, 17, 48};
  return width + kStrides[rng() % std::size(kStrides)];
}

// Multiplier and addend of a quantiser position: the encoder's tables (flat or weighted, intra
// or inter, any QP) or any pair the encoder's tables could hold (bias x mf <= 0x8000).
void PickTable(std::mt19937& rng, const hvqCEncTransQuant& tq_flat, const hvqCEncTransQuant& tq_weighted, int n,
               uint16_t* mf, uint16_t* bias) {
  const int how = static_cast<int>(rng() % 3);
  if (how < 2) {
    const hvqCEncTransQuant& tq = how == 0 ? tq_flat : tq_weighted;
    const int kind = static_cast<int>(rng() & 1), qp = static_cast<int>(rng() % 52);
    const hvqCEncTransQuant::TableRow& row = n == 16 ? tq.table4[kind][qp] : tq.table8[kind][qp];
    std::memcpy(mf, row.mf, sizeof(uint16_t) * static_cast<size_t>(n));
    std::memcpy(bias, row.bias, sizeof(uint16_t) * static_cast<size_t>(n));
    return;
  }
  for (int k = 0; k < n; ++k) {
    mf[k] = static_cast<uint16_t>(1 + rng() % 65535);
    bias[k] = static_cast<uint16_t>(rng() % (0x8000u / mf[k] + 1));
  }
}

// Coefficients to quantise: 0 all zero, 1 a single -1 (bias 0 set by the caller), 2 the
// extremes of 16 bits, 3 levels of magnitude one, 4 transform outputs of random residuals,
// then random 16-bit values (dense or sparse).
void FillCoefs(int16_t* c, int n, std::mt19937& rng, int variant, const uint16_t* mf, const uint16_t* bias) {
  const int spot = static_cast<int>(rng() % static_cast<unsigned>(n));
  for (int k = 0; k < n; ++k) {
    int16_t v = static_cast<int16_t>(rng());
    switch (variant < 6 ? variant : 6 + static_cast<int>(rng() % 3)) {
      case 0: v = 0; break;
      case 1: v = k == spot ? -1 : 0; break;
      case 2: v = static_cast<int16_t>((rng() & 1) ? 32767 : -32768); break;
      case 3: {
        // A magnitude that quantises to exactly 1 (or 0), either sign.
        const uint32_t need = (65536u + mf[k] - 1) / mf[k];  // smallest s with q = 1
        const uint32_t a = need > bias[k] ? need - bias[k] : 0;
        v = static_cast<int16_t>(a > 32767 ? 0 : (rng() & 1) ? static_cast<int>(a) : -static_cast<int>(a));
        if (rng() % 3 == 0) v = 0;
        break;
      }
      case 4: v = static_cast<int16_t>(static_cast<int>(rng() % 8161) - 4080); break;
      case 6: break;
      case 7: v = rng() % 4 == 0 ? v : 0; break;
      default: v = static_cast<int16_t>(static_cast<int>(rng() % 201) - 100); break;
    }
    c[k] = v;
  }
}

// ---- the rows: one per slot

struct Env {
  const hvqTransQuantKernels& plain;
  const hvqTransQuantKernels& opt;
  const hvqCEncTransQuant& flat;
  const hvqCEncTransQuant& weighted;
  std::mt19937& rng;
  int variant;
};

std::string StateAfter(const char* slot) {
  const std::string left = MachineStateLeft();
  return left.empty() ? std::string() : std::string(slot) + " leaves " + left;
}

using Transform = void (*)(int16_t*, const uint8_t*, int, const uint8_t*, int);
std::string CheckTransform(Env& e, Transform hvqTransQuantKernels::*slot, int width, int rows, int outs) {
  PixelPair p(width, rows, PickStride(e.rng, width), PickStride(e.rng, width), AlignmentOf(e.variant + 1));
  FillPixels(p, e.rng, e.variant);
  TailBlock want(sizeof(int16_t) * static_cast<size_t>(outs), AlignmentOf(e.variant));
  TailBlock got(sizeof(int16_t) * static_cast<size_t>(outs), AlignmentOf(e.variant));
  (e.plain.*slot)(want.as<int16_t>(), p.a.data(), p.stride1, p.b.data(), p.stride2);
  (e.opt.*slot)(got.as<int16_t>(), p.a.data(), p.stride1, p.b.data(), p.stride2);
  if (std::string s = StateAfter("transform"); !s.empty()) return s;
  return Diff("coefficients", want.Snapshot(), got.Snapshot());
}

using DcQuant = int (*)(int16_t*, uint16_t, uint16_t);
std::string CheckDc(Env& e, DcQuant hvqTransQuantKernels::*slot, int n) {
  const ns_avc::hvqFlatQuantTables& f = ns_avc::FlatQuantTables();
  const int qp = static_cast<int>(e.rng() % 52), kind = static_cast<int>(e.rng() & 1);
  uint16_t mf = static_cast<uint16_t>(f.mf4[qp][0] >> 1), bias = static_cast<uint16_t>(2 * f.bias4[kind][qp][0]);
  if (e.variant % 4 == 3) {
    mf = static_cast<uint16_t>(1 + e.rng() % 65535);
    bias = static_cast<uint16_t>(e.rng() % (0x8000u / mf + 1));
  }
  TailBlock want(sizeof(int16_t) * static_cast<size_t>(n), AlignmentOf(e.variant));
  TailBlock got(sizeof(int16_t) * static_cast<size_t>(n), AlignmentOf(e.variant));
  int16_t* in = want.as<int16_t>();
  const int shape = e.variant < 6 ? e.variant : 6;
  for (int k = 0; k < n; ++k) {
    switch (shape) {
      case 0: in[k] = 0; break;
      case 1: in[k] = 4080; break;  // a constant 255 residual
      case 2: in[k] = static_cast<int16_t>((e.rng() & 1) ? 4080 : -4080); break;
      case 3: in[k] = static_cast<int16_t>((e.rng() & 1) ? 32767 : -32768); break;
      case 4: in[k] = k == 0 ? 3 : 0; break;   // odd sums: 3 rounds to 2
      case 5: in[k] = k == 0 ? -3 : 0; break;  // and -3 to -1
      default: in[k] = static_cast<int16_t>(e.rng() % 2 ? static_cast<int>(e.rng() % 8161) - 4080 : static_cast<int16_t>(e.rng())); break;
    }
  }
  if (shape == 4 || shape == 5) mf = 65535, bias = 0;  // levels show the rounded sums
  std::memcpy(got.data(), want.data(), sizeof(int16_t) * static_cast<size_t>(n));
  const int r_want = (e.plain.*slot)(want.as<int16_t>(), mf, bias);
  const int r_got = (e.opt.*slot)(got.as<int16_t>(), mf, bias);
  if (std::string s = StateAfter("dc quantiser"); !s.empty()) return s;
  if ((r_want != 0) != (r_got != 0)) return "non-zero flag " + std::to_string(r_want) + " vs " + std::to_string(r_got);
  return Diff("levels", want.Snapshot(), got.Snapshot());
}

std::string CheckQuant(Env& e, int (*hvqTransQuantKernels::*slot)(int16_t*, const uint16_t*, const uint16_t*), int n) {
  TailBlock mf(sizeof(uint16_t) * static_cast<size_t>(n), AlignmentOf(e.variant + 2));
  TailBlock bias(sizeof(uint16_t) * static_cast<size_t>(n), AlignmentOf(e.variant + 1));
  PickTable(e.rng, e.flat, e.weighted, n, mf.as<uint16_t>(), bias.as<uint16_t>());
  if (e.variant == 1) std::memset(bias.data(), 0, sizeof(uint16_t) * static_cast<size_t>(n));
  TailBlock want(sizeof(int16_t) * static_cast<size_t>(n), AlignmentOf(e.variant));
  TailBlock got(sizeof(int16_t) * static_cast<size_t>(n), AlignmentOf(e.variant));
  FillCoefs(want.as<int16_t>(), n, e.rng, e.variant, mf.as<uint16_t>(), bias.as<uint16_t>());
  std::memcpy(got.data(), want.data(), sizeof(int16_t) * static_cast<size_t>(n));
  const int r_want = (e.plain.*slot)(want.as<int16_t>(), mf.as<uint16_t>(), bias.as<uint16_t>());
  const int r_got = (e.opt.*slot)(got.as<int16_t>(), mf.as<uint16_t>(), bias.as<uint16_t>());
  if (std::string s = StateAfter("quantiser"); !s.empty()) return s;
  if (Class(r_want) != Class(r_got)) return "result class " + std::to_string(r_want) + " vs " + std::to_string(r_got);
  return Diff("levels", want.Snapshot(), got.Snapshot());
}

std::string CheckQuantQuad(Env& e) {
  TailBlock mf(32, AlignmentOf(e.variant + 2)), bias(32, AlignmentOf(e.variant + 1));
  PickTable(e.rng, e.flat, e.weighted, 16, mf.as<uint16_t>(), bias.as<uint16_t>());
  if (e.variant == 1) std::memset(bias.data(), 0, 32);
  TailBlock want(128, AlignmentOf(e.variant)), got(128, AlignmentOf(e.variant));
  for (int b = 0; b < 4; ++b) {
    // Mixed blocks: one of them often all zero while the others are not.
    const int v = (e.variant >= 6 && b == static_cast<int>(e.rng() % 4)) ? 0 : e.variant;
    FillCoefs(want.as<int16_t>() + 16 * b, 16, e.rng, v, mf.as<uint16_t>(), bias.as<uint16_t>());
  }
  std::memcpy(got.data(), want.data(), 128);
  TailBlock nz_want(16, 4), nz_got(16, 4);
  int* nw = nz_want.as<int>();
  int* ng = nz_got.as<int>();
  const int r_want = e.plain.Quant4x4x4(want.as<int16_t>(), nw, mf.as<uint16_t>(), bias.as<uint16_t>());
  const int r_got = e.opt.Quant4x4x4(got.as<int16_t>(), ng, mf.as<uint16_t>(), bias.as<uint16_t>());
  if (std::string s = StateAfter("quad quantiser"); !s.empty()) return s;
  if (Class(r_want) != Class(r_got)) return "result class " + std::to_string(r_want) + " vs " + std::to_string(r_got);
  for (int b = 0; b < 4; ++b) {
    int a, g;
    std::memcpy(&a, nz_want.data() + 4 * b, 4);
    std::memcpy(&g, nz_got.data() + 4 * b, 4);
    if (Class(a) != Class(g)) return "nz[" + std::to_string(b) + "] class " + std::to_string(a) + " vs " + std::to_string(g);
  }
  return Diff("levels", want.Snapshot(), got.Snapshot());
}

std::string CheckZigzag4(Env& e) {
  TailBlock src(32, AlignmentOf(e.variant + 1));
  FillCoefs(src.as<int16_t>(), 16, e.rng, e.variant == 2 ? 2 : 6, nullptr, nullptr);
  TailBlock want(32, AlignmentOf(e.variant)), got(32, AlignmentOf(e.variant));
  e.plain.Zigzag4x4(want.as<int16_t>(), src.as<int16_t>());
  e.opt.Zigzag4x4(got.as<int16_t>(), src.as<int16_t>());
  if (std::string s = StateAfter("zigzag_4x4"); !s.empty()) return s;
  return Diff("scan", want.Snapshot(), got.Snapshot());
}

std::string CheckZigzag8(Env& e) {
  TailBlock src(128, AlignmentOf(e.variant + 1));
  FillCoefs(src.as<int16_t>(), 64, e.rng, e.variant == 2 ? 2 : 6, nullptr, nullptr);
  TailBlock want(128, AlignmentOf(e.variant)), got(128, AlignmentOf(e.variant));
  e.plain.Zigzag8x8(want.as<int16_t>(), src.as<int16_t>(), ns_avc::zigzag_8x8_order);
  e.opt.Zigzag8x8(got.as<int16_t>(), src.as<int16_t>(), ns_avc::zigzag_8x8_order);
  if (std::string s = StateAfter("zigzag_8x8"); !s.empty()) return s;
  return Diff("scan", want.Snapshot(), got.Snapshot());
}

std::string CheckZigzag8Cavlc(Env& e) {
  TailBlock src(128, AlignmentOf(e.variant + 1));
  int16_t* s = src.as<int16_t>();
  FillCoefs(s, 64, e.rng, e.variant == 2 ? 2 : 7, nullptr, nullptr);
  // Some groups empty, some holding only negative levels.
  for (int i = 0; i < 64; ++i) {
    const int pos = [&] {
      for (int j = 0; j < 64; ++j) {
        if (ns_avc::zigzag_8x8_cavlc_order[j] == i) return j;
      }
      return 0;
    }();
    if (e.variant % 4 == 1 && pos / 16 == 2) s[i] = 0;
    if (e.variant % 4 == 3 && pos / 16 == 1 && s[i] > 0) s[i] = static_cast<int16_t>(-s[i]);
  }
  TailBlock want(128, AlignmentOf(e.variant)), got(128, AlignmentOf(e.variant));
  TailBlock nz_want(16, 4), nz_got(16, 4);
  for (int g = 0; g < 4; ++g) {
    // Callers clear the flags; flags already set must stay set.
    const int32_t v = e.variant % 2 ? static_cast<int32_t>(e.rng() & 0x10101) : 0;
    std::memcpy(nz_want.data() + 4 * g, &v, 4);
    std::memcpy(nz_got.data() + 4 * g, &v, 4);
  }
  e.plain.Split8x8(want.as<int16_t>(), s, nz_want.as<int32_t>(), ns_avc::zigzag_8x8_cavlc_order);
  e.opt.Split8x8(got.as<int16_t>(), s, nz_got.as<int32_t>(), ns_avc::zigzag_8x8_cavlc_order);
  if (std::string st = StateAfter("zigzag_8x8_cavlc"); !st.empty()) return st;
  if (std::string d = Diff("nz", nz_want.Snapshot(), nz_got.Snapshot()); !d.empty()) return d;
  return Diff("scan", want.Snapshot(), got.Snapshot());
}

// Scanned levels for the run slots: 0 only position 0, 1 only the last position, 2 the first
// and last, 3 every position, 4 runs of length 6 (score-table edge), then random sparse.
void FillScan(int16_t* c, int n, std::mt19937& rng, int variant, bool allow_empty) {
  for (int k = 0; k < n; ++k) {
    const int16_t v = static_cast<int16_t>((rng() & 1) ? 1 + rng() % 3 : -static_cast<int>(1 + rng() % 3));
    switch (variant < 6 ? variant : 6) {
      case 0: c[k] = k == 0 ? v : 0; break;
      case 1: c[k] = k == n - 1 ? v : 0; break;
      case 2: c[k] = (k == 0 || k == n - 1) ? v : 0; break;
      case 3: c[k] = static_cast<int16_t>((rng() & 1) ? 32767 : -32768); break;
      case 4: c[k] = (k % 7 == 6) ? v : 0; break;
      case 5: c[k] = (k == 5 || k == 6) ? v : 0; break;
      default: c[k] = rng() % (1 + rng() % 8) == 0 ? v : 0; break;
    }
  }
  if (!allow_empty) {
    bool any = false;
    for (int k = 0; k < n; ++k) any = any || c[k] != 0;
    if (!any) c[rng() % static_cast<unsigned>(n)] = 1;
  }
}

std::string CheckRunLevel(Env& e, uint8_t (*hvqTransQuantKernels::*slot)(int16_t*, uint8_t*, int32_t*, const int16_t*), int n) {
  // The 15-coefficient slots read the DC entry in front of their block: the block of sixteen
  // ends at the allocation's end and its DC holds a value to ignore.
  const int total = n == 15 ? 16 : n;
  TailBlock src(sizeof(int16_t) * static_cast<size_t>(total), AlignmentOf(e.variant));
  int16_t* block = src.as<int16_t>();
  FillScan(block + (total - n), n, e.rng, e.variant, false);
  if (n == 15) block[0] = static_cast<int16_t>(e.rng());
  const int16_t* coef = block + (total - n);
  TailBlock lw(sizeof(int16_t) * static_cast<size_t>(n), 2), lg(sizeof(int16_t) * static_cast<size_t>(n), 2);
  TailBlock rw(static_cast<size_t>(n), 1), rg(static_cast<size_t>(n), 1);
  TailBlock last_w(4, 4), last_g(4, 4);
  const uint8_t cw = (e.plain.*slot)(lw.as<int16_t>(), rw.data(), last_w.as<int32_t>(), coef);
  const uint8_t cg = (e.opt.*slot)(lg.as<int16_t>(), rg.data(), last_g.as<int32_t>(), coef);
  if (std::string s = StateAfter("run_level"); !s.empty()) return s;
  if (cw != cg) return "count " + std::to_string(cw) + " vs " + std::to_string(cg);
  if (std::string d = Diff("last", last_w.Snapshot(), last_g.Snapshot()); !d.empty()) return d;
  if (std::string d = Diff("levels", lw.Snapshot(), lg.Snapshot()); !d.empty()) return d;
  return Diff("runs", rw.Snapshot(), rg.Snapshot());
}

std::string CheckRunScore(Env& e, uint8_t (*hvqTransQuantKernels::*slot)(const int16_t*), int n) {
  const int total = n == 15 ? 16 : n;
  TailBlock src(sizeof(int16_t) * static_cast<size_t>(total), AlignmentOf(e.variant));
  int16_t* block = src.as<int16_t>();
  FillScan(block + (total - n), n, e.rng, e.variant == 7 ? 0 : e.variant, e.variant == 7);
  if (e.variant == 7) std::memset(block, 0, sizeof(int16_t) * static_cast<size_t>(total));
  if (n == 15) block[0] = static_cast<int16_t>(e.rng() | 1);
  const int16_t* coef = block + (total - n);
  const uint8_t w = (e.plain.*slot)(coef);
  const uint8_t g = (e.opt.*slot)(coef);
  if (std::string s = StateAfter("run_score"); !s.empty()) return s;
  if (w != g) return "score " + std::to_string(w) + " vs " + std::to_string(g);
  return {};
}

struct Row {
  const char* slot;
  std::function<std::string(Env&)> check;
};

const std::vector<Row>& Rows() {
  using K = hvqTransQuantKernels;
  static const std::vector<Row> rows = {
      {"hadamard_quant_dc_4x4", [](Env& e) { return CheckDc(e, &K::DcHadamardQuant16, 16); }},
      {"hadamard_quant_dc_2x2", [](Env& e) { return CheckDc(e, &K::DcHadamardQuant4, 4); }},
      {"dct_4x4", [](Env& e) { return CheckTransform(e, &K::Dct4x4, 4, 4, 16); }},
      {"dct_4x4_quad", [](Env& e) { return CheckTransform(e, &K::Dct4x4x4, 8, 8, 64); }},
      {"dct_8x8", [](Env& e) { return CheckTransform(e, &K::Dct8x8, 8, 8, 64); }},
      {"quant_4x4", [](Env& e) { return CheckQuant(e, &K::Quant4x4, 16); }},
      {"quant_4x4_quad", [](Env& e) { return CheckQuantQuad(e); }},
      {"quant_8x8", [](Env& e) { return CheckQuant(e, &K::Quant8x8, 64); }},
      {"zigzag_4x4", [](Env& e) { return CheckZigzag4(e); }},
      {"zigzag_8x8", [](Env& e) { return CheckZigzag8(e); }},
      {"zigzag_8x8_cavlc", [](Env& e) { return CheckZigzag8Cavlc(e); }},
      {"run_level_4", [](Env& e) { return CheckRunLevel(e, &K::RunLevel4, 4); }},
      {"run_level_16", [](Env& e) { return CheckRunLevel(e, &K::RunLevel16, 16); }},
      {"run_level_15", [](Env& e) { return CheckRunLevel(e, &K::RunLevel15, 15); }},
      {"run_level_64", [](Env& e) { return CheckRunLevel(e, &K::RunLevel64, 64); }},
      {"run_score_16", [](Env& e) { return CheckRunScore(e, &K::Score16, 16); }},
      {"run_score_15", [](Env& e) { return CheckRunScore(e, &K::Score15, 15); }},
  };
  return rows;
}

constexpr int kVariants = 24;
constexpr int kSeeds = 6;

class TransQuantLevels : public testing::TestWithParam<unsigned> {};

TEST_P(TransQuantLevels, OptimisedSlotsGiveThePlainResults) {
  const unsigned subset = GetParam();
  const std::string missing = MissingKernelLevels(subset);
  if (!missing.empty()) GTEST_SKIP() << "this machine lacks level(s)" << missing;
  const uint32_t word = KernelLevelWord(subset);
  TqPtr plain = MakeTq(0), opt = MakeTq(word), flat = MakeTq(0), weighted = MakeTq(0);
  ASSERT_TRUE(plain && opt && flat && weighted);
  weighted->SelectTables(0);
  for (const Row& row : Rows()) {
    for (int seed = 0; seed < kSeeds; ++seed) {
      for (int variant = 0; variant < kVariants; ++variant) {
        std::mt19937 rng(static_cast<uint32_t>(seed * 1000 + variant));
        Env env{plain->kernels, opt->kernels, *flat, *weighted, rng, variant};
        const std::string d = row.check(env);
        ASSERT_EQ(d, "") << row.slot << " with " << KernelLevelSubsetName(subset) << ", seed " << seed * 1000 + variant
                         << ", variant " << variant;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Subsets, TransQuantLevels, testing::Range(0u, kKernelLevelSubsets),
                         [](const testing::TestParamInfo<unsigned>& info) { return KernelLevelSubsetName(info.param); });

// The Parts' own figures, through the machine's table.
TEST(TransQuantKernels, DocumentedCases) {
  TqPtr tq = MakeTq(ns_util::CpuFlags());
  ASSERT_TRUE(tq);
  const hvqTransQuantKernels& k = tq->kernels;
  alignas(32) uint8_t ones[8 * 16], zeros[8 * 16];
  std::memset(ones, 255, sizeof(ones));
  std::memset(zeros, 0, sizeof(zeros));
  alignas(32) int16_t out[64];
  k.Dct4x4(out, ones, 16, zeros, 16);
  EXPECT_EQ(out[0], 4080);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
  k.Dct8x8(out, ones, 16, zeros, 16);
  EXPECT_EQ(out[0], 16320);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
  // A single -1 with bias 0 quantises to 0.
  alignas(32) int16_t c[16] = {-1};
  alignas(32) uint16_t mf[16], bias[16] = {};
  for (uint16_t& m : mf) m = 13107;
  EXPECT_EQ(k.Quant4x4(c, mf, bias), 0);
  EXPECT_EQ(c[0], 0);
  // Odd DC sums round up: 3 -> 2, -3 -> -1 (with a multiplier that keeps the value).
  alignas(32) int16_t dc[16] = {3};
  EXPECT_NE(k.DcHadamardQuant16(dc, 65535, 0), 0);
  EXPECT_EQ(dc[0], 1);  // (3 + 1) >> 1 = 2, times 65535 >> 16 = 1
  // Run scores: a single level at 0 scores 3, at 5 1, at 6 0; sixteen levels score 48.
  alignas(32) int16_t s[16] = {};
  s[0] = 1;
  EXPECT_EQ(k.Score16(s), 3);
  s[0] = 0, s[5] = -1;
  EXPECT_EQ(k.Score16(s), 1);
  s[5] = 0, s[6] = 1;
  EXPECT_EQ(k.Score16(s), 0);
  for (int16_t& v : s) v = 7;
  EXPECT_EQ(k.Score16(s), 48);
  // Levels at 0 and 15 only.
  std::memset(s, 0, sizeof(s));
  s[0] = 4, s[15] = -9;
  int16_t level[16];
  uint8_t run[16];
  int32_t last = -1;
  EXPECT_EQ(k.RunLevel16(level, run, &last, s), 2);
  EXPECT_EQ(last, 15);
  EXPECT_EQ(level[0], -9);
  EXPECT_EQ(level[1], 4);
  EXPECT_EQ(run[0], 14);
  EXPECT_EQ(run[1], 0);
  EXPECT_EQ(level[2], 2);
}

// ---- which routine each slot holds

template <typename F>
const void* Ptr(F f) {
  return reinterpret_cast<const void*>(f);
}

// The table of routines by level, in the factory's order; a slot takes the last set the word
// has, else its plain routine.
struct Choice {
  const char* slot;
  int index;  // slot number - 1
  const void* plain;
  std::vector<std::pair<uint32_t, const void*>> sets;
};

std::vector<Choice> Choices() {
  using namespace ns_avc;
  std::vector<Choice> c = {
      {"hadamard_quant_dc_4x4", 0, Ptr(hadamard_quant_dc_4x4_c), {}},
      {"hadamard_quant_dc_2x2", 1, Ptr(hadamard_quant_dc_2x2_c), {}},
      {"dct_4x4", 2, Ptr(dct_4x4_c), {}},
      {"dct_4x4_quad", 3, Ptr(dct_4x4_quad_c), {}},
      {"dct_8x8", 4, Ptr(dct_8x8_c), {}},
      {"quant_4x4", 5, Ptr(quant_4x4_c), {}},
      {"quant_4x4_quad", 6, Ptr(quant_4x4_quad_c), {}},
      {"quant_8x8", 7, Ptr(quant_8x8_c), {}},
      {"zigzag_4x4", 8, Ptr(zigzag_4x4_c), {}},
      {"zigzag_8x8", 9, Ptr(zigzag_8x8_c), {}},
      {"zigzag_8x8_cavlc", 10, Ptr(zigzag_8x8_cavlc_c), {}},
      {"run_level_4", 11, Ptr(run_level_4_c), {}},
      {"run_level_16", 12, Ptr(run_level_16_c), {}},
      {"run_level_15", 13, Ptr(run_level_15_c), {}},
      {"run_level_64", 14, Ptr(run_level_64_c), {}},
      {"run_score_16", 15, Ptr(run_score_16_c), {}},
      {"run_score_15", 16, Ptr(run_score_15_c), {}},
      {"run_score_from_runs", 17, Ptr(run_score_from_runs_c), {}},
  };
#if HVQ_X86_KERNELS
  const uint32_t s2 = ns_util::kCpuSse2, s3 = ns_util::kCpuSsse3, s41 = ns_util::kCpuSse41, a2 = ns_util::kCpuAvx2;
  c[0].sets = {{s2, Ptr(hadamard_quant_dc_4x4_sse2)}};
  c[1].sets = {{s2, Ptr(hadamard_quant_dc_2x2_sse2)}};
  c[2].sets = {{s2, Ptr(dct_4x4_sse2)}};
  c[3].sets = {{s2, Ptr(dct_4x4_quad_sse2)}, {a2, Ptr(dct_4x4_quad_avx2)}};
  c[4].sets = {{s2, Ptr(dct_8x8_sse2)}, {a2, Ptr(dct_8x8_avx2)}};
  c[5].sets = {{s2, Ptr(quant_4x4_sse2)}, {a2, Ptr(quant_4x4_avx2)}};
  c[6].sets = {{s2, Ptr(quant_4x4_quad_sse2)}, {a2, Ptr(quant_4x4_quad_avx2)}};
  c[7].sets = {{s2, Ptr(quant_8x8_sse2)}, {s3, Ptr(quant_8x8_ssse3)}, {a2, Ptr(quant_8x8_avx2)}};
  c[8].sets = {{s2, Ptr(zigzag_4x4_sse2)}, {s3, Ptr(zigzag_4x4_ssse3)}, {s41, Ptr(zigzag_4x4_sse41)}};
  c[9].sets = {{s2, Ptr(zigzag_8x8_sse2)}, {s3, Ptr(zigzag_8x8_ssse3)}};
  c[10].sets = {{s2, Ptr(zigzag_8x8_cavlc_sse2)}};
  c[12].sets = {{s2, Ptr(run_level_16_sse2)}};
  c[13].sets = {{s2, Ptr(run_level_15_sse2)}};
  c[15].sets = {{s2, Ptr(run_score_16_sse2)}};
  c[16].sets = {{s2, Ptr(run_score_15_sse2)}};
#endif
  return c;
}

std::vector<const void*> SlotsOf(const hvqTransQuantKernels& k) {
  static_assert(sizeof(hvqTransQuantKernels) == 18 * sizeof(void*), "eighteen slots");
  std::vector<const void*> out(18);
  std::memcpy(out.data(), &k, sizeof(k));
  return out;
}

// For every subset (whether or not this machine has it: the factory only stores pointers), and
// for the words 0 and MMX alone, each slot holds the routine of the last covering set the word
// has, else the plain routine.
TEST(TransQuantSlots, EachSlotHoldsTheRoutineOfItsLevel) {
  const std::vector<Choice> choices = Choices();
  ASSERT_EQ(choices.size(), 18u);
  std::vector<uint32_t> words = {0u};
  for (unsigned subset = 0; subset < kKernelLevelSubsets; ++subset) words.push_back(KernelLevelWord(subset));
  words.push_back(ns_util::CpuFlags());
  for (uint32_t word : words) {
    TqPtr tq = MakeTq(word);
    ASSERT_TRUE(tq);
    const std::vector<const void*> slots = SlotsOf(tq->kernels);
    for (const Choice& c : choices) {
      const void* want = c.plain;
      for (const auto& [bit, routine] : c.sets) {
        if (word & bit) want = routine;
      }
      EXPECT_EQ(slots[static_cast<size_t>(c.index)], want) << c.slot << " with word 0x" << std::hex << word;
    }
  }
}

// Every slot has a parity row except the last, whose only routine is the plain one.
TEST(TransQuantSlots, EverySlotWithARoutineHasARow) {
  std::vector<std::string> names;
  for (const Row& r : Rows()) names.push_back(r.slot);
  for (const Choice& c : Choices()) {
    if (c.sets.empty()) continue;
    EXPECT_NE(std::find(names.begin(), names.end(), c.slot), names.end()) << c.slot;
  }
}

}  // namespace
}  // namespace enc_trans_quant_kernel_test_cases
}  // namespace codec_test
