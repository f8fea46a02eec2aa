// Static Huffman coding of share messages (cursor shapes). A stream is: entry count (u32), data
// length (u32), per coded byte value its symbol, code length L and ceil(L / 8) code bytes, then
// the codes of the message. Values are big-endian; bit i of a bit string is bit (i mod 8) of
// byte (i div 8), and bit 0 of a code is the decision at the root (1: the one branch).
#pragma once

#include <cstdint>
#include <cstdio>

namespace Pelam {

// 0 with a stream from malloc that the caller frees; 1 for a null out pointer, an empty
// message or a code that cannot be built.
int HuffmanEncodeMemory(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength);
// 0 with the message in a buffer from malloc that the caller frees; 1 for a null out pointer, a
// malformed table or coded data that leaves the tree. Coded data that ends early gives a
// shorter message.
int HuffmanDecodeMemory(const uint8_t* stream, uint32_t length, uint8_t** out, uint32_t* outLength);
// The same over streams; the encoder reads its input twice (counts, then codes), so the input
// must be seekable.
int HuffmanEncodeFile(FILE* in, FILE* out);
int HuffmanDecodeFile(FILE* in, FILE* out);

// A marked message: byte 0 = 0 plain bytes follow, 1 a Huffman stream follows.
class MarkedMessage {
 public:
  MarkedMessage() = default;
  ~MarkedMessage();
  MarkedMessage(const MarkedMessage&) = delete;
  MarkedMessage& operator=(const MarkedMessage&) = delete;
  const uint8_t* data = nullptr;
  uint32_t length = 0;

 private:
  friend bool DecodeMarkedMessage(const uint8_t*, uint32_t, MarkedMessage*);
  uint8_t* owned_ = nullptr;
};

// False for an empty message, another marker or a stream that does not decode. A failed
// decode leaves its stream in "huffman_decode_error.dat" in the temporary folder with a crash
// report, at most once a minute and at most 64 KiB of it: every malformed cursor a remote sends
// would otherwise raise a report.
bool DecodeMarkedMessage(const uint8_t* message, uint32_t length, MarkedMessage* out);

}  // namespace Pelam
