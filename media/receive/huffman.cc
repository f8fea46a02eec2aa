/*
 * Builds a Huffman code from the byte counts of one message and writes the code table ahead of the
 * coded bits, so a stream carries what its decoder needs. Both encoders count the bytes, build the
 * codes, write the table and then emit one code per input byte; they differ in where HuffWriter
 * sends its output. Decoding turns the table back into a tree and walks it bit by bit. The file
 * decoder and DecodeMarkedMessage both end in HuffmanDecodeMemory. Calls share no state except the
 * two atomics that limit how often a failed decode is dumped.
 */
#include "media/receive/huffman.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/engine/engine_folders.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

// Links are indices into the node vector rather than pointers, with -1 for none; a parent of -1
// marks the root.
struct HuffNode {
  uint8_t leaf = 0;
  uint32_t count = 0;
  int32_t parent = -1;
  uint8_t symbol = 0;
  int32_t child[2] = {-1, -1};  // zero and one children
};

struct HuffCode {
  bool present = false;
  uint32_t length = 0;
  std::vector<uint8_t> bits;
};

// Codes for every byte value with a non-zero count; false when no value occurs.
bool huff_build_codes(const uint64_t counts[256], HuffCode codes[256], uint32_t* entries) {
  std::vector<HuffNode> nodes;
  // 256 leaves need at most 255 inner nodes, 511 together.
  nodes.reserve(511);
  std::vector<int32_t> slots;
  for (int v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    HuffNode leaf;
    leaf.leaf = 1;
    // Counts saturate: the tree only needs their order, and a message fits in 32 bits anyway.
    leaf.count = counts[v] > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(counts[v]);
    leaf.symbol = static_cast<uint8_t>(v);
    nodes.push_back(leaf);
    slots.push_back(static_cast<int32_t>(nodes.size() - 1));
  }
  *entries = static_cast<uint32_t>(slots.size());
  if (slots.empty()) return false;
  auto lower = [&](int32_t a, int32_t b) { return nodes[a].count < nodes[b].count; };
  // Leaves enter in byte-value order and the sort is stable, so ties keep that order and equal
  // counts give the same tree.
  std::stable_sort(slots.begin(), slots.end(), lower);
  // Joins the two lowest counts until one root is left. With a=5, b=2, c=1, c and b join first
  // under a node of count 3, which then joins a under the root: a is 1, b is 01, c is 00.
  while (slots.size() > 1) {
    HuffNode inner;
    const uint64_t sum = static_cast<uint64_t>(nodes[slots[0]].count) + nodes[slots[1]].count;
    inner.count = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
    inner.child[0] = slots[0];
    inner.child[1] = slots[1];
    nodes.push_back(inner);
    const int32_t id = static_cast<int32_t>(nodes.size() - 1);
    nodes[slots[0]].parent = id;
    nodes[slots[1]].parent = id;
    // The joined node sits at the front before the stable sort, so it lands ahead of nodes with
    // the same count.
    slots[0] = id;
    slots.erase(slots.begin() + 1);
    std::stable_sort(slots.begin(), slots.end(), lower);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].leaf) continue;
    std::vector<uint8_t> path;  // leaf to root
    for (int32_t at = static_cast<int32_t>(i); nodes[at].parent >= 0; at = nodes[at].parent) {
      path.push_back(nodes[nodes[at].parent].child[1] == at ? 1 : 0);
    }
    HuffCode& code = codes[nodes[i].symbol];
    code.present = true;
    code.length = static_cast<uint32_t>(path.size());
    code.bits.assign((code.length + 7) / 8, 0);
    for (uint32_t b = 0; b < code.length; ++b) {
      // The path runs from leaf to root, so its last entry is the root decision and becomes bit 0.
      // For b above the path is {1, 0}, stored as the byte 0x02.
      if (path[code.length - 1 - b]) code.bits[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
    }
  }
  return true;
}

// Output through a 1024-byte cache, appended to memory or written to a stream when it fills.
class HuffWriter {
 public:
  explicit HuffWriter(FILE* file) : file_(file) {}
  ~HuffWriter() { std::free(buffer_); }
  void Byte(uint8_t b) {
    cache_[used_++] = b;
    if (used_ == sizeof cache_) Flush();
  }
  void U32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) Byte(static_cast<uint8_t>(v >> s));
  }
  // A partly filled byte carries over from one code to the next. Byte bypasses pending_, so the
  // table has to be written before the first call here.
  void Bits(const HuffCode& code) {
    for (uint32_t b = 0; b < code.length; ++b) {
      if (code.bits[b / 8] & (1u << (b % 8))) pending_ |= static_cast<uint8_t>(1u << nbits_);
      if (++nbits_ == 8) {
        Byte(pending_);
        pending_ = 0;
        nbits_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits and reports whether the output got through. Call it before
  // Take, or bytes still in the cache are missing from the buffer.
  bool Finish() {
    if (nbits_ != 0) Byte(pending_);
    nbits_ = 0;
    Flush();
    return ok_;
  }
  uint8_t* Take(uint32_t* length) {
    *length = static_cast<uint32_t>(size_);
    uint8_t* b = buffer_;
    buffer_ = nullptr;
    return b;
  }

 private:
  void Flush() {
    if (used_ == 0) return;
    if (file_ != nullptr) {
      // Once a write fails, ok_ stays false and the short circuit skips later writes, so callers
      // need to check just Finish.
      ok_ = ok_ && std::fwrite(cache_, 1, used_, file_) == used_;
    } else if (size_ + used_ > 0xFFFFFFFFu) {
      ok_ = false;
    } else {
      // The result goes to a separate pointer because a failed realloc leaves the old block
      // allocated; buffer_ still owns it and the destructor frees it.
      auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, size_ + used_));
      if (grown == nullptr) {
        ok_ = false;
      } else {
        buffer_ = grown;
        std::memcpy(buffer_ + size_, cache_, used_);
        size_ += used_;
      }
    }
    // Reset after a failure too, so the next store in Byte stays inside cache_.
    used_ = 0;
  }
  FILE* file_;
  uint8_t cache_[1024];
  size_t used_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  uint8_t pending_ = 0;
  uint32_t nbits_ = 0;
  bool ok_ = true;
};

void huff_write_table(HuffWriter& w, const HuffCode codes[256], uint32_t entries, uint32_t length) {
  w.U32(entries);
  w.U32(length);
  for (int v = 0; v < 256; ++v) {
    if (!codes[v].present) continue;
    w.Byte(static_cast<uint8_t>(v));
    // A tree of 256 leaves is at most 255 deep, so the length fits one byte. For the a, b, c
    // example the table takes 8 + 3 * 3 = 17 bytes and the 11 code bits take 2 more.
    w.Byte(static_cast<uint8_t>(codes[v].length));
    for (uint8_t b : codes[v].bits) w.Byte(b);
  }
}

// Node 0 is the root. symbol is wider than a byte so that -1 can mean an inner node while 0 to 255
// stay usable.
struct HuffTreeNode {
  int32_t child[2] = {-1, -1};
  int16_t symbol = -1;  // a leaf's byte value
};

// Reads the table into the tree; the position after it, or 0 when it is malformed.
uint32_t huff_read_table(const uint8_t* s, uint32_t length, std::vector<HuffTreeNode>* tree, uint32_t* dataLength) {
  if (length <= 8) return 0;
  const uint32_t entries = static_cast<uint32_t>(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3];
  *dataLength = static_cast<uint32_t>(s[4]) << 24 | s[5] << 16 | s[6] << 8 | s[7];
  uint32_t at = 8;
  tree->assign(1, HuffTreeNode{});
  // The entry count comes from the stream, but an entry uses at least 3 bytes and adds at most 8
  // nodes per code byte, so the input length bounds both the loop and the tree.
  for (uint32_t e = 0; e < entries; ++e) {
    if (length - at <= 2) return 0;
    const uint8_t symbol = s[at];
    const uint32_t bits = s[at + 1];
    const uint32_t bytes = (bits + 7) / 8;
    at += 2;
    // Equality is refused as well: at least one byte must follow the code. This also keeps at
    // below length, so the subtractions cannot wrap.
    if (length - at <= bytes) return 0;
    if (bits == 0) return 0;  // the root cannot be a leaf
    int32_t node = 0;
    for (uint32_t b = 0; b < bits; ++b) {
      // Stepping through a leaf would mean that an earlier code is a prefix of this one, and the
      // walk could then not tell them apart.
      if ((*tree)[node].symbol >= 0) return 0;
      const int branch = (s[at + b / 8] >> (b % 8)) & 1;
      int32_t next = (*tree)[node].child[branch];
      if (b + 1 == bits) {
        if (next >= 0) return 0;  // the code was given before, or is a prefix of another
        HuffTreeNode leaf;
        leaf.symbol = symbol;
        tree->push_back(leaf);
        (*tree)[node].child[branch] = static_cast<int32_t>(tree->size() - 1);
      } else if (next < 0) {
        tree->push_back(HuffTreeNode{});
        next = static_cast<int32_t>(tree->size() - 1);
        (*tree)[node].child[branch] = next;
      }
      node = next;
    }
    at += bytes;
  }
  return at;
}

// The flag is separate from the tick because 0 is itself a possible tick value.
std::atomic<uint64_t> g_huff_last_dump{0};
std::atomic<bool> g_huff_dumped{false};

void huff_dump_failure(const uint8_t* stream, uint32_t length) {
  const uint64_t now = plat::clock::tick_ms();
  bool had = g_huff_dumped.load();
  uint64_t last = g_huff_last_dump.load();
  // The first failure passes this test whatever the clock reads. After a dump at tick 100000, a
  // failure at 159999 is skipped and one at 160000 goes on.
  if (had && now - last < 60000) return;
  if (!g_huff_last_dump.compare_exchange_strong(last, now)) return;  // another thread dumps
  g_huff_dumped.store(true);
  const uint32_t n = length > 65536 ? 65536 : length;
  DumpAndReport(stream, n, "huffman_decode_error.dat", "huffman decode error file");
}

}  // namespace

// The out parameters are written only on success; on failure the writer's destructor frees what
// was built.
int HuffmanEncodeMemory(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength) {
  if (out == nullptr || outLength == nullptr || data == nullptr || length == 0) return 1;
  uint64_t counts[256] = {};
  for (uint32_t i = 0; i < length; ++i) ++counts[data[i]];
  HuffCode codes[256];
  uint32_t entries = 0;
  if (!huff_build_codes(counts, codes, &entries)) return 1;
  HuffWriter w(nullptr);
  huff_write_table(w, codes, entries, length);
  for (uint32_t i = 0; i < length; ++i) w.Bits(codes[data[i]]);
  if (!w.Finish()) return 1;
  *out = w.Take(outLength);
  return 0;
}

int HuffmanDecodeMemory(const uint8_t* stream, uint32_t length, uint8_t** out, uint32_t* outLength) {
  if (out == nullptr || outLength == nullptr || stream == nullptr) return 1;
  std::vector<HuffTreeNode> tree;
  uint32_t dataLength = 0;
  const uint32_t at = huff_read_table(stream, length, &tree, &dataLength);
  if (at == 0) return 1;
  // Every code has at least one bit: the coded bytes cannot give more than 8 bytes each, so the
  // wire's data length alone does not choose the allocation.
  const uint64_t most = static_cast<uint64_t>(length - at) * 8;
  // A stream that claims 1000000 bytes but has 10 coded bytes gets room for 80.
  const uint32_t capacity = dataLength < most ? dataLength : static_cast<uint32_t>(most);
  auto* result = static_cast<uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
  if (result == nullptr) return 1;
  uint32_t produced = 0;
  int32_t node = 0;
  // The byte count ends the walk, not the end of the input, because the zero padding in the last
  // byte could otherwise decode as further symbols.
  for (uint32_t i = at; i < length && produced < capacity; ++i) {
    for (int b = 0; b < 8 && produced < capacity; ++b) {
      node = tree[node].child[(stream[i] >> b) & 1];
      // No code takes this branch, which happens when the table does not fill the tree.
      if (node < 0) {
        std::free(result);
        return 1;
      }
      if (tree[node].symbol >= 0) {
        result[produced++] = static_cast<uint8_t>(tree[node].symbol);
        node = 0;
      }
    }
  }
  *out = result;
  *outLength = produced;
  return 0;
}

int HuffmanEncodeFile(FILE* in, FILE* out) {
  if (in == nullptr || out == nullptr) return 1;
  // Encoding covers the input from its current position to its end, and the second pass returns to
  // this position.
  const long start = std::ftell(in);
  uint64_t counts[256] = {};
  uint64_t total = 0;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    for (size_t i = 0; i < n; ++i) ++counts[chunk[i]];
    total += n;
  }
  // The stream stores the length in 32 bits, so a longer input is refused. The seek also clears
  // the end-of-file state left by the first pass.
  if (total == 0 || total > 0xFFFFFFFFu || start < 0 || std::fseek(in, start, SEEK_SET) != 0) return 1;
  HuffCode codes[256];
  uint32_t entries = 0;
  if (!huff_build_codes(counts, codes, &entries)) return 1;
  HuffWriter w(out);
  huff_write_table(w, codes, entries, static_cast<uint32_t>(total));
  // The input must not change between the passes: a byte value that was not counted has a code of
  // length 0 and would add no bits.
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    for (size_t i = 0; i < n; ++i) w.Bits(codes[chunk[i]]);
  }
  return w.Finish() ? 0 : 1;
}

int HuffmanDecodeFile(FILE* in, FILE* out) {
  if (in == nullptr || out == nullptr) return 1;
  std::vector<uint8_t> all;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    // HuffmanDecodeMemory takes a 32-bit length, so the whole input has to fit in one.
    if (all.size() + n > 0xFFFFFFFFu) return 1;
    all.insert(all.end(), chunk, chunk + n);
  }
  uint8_t* plain = nullptr;
  uint32_t length = 0;
  if (HuffmanDecodeMemory(all.data(), static_cast<uint32_t>(all.size()), &plain, &length) != 0) return 1;
  const bool ok = std::fwrite(plain, 1, length, out) == length;
  std::free(plain);
  return ok ? 0 : 1;
}

MarkedMessage::~MarkedMessage() { std::free(owned_); }

bool DecodeMarkedMessage(const uint8_t* message, uint32_t length, MarkedMessage* out) {
  if (message == nullptr || length == 0 || out == nullptr) return false;
  // Frees the previous result so that one object can serve many messages. The message must
  // therefore not point into that result. A decode that fails after this leaves the object empty.
  std::free(out->owned_);
  out->owned_ = nullptr;
  out->data = nullptr;
  out->length = 0;
  if (message[0] == 0) {
    // Plain bytes are not copied: data points into the caller's message, which must outlive its
    // use.
    out->data = message + 1;
    out->length = length - 1;
    return true;
  }
  if (message[0] != 1) return false;
  uint8_t* plain = nullptr;
  uint32_t plainLength = 0;
  if (HuffmanDecodeMemory(message + 1, length - 1, &plain, &plainLength) != 0) {
    huff_dump_failure(message + 1, length - 1);
    return false;
  }
  // The object owns the decoded buffer; data is valid until the next decode into it or its
  // destruction.
  out->owned_ = plain;
  out->data = plain;
  out->length = plainLength;
  return true;
}

}  // namespace Pelam
