#include "util/msg_db.h"

#include <array>
#include <cstring>
#include <new>

namespace tqn {
namespace {

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

// The 256 remainders of the reflected polynomial 0xA001, as the CRC-16/ARC table method uses
// them (split into low and high bytes in the original layout; one 16-bit table here).
constexpr std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>(0xA001u ^ (c >> 1)) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc32 = make_crc32_table();
constexpr auto kCrc16 = make_crc16_table();

uint32_t min_u32(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }

i8_allocator_it* or_process(i8_allocator_it* a) { return a ? a : tqn_allocator_t::instance(); }

bool chain_contains(const msg_db_t* chain, const msg_db_t* h) {
  for (const msg_db_t* p = chain; p; p = p->next()) {
    if (p == h) return true;
  }
  return false;
}

// Calls fn(pointer, count) over `length` unread bytes that start `offset` unread bytes into the
// chain (a length of 0xFFFFFFFF runs to the end). Returns the bytes visited.
template <typename Fn>
uint64_t walk_unread(const msg_db_t* chain, uint64_t offset, uint64_t length, Fn fn) {
  uint64_t done = 0;
  for (const msg_db_t* h = chain; h && done < length; h = h->next()) {
    uint64_t len = h->length();
    const char* p = h->rd();
    if (offset >= len) {
      offset -= len;
      continue;
    }
    p += offset;
    len -= offset;
    offset = 0;
    const uint32_t take = min_u32(len, length - done);
    fn(p, take);
    done += take;
  }
  return done;
}

}  // namespace

// ---- data_block_t ----------------------------------------------------------------------------

data_block_t* data_block_t::create(uint32_t capacity, char* buffer, uint32_t data_length,
                                   uint32_t flags, i8_allocator_it* allocator) {
  i8_allocator_it* alloc = or_process(allocator);
  void* mem = alloc->alloc(sizeof(data_block_t));
  if (!mem) return nullptr;
  uint32_t initial_free;
  if (buffer) {
    initial_free = capacity - (data_length < capacity ? data_length : capacity);
  } else {
    flags &= ~kDbWrapsBuffer;
    initial_free = capacity;
    if (capacity > 0) {
      buffer = alloc->alloc(capacity);
      if (!buffer) {
        alloc->free(mem, sizeof(data_block_t));
        return nullptr;
      }
    }
  }
  return new (mem) data_block_t(capacity, buffer, initial_free, flags, alloc);
}

data_block_t::~data_block_t() {
  if (!(flags_ & kDbWrapsBuffer) && buffer_) allocator_->free(buffer_, capacity_);
}

void* data_block_t::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == kIidMainVersion) return this;
  return ref_count_t<null_lock>::query_it(iid, version);
}

void data_block_t::delete_this() {
  if (count() != 0) return;
  i8_allocator_it* alloc = allocator_;
  this->~data_block_t();
  alloc->free(this, sizeof(data_block_t));
}

data_block_t* data_block_t::clone() const {
  return create(capacity_, nullptr, 0, flags_ & ~kDbWrapsBuffer, allocator_);
}

// ---- creation --------------------------------------------------------------------------------

void msg_db_t::attach(i8_allocator_it* allocator, data_block_t* block) {
  allocator_ = allocator;
  prev_ = next_ = nullptr;
  block_ = block;
  if (block) {
    base_ = rd_ = block->buffer();
    wr_ = base_ + (block->capacity() - block->initial_free());
    flags_ = block->flags();
    block->add_ref();
  } else {
    base_ = rd_ = wr_ = nullptr;
    flags_ = 0;
  }
}

msg_db_t* msg_db_t::make_header(i8_allocator_it* allocator, data_block_t* block) {
  void* mem = allocator->alloc(sizeof(msg_db_t));
  if (!mem) return nullptr;
  msg_db_t* h = new (mem) msg_db_t();
  h->attach(allocator, block);
  return h;
}

void msg_db_t::free_header() {
  data_block_t* b = block_;
  i8_allocator_it* alloc = allocator_;
  this->~msg_db_t();
  alloc->free(this, sizeof(msg_db_t));
  if (b) b->release();
}

msg_db_t* msg_db_t::new_instance(uint32_t size) {
  return new_instance(size, nullptr, 0, 0, nullptr);
}

msg_db_t* msg_db_t::new_instance(uint32_t size, char* buffer, uint32_t data_length,
                                 uint32_t flags, i8_allocator_it* allocator) {
  i8_allocator_it* alloc = or_process(allocator);
  data_block_t* block = data_block_t::create(size, buffer, data_length, flags, alloc);
  if (!block) return nullptr;
  msg_db_t* h = make_header(alloc, block);
  if (!h) block->delete_this();  // count 0: destroyed
  return h;
}

msg_db_t* msg_db_t::new_instance(data_block_t* block) {
  return make_header(block ? block->allocator() : tqn_allocator_t::instance(), block);
}

int msg_db_t::init(i8_allocator_it* allocator, uint32_t flags, msg_db_t* header, uint32_t size,
                   char* buffer, uint32_t data_length) {
  if (!header) return 2;
  i8_allocator_it* alloc = or_process(allocator);
  data_block_t* block = data_block_t::create(size, buffer, data_length, flags, alloc);
  if (!block) return 999;
  new (header) msg_db_t();
  header->attach(alloc, block);
  return 0;
}

// ---- reading ---------------------------------------------------------------------------------

int msg_db_t::_read(void* buffer, uint32_t length, uint32_t* read_count, bool advance) {
  if (!buffer && !advance) return 2;
  char* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  for (msg_db_t* h = this; h && done < length; h = h->next_) {
    if (h->flags_ & kDbNoRead) return 12;
    const uint32_t take = min_u32(h->length(), length - done);
    if (take == 0) continue;
    if (out) std::memcpy(out + done, h->rd_, take);
    if (advance) h->rd_ += take;
    done += take;
  }
  if (read_count) *read_count = out ? done : 0;
  return done == length ? 0 : 11;
}

int msg_db_t::peek(void* buffer, uint32_t length, uint32_t offset) const {
  if (length == 0 || !buffer) return 2;
  if (static_cast<uint64_t>(offset) + length > total_length()) return 2;
  char* out = static_cast<char*>(buffer);
  walk_unread(this, offset, length, [&out](const char* p, uint32_t n) {
    std::memcpy(out, p, n);
    out += n;
  });
  return 0;
}

int msg_db_t::skip(uint32_t n) {
  uint32_t remaining = n;
  for (msg_db_t* h = this; h && remaining; h = h->next_) {
    const uint32_t take = min_u32(h->length(), remaining);
    h->rd_ += take;
    remaining -= take;
  }
  return remaining ? 8 : 0;
}

int msg_db_t::unread(uint32_t n) {
  msg_db_t* h = this;
  while (h->length() == 0 && h->next_) h = h->next_;
  uint32_t remaining = n;
  while (h && remaining) {
    const uint32_t take = min_u32(static_cast<uint64_t>(h->rd_ - h->base_), remaining);
    h->rd_ -= take;
    remaining -= take;
    if (remaining) h = h->prev_;
  }
  return remaining ? 8 : 0;
}

uint32_t msg_db_t::total_length() const {
  uint64_t sum = 0;
  for (const msg_db_t* h = this; h; h = h->next_) sum += h->length();
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

uint32_t msg_db_t::space() const {
  return block_ ? block_->capacity() - static_cast<uint32_t>(wr_ - base_) : 0;
}

uint32_t msg_db_t::total_space() const {
  uint64_t sum = 0;
  for (const msg_db_t* h = this; h; h = h->next_) sum += h->space();
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

uint32_t msg_db_t::crc(uint32_t offset, uint32_t length, uint32_t start) const {
  uint32_t state = start;
  const uint64_t len = length == 0xFFFFFFFFu ? ~0ull : length;
  walk_unread(this, offset, len, [&state](const char* p, uint32_t n) {
    state = crc32_step(state, p, n);
  });
  return state;
}

uint16_t msg_db_t::crc16(uint32_t offset, uint32_t length, uint16_t start) const {
  uint16_t state = start;
  const uint64_t len = length == 0xFFFFFFFFu ? ~0ull : length;
  walk_unread(this, offset, len, [&state](const char* p, uint32_t n) {
    state = crc16_step(p, state, n);
  });
  return state;
}

msg_db_t* msg_db_t::fill_buffers(wsabuf_t* items, uint32_t* count, uint32_t* total) {
  if (!items || !count) return this;
  uint32_t n = 0;
  uint64_t sum = 0;
  msg_db_t* h = this;
  for (; h; h = h->next_) {
    if (h->length() == 0) continue;
    if (n == *count) break;
    items[n].len = h->length();
    items[n].buf = h->rd_;
    sum += h->length();
    ++n;
  }
  *count = n;
  if (total) *total = static_cast<uint32_t>(sum);
  return h;
}

// ---- writing ---------------------------------------------------------------------------------

int msg_db_t::_write(const void* data, uint32_t length, uint32_t* written) {
  if (!data) return 2;
  const char* in = static_cast<const char*>(data);
  uint32_t done = 0;
  for (msg_db_t* h = this; h && done < length; h = h->next_) {
    if (h->flags_ & kDbNoWrite) return 12;
    const uint32_t take = min_u32(h->space(), length - done);
    if (take == 0) continue;
    std::memcpy(h->wr_, in + done, take);
    h->wr_ += take;
    done += take;
  }
  if (written) *written = done;
  return done == length ? 0 : 11;
}

int msg_db_t::commit_write(uint32_t n) {
  uint32_t remaining = n;
  for (msg_db_t* h = this; h && remaining; h = h->next_) {
    const uint32_t take = min_u32(h->space(), remaining);
    h->wr_ += take;
    remaining -= take;
  }
  return remaining ? 8 : 0;
}

msg_db_t* msg_db_t::commit_pieces(uint32_t n, uint32_t piece) {
  n = min_u32(n, space());
  if (piece == 0) piece = n;
  char* at = wr_;
  const uint32_t first = min_u32(n, piece);
  wr_ += first;
  msg_db_t* const after = next_;
  msg_db_t* tail = this;
  for (uint32_t done = first; done < n;) {
    const uint32_t take = min_u32(n - done, piece);
    msg_db_t* h = make_header(allocator_, block_);
    if (!h) {
      tail->wr_ += n - done;  // within the block: n was bounded by the room
      break;
    }
    h->rd_ = at + done;
    h->wr_ = h->rd_ + take;
    h->flags_ = flags_;
    tail->flags_ |= kDbNoWrite;
    tail->next_ = h;
    h->prev_ = tail;
    tail = h;
    done += take;
  }
  tail->next_ = after;
  if (after) after->prev_ = tail;
  return this;
}

int msg_db_t::overwrite(uint32_t offset, const void* data, uint32_t length) {
  if (length == 0 || !data) return 2;
  if (static_cast<uint64_t>(offset) + length > total_length()) return 2;
  const char* in = static_cast<const char*>(data);
  walk_unread(this, offset, length, [&in](const char* p, uint32_t n) {
    std::memcpy(const_cast<char*>(p), in, n);
    in += n;
  });
  return 0;
}

int msg_db_t::write_from(uint32_t n, const msg_db_t* source) {
  if (!source || n == 0) return 2;
  if (chain_contains(this, source) || chain_contains(source, this)) return 2;
  if (source->total_length() > n) return 24;
  uint64_t done = 0;
  for (const msg_db_t* s = source; s; s = s->next_) {
    if (s->length() == 0) continue;
    uint32_t w = 0;
    const int r = _write(s->rd_, s->length(), &w);
    done += w;
    if (r != 0) return r == 12 ? 12 : 11;
  }
  return done == n ? 0 : 11;
}

int msg_db_t::fill_from(msg_db_t* source, uint32_t n, bool advance) {
  if (!source || n == 0) return 2;
  if (chain_contains(this, source) || chain_contains(source, this)) return 2;
  if (total_space() < n) return 3;
  uint32_t remaining = n;
  for (msg_db_t* h = this; h && remaining; h = h->next_) {
    const uint32_t take = min_u32(h->space(), remaining);
    if (take == 0) continue;
    uint32_t got = 0;
    const int r = source->_read(h->rd_, take, &got, advance);
    remaining -= got;
    if (r == 12) return 12;
    if (got < take) return 11;
  }
  return remaining ? 11 : 0;
}

void msg_db_t::reset() {
  for (msg_db_t* h = this; h; h = h->next_) {
    h->rd_ = h->wr_ = h->base_;
    h->flags_ &= ~kDbNoWrite;
  }
}

// ---- chains ----------------------------------------------------------------------------------

msg_db_t* msg_db_t::last() {
  msg_db_t* h = this;
  while (h->next_) h = h->next_;
  return h;
}

int msg_db_t::append(msg_db_t* chain) {
  if (!chain) return 12;
  if (chain_contains(this, chain) || chain_contains(chain, this)) return 2;
  msg_db_t* tail = last();
  tail->next_ = chain;
  chain->prev_ = tail;
  return 0;
}

int msg_db_t::insert_after(msg_db_t* chain) {
  if (!chain || chain == this || chain_contains(chain, this)) return 2;
  msg_db_t* tail = chain->last();
  tail->next_ = next_;
  if (next_) next_->prev_ = tail;
  next_ = chain;
  chain->prev_ = this;
  return 0;
}

int msg_db_t::insert_before(msg_db_t* chain) {
  if (!chain || chain == this || chain_contains(chain, this)) return 2;
  msg_db_t* tail = chain->last();
  chain->prev_ = prev_;
  if (prev_) prev_->next_ = chain;
  tail->next_ = this;
  prev_ = tail;
  return 0;
}

msg_db_t* msg_db_t::cut_tail() {
  if (next_) {
    next_->prev_ = nullptr;
    next_ = nullptr;
  }
  return this;
}

uint32_t msg_db_t::block_count() const {
  uint32_t n = 0;
  for (const msg_db_t* h = this; h; h = h->next_) ++n;
  return n;
}

msg_db_t* msg_db_t::release() {
  if (prev_) prev_->next_ = nullptr;
  msg_db_t* h = this;
  while (h) {
    msg_db_t* n = h->next_;
    h->free_header();
    h = n;
  }
  return nullptr;
}

void msg_db_t::safe_release(msg_db_t** holder) {
  if (holder && *holder) *holder = (*holder)->release();
}

msg_db_t* msg_db_t::release_block() {
  msg_db_t* n = next_;
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  free_header();
  return n;
}

msg_db_t* msg_db_t::release_empty() {
  msg_db_t* first = nullptr;
  msg_db_t* h = this;
  while (h) {
    msg_db_t* n = h->next_;
    if (h->length() == 0) {
      h->release_block();
    } else if (!first) {
      first = h;
    }
    h = n;
  }
  return first;
}

void msg_db_t::release_empty(msg_db_t** holder) {
  if (holder && *holder) *holder = (*holder)->release_empty();
}

void msg_db_t::release_front(msg_db_t** holder) {
  if (holder && *holder && (*holder)->length() == 0) *holder = (*holder)->release_block();
}

// ---- copies ----------------------------------------------------------------------------------

msg_db_t* msg_db_t::duplicate_block() const {
  if (block_ && (flags_ & kDbWrapsBuffer)) {
    // A caller's buffer may go away: the copy gets a block of its own.
    data_block_t* nb = data_block_t::create(block_->capacity(), nullptr, 0,
                                            flags_ & ~kDbWrapsBuffer, block_->allocator());
    if (!nb) return nullptr;
    msg_db_t* h = make_header(allocator_, nb);
    if (!h) {
      nb->delete_this();
      return nullptr;
    }
    util_memcpy(static_cast<uint32_t>(wr_ - base_), h->base_, base_);
    h->rd_ = h->base_ + (rd_ - base_);
    h->wr_ = h->base_ + (wr_ - base_);
    h->flags_ = flags_ & ~kDbWrapsBuffer;
    return h;
  }
  msg_db_t* h = make_header(allocator_, block_);
  if (!h) return nullptr;
  h->rd_ = rd_;
  h->wr_ = wr_;
  h->flags_ = flags_;
  return h;
}

namespace {
// Builds a chain with make(h) for every header; null (the part made released) on a failure.
template <typename Make>
msg_db_t* copy_chain(const msg_db_t* chain, Make make) {
  msg_db_t* head = nullptr;
  for (const msg_db_t* h = chain; h; h = h->next()) {
    msg_db_t* c = make(h);
    if (!c) {
      if (head) head->release();
      return nullptr;
    }
    if (head) head->append(c);
    else head = c;
  }
  return head;
}
}  // namespace

msg_db_t* msg_db_t::duplicate() const {
  return copy_chain(this, [](const msg_db_t* h) { return h->duplicate_block(); });
}

msg_db_t* msg_db_t::copy_block() const {
  data_block_t* nb = nullptr;
  if (block_) {
    nb = block_->clone();
    if (!nb) return nullptr;
  }
  msg_db_t* h = make_header(allocator_, nb);
  if (!h) {
    if (nb) nb->delete_this();
    return nullptr;
  }
  util_memcpy(length(), h->base_, rd_);
  h->wr_ = h->base_ + length();
  h->flags_ = flags_ & ~kDbWrapsBuffer;
  return h;
}

msg_db_t* msg_db_t::clone() const {
  return copy_chain(this, [](const msg_db_t* h) { return h->copy_block(); });
}

msg_db_t* msg_db_t::linearize() const {
  bool first_only = true;
  for (const msg_db_t* h = next_; h; h = h->next_) {
    if (h->length() != 0) {
      first_only = false;
      break;
    }
  }
  if (first_only) return duplicate_block();
  msg_db_t* m = new_instance(total_length());
  if (!m) return nullptr;
  for (const msg_db_t* h = this; h; h = h->next_) {
    util_memcpy(h->length(), m->wr_, h->rd_);
    m->wr_ += h->length();
  }
  return m;
}

msg_db_t* msg_db_t::split_front(uint32_t n) {
  if (n == 0 || total_length() < n) return nullptr;
  msg_db_t* head = nullptr;
  uint32_t remaining = n;
  for (msg_db_t* h = this; h && remaining; h = h->next_) {
    const uint32_t len = h->length();
    if (len == 0) continue;
    const uint32_t take = len < remaining ? len : remaining;
    msg_db_t* d = h->duplicate_block();
    if (!d) {
      if (head) head->release();
      return nullptr;
    }
    d->wr_ = d->rd_ + take;
    if (head) head->append(d);
    else head = d;
    remaining -= take;
  }
  skip(n);
  return head;
}

msg_db_t* msg_db_t::inverted_copy() const {
  msg_db_t* m = new_instance(total_length(), nullptr, 0, 0, allocator_);
  if (!m) return nullptr;
  for (const msg_db_t* h = this; h; h = h->next_) {
    for (const char* p = h->rd_; p != h->wr_; ++p) *m->wr_++ = static_cast<char>(~*p);
  }
  return m;
}

msg_db_t* msg_db_t::invert_bytes() {
  for (msg_db_t* h = this; h; h = h->next_) {
    for (char* p = h->rd_; p != h->wr_; ++p) *p = static_cast<char>(~*p);
  }
  return this;
}

// ---- comparisons -----------------------------------------------------------------------------

bool msg_db_t::equal_block(const msg_db_t* other) const {
  if (!other || base_ == other->base_ || length() != other->length()) return false;
  if ((flags_ & kDbWrapsBuffer) && (other->flags_ & kDbWrapsBuffer)) return false;
  return length() == 0 || std::memcmp(rd_, other->rd_, length()) == 0;
}

bool msg_db_t::same_block(const msg_db_t* other) const {
  if (!other) return false;
  const bool a = flags_ & kDbWrapsBuffer, b = other->flags_ & kDbWrapsBuffer;
  if (a && b) return false;
  if (a != b) return equal_block(other);
  return rd_ == other->rd_ && wr_ == other->wr_;
}

bool msg_db_t::same(const msg_db_t* other) const {
  if (!other || block_count() != other->block_count()) return false;
  for (const msg_db_t *a = this, *b = other; a; a = a->next_, b = b->next_) {
    if (!a->same_block(b)) return false;
  }
  return true;
}

bool msg_db_t::equal(const msg_db_t* other) const {
  if (!other || block_count() != other->block_count()) return false;
  for (const msg_db_t *a = this, *b = other; a; a = a->next_, b = b->next_) {
    if (!a->equal_block(b)) return false;
  }
  return true;
}

bool msg_db_t::content_equal(const msg_db_t* other) const {
  if (!other || total_length() != other->total_length()) return false;
  const msg_db_t* b = other;
  const char* bp = b->rd_;
  for (const msg_db_t* a = this; a; a = a->next_) {
    for (const char* ap = a->rd_; ap != a->wr_; ++ap) {
      while (bp == b->wr_) {
        b = b->next_;
        bp = b->rd_;
      }
      if (*ap != *bp++) return false;
    }
  }
  return true;
}

// ---- helpers ---------------------------------------------------------------------------------

text_stream_t& operator<<(text_stream_t& s, const msg_db_t& chain) {
  const int saved = s.radix();
  s.set_radix(16);
  for (const msg_db_t* h = &chain; h; h = h->next()) {
    for (const char* p = h->rd(); p != h->wr(); ++p) {
      s << static_cast<uint8_t>(*p);
      if (!s.ok()) {
        s.set_radix(saved);
        return s;
      }
    }
  }
  s.set_radix(saved);
  return s;
}

uint32_t crc32_step(uint32_t state, const void* data, uint32_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < length; ++i) state = (state >> 8) ^ kCrc32[(state ^ p[i]) & 0xFF];
  return state;
}

uint16_t crc16_step(const void* data, uint16_t state, uint32_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    state = static_cast<uint16_t>((state >> 8) ^ kCrc16[(state ^ p[i]) & 0xFF]);
  }
  return state;
}

uint32_t util_memcpy(uint32_t n, void* destination, const void* source) {
  if (n == 0) return 0;
  std::memcpy(destination, source, n);
  return n;
}

}  // namespace tqn
