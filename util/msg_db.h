// Data blocks and message buffers.
//
// A tqn::msg_db_t chain is the byte buffer of every socket, packet and protocol layer: headers,
// each with a read and a write pointer over a reference-counted tqn::data_block_t. A chain is
// named by its first header; operations are called on that header. Headers and blocks are
// pieces of their own size from an i8_allocator_it (the process allocator unless the creator
// gives another) and go back to the allocator they came from.
//
// Invariants: base <= rd <= wr <= base + capacity. Unread bytes are [rd, wr); room is the space
// behind wr. Several headers may share one block; each moves its own pointers. A chain belongs
// to one thread at a time; only the block's count is atomic.
//
// Results: 0 success, 2 bad argument, 3 not enough room, 8 not enough data or room, 11 the chain
// ran out before the count was reached, 12 refused (a flag forbids it, or no block to link),
// 24 source longer than allowed. Offset and length checks are computed in 64 bits, so values
// from the wire cannot wrap past them.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/allocator.h"
#include "util/export.h"
#include "util/no_copy.h"
#include "util/text_stream.h"
#include "util/thread/ref_count.h"

namespace tqn {

// Header and block flags.
constexpr uint32_t kDbWrapsBuffer = 0x1;   // the block wraps a caller's buffer
constexpr uint32_t kDbNoRead = 0x2;        // reading is refused
constexpr uint32_t kDbNoWrite = 0x4;       // writing is refused

// The socket layer's scatter/gather descriptor: 32-bit length, then pointer.
struct wsabuf_t {
  uint32_t len;
  char* buf;
};

// A reference-counted byte buffer (count starting at 0; every header over it holds one).
class data_block_t : public no_copy, public ref_count_t<null_lock> {
 public:
  // A block with its own buffer of capacity bytes (flags without bit 0), or over a caller's
  // buffer (data_length bytes of it hold data). Storage from the allocator (the process
  // allocator when null). Null on allocation failure, also when an own buffer cannot be had.
  static data_block_t* create(uint32_t capacity, char* buffer, uint32_t data_length,
                              uint32_t flags, i8_allocator_it* allocator);

  void* query_it(uint32_t iid, int version) override;
  // Destroys the block when its count is 0 (the own buffer and the block's storage go back to
  // its allocator); nothing otherwise.
  void delete_this() override;
  // A new block of the same capacity with its own (uncopied) buffer from the same allocator.
  virtual data_block_t* clone() const;

  uint32_t capacity() const { return capacity_; }
  char* buffer() const { return buffer_; }
  uint32_t initial_free() const { return initial_free_; }
  uint32_t flags() const { return flags_; }
  i8_allocator_it* allocator() const { return allocator_; }

 private:
  data_block_t(uint32_t capacity, char* buffer, uint32_t initial_free, uint32_t flags,
               i8_allocator_it* allocator)
      : capacity_(capacity), buffer_(buffer), initial_free_(initial_free), flags_(flags),
        allocator_(allocator) {}
  ~data_block_t() override;

  uint32_t capacity_;
  char* buffer_;
  uint32_t initial_free_;
  uint32_t flags_;
  i8_allocator_it* allocator_;
};

class msg_db_t {
 public:
  // ---- creation
  // Header and block with an own buffer of size bytes, empty; null on failure.
  TQN_UTIL_API static msg_db_t* new_instance(uint32_t size);
  // With a buffer: the block wraps it (capacity size, data_length bytes of data, the flags
  // given). Without: an own buffer of size bytes (bit 0 cleared). Null on failure.
  static msg_db_t* new_instance(uint32_t size, char* buffer, uint32_t data_length,
                                uint32_t flags, i8_allocator_it* allocator);
  // A header over an existing block (which gains a reference).
  static msg_db_t* new_instance(data_block_t* block);
  // Fills a header-sized piece the caller took from the allocator, as the five-argument form
  // would; 0, 2 for a null header, 999 when the block cannot be made.
  static int init(i8_allocator_it* allocator, uint32_t flags, msg_db_t* header, uint32_t size,
                  char* buffer, uint32_t data_length);

  // ---- reading
  TQN_UTIL_API int _read(void* buffer, uint32_t length, uint32_t* read_count, bool advance);
  TQN_UTIL_API int peek(void* buffer, uint32_t length, uint32_t offset) const;
  int skip(uint32_t n);
  int unread(uint32_t n);
  uint32_t total_length() const;
  uint32_t space() const;
  uint32_t total_space() const;
  // CRC-32 (reflected 0xEDB88320, no final inversion) continued from start over length unread
  // bytes from offset (0xFFFFFFFF: to the end).
  uint32_t crc(uint32_t offset, uint32_t length, uint32_t start) const;
  // CRC-16/ARC table method (reflected 0xA001, no final inversion) from a 16-bit start value.
  uint16_t crc16(uint32_t offset, uint32_t length, uint16_t start) const;
  // Fills at most *count descriptors with the unread ranges of non-empty headers; stores the
  // number filled and their byte sum; returns the first header not placed (null when all were).
  msg_db_t* fill_buffers(wsabuf_t* items, uint32_t* count, uint32_t* total);

  // ---- writing
  TQN_UTIL_API int _write(const void* data, uint32_t length, uint32_t* written);
  int commit_write(uint32_t n);
  // On a header whose block nobody else writes to: commits n bytes written behind wr as a chain
  // of headers of at most piece bytes each over the same block, this header first; the
  // headers before the last refuse writes (the room behind them is the next one's bytes). When
  // no further header can be had, the last one made takes the rest. Returns this header.
  msg_db_t* commit_pieces(uint32_t n, uint32_t piece);
  int overwrite(uint32_t offset, const void* data, uint32_t length);
  int write_from(uint32_t n, const msg_db_t* source);
  int fill_from(msg_db_t* source, uint32_t n, bool advance);
  void reset();

  // ---- chains
  int append(msg_db_t* chain);
  int insert_after(msg_db_t* chain);
  int insert_before(msg_db_t* chain);
  msg_db_t* cut_tail();
  uint32_t block_count() const;
  // Releases the chain from this header on; returns null.
  TQN_UTIL_API msg_db_t* release();
  static void safe_release(msg_db_t** holder);
  // Unlinks and releases this header; returns the next one.
  msg_db_t* release_block();
  // Releases every header with nothing unread; returns the first remaining (null when none).
  msg_db_t* release_empty();
  static void release_empty(msg_db_t** holder);
  // Releases the first header of *holder when it is empty and stores the next one.
  static void release_front(msg_db_t** holder);

  // ---- copies
  msg_db_t* duplicate_block() const;
  msg_db_t* duplicate() const;
  msg_db_t* copy_block() const;
  msg_db_t* clone() const;
  msg_db_t* linearize() const;
  msg_db_t* split_front(uint32_t n);
  msg_db_t* inverted_copy() const;
  msg_db_t* invert_bytes();

  // ---- comparisons
  bool same_block(const msg_db_t* other) const;
  bool equal_block(const msg_db_t* other) const;
  bool same(const msg_db_t* other) const;
  bool equal(const msg_db_t* other) const;
  bool content_equal(const msg_db_t* other) const;

  // ---- fields
  i8_allocator_it* allocator() const { return allocator_; }
  msg_db_t* prev() const { return prev_; }
  msg_db_t* next() const { return next_; }
  char* rd() const { return rd_; }
  char* wr() const { return wr_; }
  char* base() const { return base_; }
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  data_block_t* block() const { return block_; }
  uint32_t length() const { return static_cast<uint32_t>(wr_ - rd_); }
  uint32_t capacity() const { return block_ ? block_->capacity() : 0; }

 private:
  msg_db_t() = default;
  static msg_db_t* make_header(i8_allocator_it* allocator, data_block_t* block);
  void attach(i8_allocator_it* allocator, data_block_t* block);
  void free_header();
  msg_db_t* last();

  i8_allocator_it* allocator_ = nullptr;
  msg_db_t* prev_ = nullptr;
  msg_db_t* next_ = nullptr;
  char* rd_ = nullptr;
  char* wr_ = nullptr;
  char* base_ = nullptr;
  uint32_t flags_ = 0;
  data_block_t* block_ = nullptr;
};

// Every unread byte as two upper-case hex digits; stops at the first byte that does not fit.
text_stream_t& operator<<(text_stream_t& s, const msg_db_t& chain);

// CRC steps over plain buffers (no initial or final inversion; callers keep the state).
uint32_t crc32_step(uint32_t state, const void* data, uint32_t length);
uint16_t crc16_step(const void* data, uint16_t state, uint32_t length);
// crc32_step that keeps the state in *state; returns the new value.
inline uint32_t crc32_update(uint32_t* state, const void* data, uint32_t length) {
  return *state = crc32_step(*state, data, length);
}

// Copies n bytes; 0 copies nothing. Returns n.
uint32_t util_memcpy(uint32_t n, void* destination, const void* source);

}  // namespace tqn
