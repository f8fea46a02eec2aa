/*
 * Exercises message chains: linked headers, each with its own read and write position over a block
 * that several headers may share. The helpers build a chain from strings and read its unread bytes
 * back, and the tests compare those bytes, the result codes and the block pointers after each
 * operation. Releasing a head releases the whole chain behind it, so a part that was cut or split
 * off needs its own release. Small allocators with a budget force failures at a chosen allocation.
 * A long random run at the end checks the chain operations against a plain string holding the same
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "util/msg_db.h"
#include "util/text_stream.h"

namespace {

using tqn::msg_db_t;

// Joins the unread bytes from the given header to the end of its chain, without consuming them.
// Null gives an empty string, and a header in the middle gives only what follows from there.
std::string content(const msg_db_t* chain) {
  std::string out;
  for (const msg_db_t* h = chain; h; h = h->next()) out.append(h->rd(), h->length());
  return out;
}

// Makes one header with its own block for each piece. Without extra_room a block is exactly full,
// and an empty piece becomes a header of length 0. The caller releases the returned head.
msg_db_t* chain_of(std::initializer_list<std::string> pieces, uint32_t extra_room = 0) {
  msg_db_t* head = nullptr;
  for (const std::string& p : pieces) {
    msg_db_t* h = msg_db_t::new_instance(static_cast<uint32_t>(p.size()) + extra_room);
    EXPECT_EQ(h->_write(p.data(), static_cast<uint32_t>(p.size()), nullptr), 0);
    // Appending to the head puts the new header at the end of the chain, so the pieces keep their
    // order.
    if (head) head->append(h);
    else head = h;
  }
  return head;
}

TEST(MsgDb, ReadingResults) {
  msg_db_t* m = chain_of({"abc", "defg"});
  char buf[16] = {};
  uint32_t n = 99;
  EXPECT_EQ(m->_read(nullptr, 2, &n, false), 2);  // no buffer, no advance
  EXPECT_EQ(m->peek(buf, 7, 0), 0);               // exactly total_length
  EXPECT_EQ(std::string(buf, 7), "abcdefg");
  // peek is all or nothing: 8 of 7 bytes is refused, where _read below hands out what exists.
  EXPECT_EQ(m->peek(buf, 8, 0), 2);               // one more
  EXPECT_EQ(m->peek(buf, 0, 0), 2);
  EXPECT_EQ(m->peek(nullptr, 1, 0), 2);
  EXPECT_EQ(m->peek(buf, 3, 2), 0);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Offsets and lengths that would wrap in 32 bits are refused.
  EXPECT_EQ(m->peek(buf, 0xFFFFFFF0u, 0x20), 2);
  EXPECT_EQ(m->overwrite(0x20, "x", 0xFFFFFFF0u), 2);
  // In 32 bits 0xFFFFFFFF + 1 is 0, which would pass as within the 7 bytes, so the sum must not be
  // allowed to wrap.
  EXPECT_EQ(m->overwrite(0xFFFFFFFFu, "x", 1), 2);
  // The count tells bytes copied, not bytes passed over, so a skip of 2 stores 0.
  EXPECT_EQ(m->_read(nullptr, 2, &n, true), 0);  // pure skip
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(content(m), "cdefg");
  // Five bytes are left of the 16 asked for: they are copied and consumed, and 11 reports the
  // shortfall.
  EXPECT_EQ(m->_read(buf, 16, &n, true), 11);  // past the end: copies what exists
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), "cdefg");
  EXPECT_EQ(m->total_length(), 0u);
  EXPECT_EQ(m->block_count(), 2u);  // consumed headers stay
  // Nothing was freed by reading, so unread can move the read pointers back, last header first: 4
  // bytes bring back "defg", 3 more "abc".
  EXPECT_EQ(m->unread(4), 0);
  EXPECT_EQ(content(m), "defg");
  EXPECT_EQ(m->unread(3), 0);       // steps back into the first header
  EXPECT_EQ(content(m), "abcdefg");
  // All seven bytes are unread again, so there is nothing to step back over.
  EXPECT_EQ(m->unread(1), 8);
  EXPECT_EQ(m->skip(3), 0);
  EXPECT_EQ(content(m), "defg");
  // Skipping too far is reported with 8 but still consumes the four bytes that were there.
  EXPECT_EQ(m->skip(10), 8);
  EXPECT_EQ(m->total_length(), 0u);
  m->release();
}

TEST(MsgDb, FlagsRefuseReadingAndWriting) {
  char data[4] = {'w', 'x', 'y', 'z'};
  msg_db_t* m = chain_of({"ab"});
  // Wraps the local array instead of allocating a buffer, and refuses reading from the start.
  msg_db_t* locked = msg_db_t::new_instance(4, data, 4, tqn::kDbWrapsBuffer | tqn::kDbNoRead,
                                            nullptr);
  ASSERT_NE(locked, nullptr);
  m->append(locked);
  char buf[8];
  uint32_t n = 77;
  // The read takes "ab" from the first header, then meets the locked one and returns 12. Those two
  // bytes are gone from the chain although the count keeps its old 77, so a caller cannot learn
  // from it how far the read got.
  EXPECT_EQ(m->_read(buf, 6, &n, true), 12);
  EXPECT_EQ(n, 77u);                 // count not stored
  EXPECT_EQ(m->total_length(), 4u);  // the first header's bytes were consumed
  m->release();

  msg_db_t* w = msg_db_t::new_instance(8);
  // The bit is added to the present flags so that the others stay as they are.
  w->set_flags(w->flags() | tqn::kDbNoWrite);
  EXPECT_EQ(w->_write("a", 1, &n), 12);
  w->reset();  // clears the writing-refused bit
  EXPECT_EQ(w->_write("a", 1, &n), 0);
  w->release();
  EXPECT_EQ(std::string(data, 4), "wxyz");  // the caller's buffer is never freed or changed
}

TEST(MsgDb, WritingResults) {
  msg_db_t* m = msg_db_t::new_instance(4);
  m->append(msg_db_t::new_instance(3));
  uint32_t n = 0;
  EXPECT_EQ(m->_write(nullptr, 1, &n), 2);
  EXPECT_EQ(m->total_space(), 7u);
  // The write fills the first header's 4 bytes, then the second's 3, and reports 11 with 7
  // written.
  EXPECT_EQ(m->_write("abcdefghij", 10, &n), 11);  // room ran out
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(content(m), "abcdefg");
  // Offsets 3 and 4 lie on either side of the header boundary, so one byte changes in each block.
  EXPECT_EQ(m->overwrite(3, "XY", 2), 0);
  EXPECT_EQ(content(m), "abcXYfg");
  m->reset();
  // commit_write only moves the write pointers, here 4 in the first header and 1 in the second.
  // Two bytes of room remain, so 3 more are refused.
  EXPECT_EQ(m->commit_write(5), 0);
  EXPECT_EQ(m->total_length(), 5u);
  EXPECT_EQ(m->commit_write(3), 8);

  msg_db_t* dst = msg_db_t::new_instance(16);
  msg_db_t* src = chain_of({"12", "345"});
  // n has to be the source's whole length. For the five bytes here 4 gives 24, 5 succeeds and 6
  // gives 11.
  EXPECT_EQ(dst->write_from(4, src), 24);  // source holds n + 1: nothing written
  EXPECT_EQ(dst->total_length(), 0u);
  EXPECT_EQ(dst->write_from(0, src), 2);
  EXPECT_EQ(dst->write_from(5, nullptr), 2);
  EXPECT_EQ(dst->write_from(5, src), 0);
  EXPECT_EQ(content(dst), "12345");
  EXPECT_EQ(content(src), "12345");  // not consumed
  EXPECT_EQ(dst->write_from(6, src), 11);  // the source held fewer than n
  EXPECT_EQ(dst->write_from(5, dst), 2);   // its own chain

  msg_db_t* small = msg_db_t::new_instance(2);
  EXPECT_EQ(small->fill_from(src, 3, true), 3);  // total_space below n
  // fill_from puts the bytes in place and, with true, consumes them from the source, but the
  // target shows them only after commit_write.
  EXPECT_EQ(small->fill_from(src, 2, true), 0);
  EXPECT_EQ(small->total_length(), 0u);  // write pointers do not move
  EXPECT_EQ(small->commit_write(2), 0);
  EXPECT_EQ(content(small), "12");
  EXPECT_EQ(content(src), "345");
  small->reset();
  msg_db_t* tiny = chain_of({"z"});
  EXPECT_EQ(small->fill_from(tiny, 2, true), 11);  // the source delivers less
  for (msg_db_t* c : {m, dst, src, small, tiny}) c->release();
}

TEST(MsgDb, ChainOperations) {
  msg_db_t* m = chain_of({"a", "b", "c"});
  msg_db_t* last = m->next()->next();
  // A header already in the chain cannot be appended again; linking it twice would make a loop.
  EXPECT_EQ(m->append(last), 2);
  EXPECT_EQ(m->append(m), 2);
  EXPECT_EQ(m->append(nullptr), 12);
  EXPECT_EQ(m->insert_after(m), 2);
  EXPECT_EQ(m->insert_after(nullptr), 2);
  // A whole chain is inserted, not just its head: "a" is followed by "x", "y" and then the old
  // "b".
  EXPECT_EQ(m->insert_after(chain_of({"x", "y"})), 0);
  EXPECT_EQ(content(m), "axybc");
  EXPECT_EQ(last->insert_before(chain_of({"z"})), 0);
  EXPECT_EQ(content(m), "axybzc");
  msg_db_t* tail = m->next()->next()->next();  // "b"
  msg_db_t* head_side = tail->prev();  // "y"; read before the cut clears it
  // The cut falls behind the header it is called on, which is also the return value. The rest,
  // "b", "z" and "c", becomes a chain of its own and is released separately.
  EXPECT_EQ(head_side->cut_tail(), head_side);
  EXPECT_EQ(content(m), "axy");
  EXPECT_EQ(tail->prev(), nullptr);
  EXPECT_EQ(tail->block_count(), 3u);
  tail->release();

  msg_db_t* second = m->next();
  msg_db_t* after = second->next();
  // Only this one header goes; its neighbours are linked together and the next one is returned.
  // The pointer second must not be used afterwards.
  EXPECT_EQ(second->release_block(), after);
  EXPECT_EQ(m->next(), after);
  EXPECT_EQ(content(m), "ay");
  m->skip(1);
  // The emptied "a" was the head, so the chain continues under the returned pointer and m is no
  // longer valid.
  msg_db_t* rest = m->release_empty();
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(content(rest), "y");
  rest->skip(1);
  EXPECT_EQ(rest->release_empty(), nullptr);  // all empty: all released

  msg_db_t* holder = chain_of({"q"});
  msg_db_t::release_front(&holder);  // not empty: kept
  ASSERT_NE(holder, nullptr);
  msg_db_t::safe_release(&holder);
  EXPECT_EQ(holder, nullptr);
  // safe_release cleared the pointer, so calling it again on null does nothing.
  msg_db_t::safe_release(&holder);
}

TEST(MsgDb, SplitFrontSharesBlocks) {
  msg_db_t* m = chain_of({"abc", "de"});
  // Splitting off no bytes, or 6 of the 5 there are, returns null and leaves the chain as it was.
  EXPECT_EQ(m->split_front(0), nullptr);
  EXPECT_EQ(m->split_front(6), nullptr);
  // The front gets its own header over the same block, and the bytes leave m by moving its read
  // pointer, not by copying.
  msg_db_t* front = m->split_front(3);  // exactly the first header
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->block_count(), 1u);
  EXPECT_EQ(content(front), "abc");
  EXPECT_EQ(front->block(), m->block());
  EXPECT_EQ(m->length(), 0u);  // empty but linked
  EXPECT_EQ(m->block_count(), 2u);
  EXPECT_EQ(content(m), "de");
  // The two chains are released one by one; each holds its own hold on the shared block.
  front->release();
  m->release();
}

TEST(MsgDb, CallersBufferSurvivesItsOwnerThroughDuplicates) {
  auto buffer = std::make_unique<char[]>(8);
  std::memcpy(buffer.get(), "payload!", 8);
  msg_db_t* wrapped = msg_db_t::new_instance(8, buffer.get(), 8, tqn::kDbWrapsBuffer, nullptr);
  ASSERT_NE(wrapped, nullptr);
  wrapped->skip(3);
  // A duplicate normally shares blocks, but a caller's buffer may go away at any time, so its
  // bytes are copied into a block the duplicate owns.
  msg_db_t* dup = wrapped->duplicate();
  ASSERT_NE(dup, nullptr);
  EXPECT_NE(dup->block(), wrapped->block());
  EXPECT_EQ(dup->flags() & tqn::kDbWrapsBuffer, 0u);
  wrapped->release();
  buffer.reset();  // the caller frees its buffer; the duplicate stays valid
  EXPECT_EQ(content(dup), "load!");
  // The three bytes skipped before the duplicate was made were copied too, so they can still be
  // brought back.
  EXPECT_EQ(dup->unread(3), 0);  // pointers kept their offsets
  EXPECT_EQ(content(dup), "payload!");
  dup->release();
}

TEST(MsgDb, CopiesLinearizeAndInvert) {
  msg_db_t* m = chain_of({"ab", "", "cd"}, 2);
  msg_db_t* c = m->clone();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->block_count(), 3u);
  EXPECT_NE(c->block(), m->block());
  EXPECT_TRUE(c->content_equal(m));
  // equal holds for a copy in other blocks, while same needs the shared blocks that only duplicate
  // gives.
  EXPECT_TRUE(c->equal(m));
  EXPECT_FALSE(c->same(m));
  msg_db_t* d = m->duplicate();
  EXPECT_TRUE(d->same(m));
  msg_db_t* lin = m->linearize();
  EXPECT_EQ(lin->block_count(), 1u);
  EXPECT_EQ(content(lin), "abcd");
  msg_db_t* inv = m->inverted_copy();
  inv->invert_bytes();
  EXPECT_EQ(content(inv), "abcd");
  // Empties the third header. With the second already empty, all unread bytes lie in "ab", so
  // linearize has nothing to join.
  m->next()->next()->skip(2);
  msg_db_t* lin2 = m->linearize();  // everything in the first header: shares its block
  EXPECT_EQ(lin2->block(), m->block());
  EXPECT_EQ(content(lin2), "ab");
  char text[64];
  tqn::text_stream_t s(text, sizeof text);
  // Each byte prints as two hex digits: 'a' is 61, 'd' is 64.
  s << *lin;
  EXPECT_STREQ(text, "61626364");
  tqn::text_stream_t small(text, 5);  // room for one byte's two digits and a zero
  small << *lin;
  EXPECT_STREQ(text, "61");
  for (msg_db_t* x : {m, c, d, lin, inv, lin2}) x->release();
}

TEST(MsgDb, FillBuffers) {
  msg_db_t* m = chain_of({"ab", "", "cde", "f"});
  tqn::wsabuf_t items[2];
  // count goes in as the number of items available and comes out as the number filled, so it is
  // set again before the second call.
  uint32_t count = 2, total = 0;
  // The empty header takes no item: "ab" and "cde" fill both. The return value is the first header
  // that found no place, still linked in m, so releasing m covers it.
  msg_db_t* rest = m->fill_buffers(items, &count, &total);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(std::string(items[1].buf, items[1].len), "cde");
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(content(rest), "f");
  count = 2;
  EXPECT_EQ(rest->fill_buffers(items, &count, &total), nullptr);
  EXPECT_EQ(count, 1u);
  m->release();
}

// Bytes written into one block become a chain of small headers over it: the same bytes, each
// header within its piece, writes refused where they would overwrite the next header, and a
// header that cannot be had leaves the rest with the last one.
TEST(MsgDb, CommitPiecesCutsOneBlockIntoHeaders) {
  struct row {
    uint32_t written, piece;
    std::vector<uint32_t> lengths;
  };
  // The rows cover a short last piece, an exact multiple without an empty header behind it, less
  // than one piece, no bytes at all, and piece 0, which means no cutting.
  for (const row& r : std::vector<row>{{10, 4, {4, 4, 2}}, {8, 4, {4, 4}}, {3, 4, {3}}, {0, 4, {0}}, {7, 0, {7}}}) {
    SCOPED_TRACE(std::to_string(r.written) + "/" + std::to_string(r.piece));
    msg_db_t* m = msg_db_t::new_instance(16);
    const std::string bytes = std::string("0123456789abcdef").substr(0, r.written);
    // The bytes go straight to the write pointer and do not count until commit_pieces takes them
    // in.
    std::memcpy(m->wr(), bytes.data(), bytes.size());
    ASSERT_EQ(m->commit_pieces(r.written, r.piece), m);
    EXPECT_EQ(content(m), bytes);
    std::vector<uint32_t> lengths;
    for (msg_db_t* h = m; h; h = h->next()) {
      lengths.push_back(h->length());
      EXPECT_EQ(h->block(), m->block());
    }
    EXPECT_EQ(lengths, r.lengths);
    // When the block was cut, the space behind the first header belongs to the next one, so the
    // write gets 12. A single header still has room in its 16 bytes and takes the "!".
    EXPECT_EQ(m->_write("!", 1, nullptr), r.lengths.size() > 1 ? 12 : 0);
    EXPECT_EQ(content(m).substr(0, bytes.size()), bytes);
    m->release();
  }
  // Past the block's room nothing is committed; a chain behind the header stays behind it.
  msg_db_t* m = msg_db_t::new_instance(4);
  m->append(chain_of({"tail"}));
  std::memcpy(m->wr(), "abcd", 4);
  // The 9 is held to the block's 4 bytes, which are cut into "abc" and "d"; with "tail" behind
  // them that makes three headers.
  m->commit_pieces(9, 3);
  EXPECT_EQ(content(m), "abcdtail");
  EXPECT_EQ(m->block_count(), 3u);
  m->release();

  // Hands out memory until its budget is used up, then null. new char[] in alloc is paired with
  // delete[] in free.
  class budgeted : public tqn::i8_allocator_it {
   public:
    char* alloc(uint32_t size) override { return budget-- > 0 ? new char[size] : nullptr; }
    void free(void* p, uint32_t) override { delete[] static_cast<char*>(p); }
    int budget = 4;  // block, buffer, header, then one header more
  } a;
  msg_db_t* short_of_headers = msg_db_t::new_instance(16, nullptr, 0, 0, &a);
  ASSERT_NE(short_of_headers, nullptr);
  std::memcpy(short_of_headers->wr(), "0123456789", 10);
  // Ten bytes in pieces of 4 want three headers, but the budget allows only one more. The second
  // header therefore takes the remaining 6 instead of 4.
  short_of_headers->commit_pieces(10, 4);
  EXPECT_EQ(content(short_of_headers), "0123456789");
  ASSERT_EQ(short_of_headers->block_count(), 2u);
  EXPECT_EQ(short_of_headers->next()->length(), 6u);
  short_of_headers->release();
}

TEST(MsgDb, CrcVariants) {
  msg_db_t* m = chain_of({"1234", "56789"});
  // CRC-32 with the usual conditioning (start and result inverted) is zlib's.
  EXPECT_EQ(m->crc(0, 0xFFFFFFFFu, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
  // A length past the end means up to the end, so 0xFFFFFFFF above and 9 here cover the same
  // bytes. Start and result are used as they are, with no inversion.
  EXPECT_EQ(m->crc(0, 9, 0xFFFFFFFFu), tqn::crc32_step(0xFFFFFFFFu, "123456789", 9));
  EXPECT_EQ(m->crc(4, 3, 7), tqn::crc32_step(7, "567", 3));
  uint32_t state = 0xFFFFFFFFu;
  tqn::crc32_update(&state, "1234", 4);
  // The running value is stored through the pointer and also returned, so data fed in pieces gives
  // the same value as one pass.
  EXPECT_EQ(tqn::crc32_update(&state, "56789", 5), m->crc(0, 9, 0xFFFFFFFFu));
  EXPECT_EQ(state, m->crc(0, 9, 0xFFFFFFFFu));
  // CRC-16/ARC check value.
  EXPECT_EQ(m->crc16(0, 0xFFFFFFFFu, 0), 0xBB3D);

  // Random data against Python's zlib.crc32 (which conditions with ~start and ~result).
  std::mt19937 rng(7);
  std::string data(1000, 0);
  for (char& ch : data) ch = static_cast<char>(rng());
  const std::string path = tqn::test::tmp_path("crc.bin");
  ASSERT_TRUE(tqn::test::write_file(path, data));
  const std::string out = tqn::test::sh_out(
      "/usr/bin/python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read(), "
      "0x1234))\" " + path);
  ASSERT_FALSE(out.empty());
  const unsigned long want = std::stoul(out);
  msg_db_t* r = msg_db_t::new_instance(1000);
  r->_write(data.data(), 1000, nullptr);
  // Despite its name, tail holds the first 600 bytes and r the last 400. Appending r restores the
  // order, with the header boundary inside one block.
  msg_db_t* tail = r->split_front(600);  // two headers over one block
  tail->append(r);
  EXPECT_EQ(tail->crc(0, 0xFFFFFFFFu, ~0x1234u) ^ 0xFFFFFFFFu, want);
  tail->release();
  m->release();
}

TEST(MsgDb, NewInstanceFailsCleanly) {
  class failing : public tqn::i8_allocator_it {
   public:
    char* alloc(uint32_t size) override {
      if (budget-- <= 0) return nullptr;
      return new char[size];
    }
    void free(void* p, uint32_t) override { delete[] static_cast<char*>(p); }
    int budget = 0;
  } a;
  // Each round lets one more allocation through, so the block, the buffer and the header are each
  // refused once.
  for (int budget = 0; budget < 3; ++budget) {  // block, buffer, header
    a.budget = budget;
    EXPECT_EQ(msg_db_t::new_instance(64, nullptr, 0, 0, &a), nullptr) << budget;
  }
  a.budget = 3;
  msg_db_t* ok = msg_db_t::new_instance(64, nullptr, 0, 0, &a);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->capacity(), 64u);
  a.budget = 3;
  char buf[4] = {};
  msg_db_t* wrapped = msg_db_t::new_instance(4, buf, 4, tqn::kDbWrapsBuffer, &a);
  ASSERT_NE(wrapped, nullptr);
  msg_db_t* both = ok->duplicate_block();  // shares the block: only a header
  ASSERT_NE(both, nullptr);
  both->append(wrapped);
  // The failure comes halfway through the chain, after one header exists, which is the case where
  // a partial copy could be left behind.
  a.budget = 1;  // the first header is made, the copy of the caller's buffer is refused
  EXPECT_EQ(both->duplicate(), nullptr);  // everything made so far released
  both->release();
  ok->release();
}

// Random chains pushed through the chain operations keep their bytes equal to a plain model.
TEST(MsgDb, PropertyChainsMatchByteModel) {
  std::mt19937 rng(12345);
  auto rnd = [&rng](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
  };
  // Wrapped buffers are not owned by the chains, so they must outlive every header over them.
  // Growing the vector moves only the pointers, not the arrays.
  std::vector<std::unique_ptr<char[]>> callers;  // caller buffers, kept until the end
  // Builds one to five headers, about a third of them over caller buffers, some with capacity 0.
  // Only the bytes left after a random skip are added to the model.
  auto random_chain = [&](std::string* model) {
    msg_db_t* head = nullptr;
    const uint32_t headers = rnd(1, 5);
    for (uint32_t i = 0; i < headers; ++i) {
      const uint32_t cap = rnd(0, 48);
      const uint32_t len = cap ? rnd(0, cap) : 0;
      std::string bytes(len, 0);
      for (char& c : bytes) c = static_cast<char>(rnd(0, 255));
      msg_db_t* h;
      if (rnd(0, 2) == 0) {
        callers.push_back(std::make_unique<char[]>(cap ? cap : 1));
        std::memcpy(callers.back().get(), bytes.data(), len);
        h = msg_db_t::new_instance(cap, callers.back().get(), len, tqn::kDbWrapsBuffer,
                                   nullptr);
      } else {
        h = msg_db_t::new_instance(cap);
        h->_write(bytes.data(), len, nullptr);
      }
      const uint32_t consumed = len ? rnd(0, len) : 0;
      h->skip(consumed);
      model->append(bytes, consumed, std::string::npos);
      if (head) head->append(h);
      else head = h;
    }
    return head;
  };

  std::string model;
  msg_db_t* chain = random_chain(&model);
  for (int step = 0; step < 3000; ++step) {
    // Checked before every step, so a mismatch belongs to the operation of the step before.
    ASSERT_EQ(content(chain), model) << "step " << step;
    ASSERT_EQ(chain->total_length(), model.size());
    switch (rnd(0, 8)) {
      case 0: {  // split_front
        // split_front(0) returns null, and an empty chain allows no other length.
        if (model.empty()) break;
        const uint32_t n = rnd(1, static_cast<uint32_t>(model.size()));
        msg_db_t* front = chain->split_front(n);
        ASSERT_NE(front, nullptr);
        ASSERT_EQ(content(front), model.substr(0, n));
        model.erase(0, n);
        front->release();
        break;
      }
      case 1: {  // duplicate: same blocks, except copies of caller buffers
        msg_db_t* d = chain->duplicate();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->block_count(), chain->block_count());
        for (const msg_db_t *a = chain, *b = d; a; a = a->next(), b = b->next()) {
          if (a->flags() & tqn::kDbWrapsBuffer) {
            ASSERT_NE(a->block(), b->block());
            ASSERT_EQ(b->flags() & tqn::kDbWrapsBuffer, 0u);
          } else {
            ASSERT_EQ(a->block(), b->block());
            ASSERT_EQ(a->rd(), b->rd());
          }
        }
        ASSERT_EQ(content(d), model);
        // The original is released and the run goes on with the copy, so a block still tied to its
        // old owner would show in later steps.
        std::swap(d, chain);  // carry on with the duplicate
        d->release();
        break;
      }
      case 2: {  // clone: private copies
        msg_db_t* c = chain->clone();
        ASSERT_NE(c, nullptr);
        for (const msg_db_t *a = chain, *b = c; a; a = a->next(), b = b->next()) {
          ASSERT_TRUE(a->block() == nullptr || a->block() != b->block());
        }
        ASSERT_EQ(content(c), model);
        std::swap(c, chain);
        c->release();
        break;
      }
      case 3: {  // linearize
        msg_db_t* l = chain->linearize();
        ASSERT_NE(l, nullptr);
        ASSERT_EQ(l->block_count(), 1u);
        ASSERT_EQ(content(l), model);
        l->release();
        break;
      }
      case 4: {  // read a prefix
        // Up to 3 more than exists, so that reads past the end occur as well.
        const uint32_t n = rnd(0, static_cast<uint32_t>(model.size()) + 3);
        std::string buf(n, 0);
        uint32_t got = 0;
        const int r = chain->_read(buf.data(), n, &got, true);
        ASSERT_EQ(r, n <= model.size() ? 0 : 11);
        ASSERT_EQ(buf.substr(0, got), model.substr(0, got));
        // Only the bytes delivered are removed: a read past the end returns 11 but has still
        // consumed them.
        model.erase(0, got);
        break;
      }
      case 5: {  // peek anywhere
        const uint32_t off = rnd(0, static_cast<uint32_t>(model.size()) + 2);
        const uint32_t n = rnd(1, 8);
        char buf[8];
        const int r = chain->peek(buf, n, off);
        if (static_cast<uint64_t>(off) + n <= model.size()) {
          ASSERT_EQ(r, 0);
          ASSERT_EQ(std::string(buf, n), model.substr(off, n));
        } else {
          ASSERT_EQ(r, 2);
        }
        break;
      }
      case 6: {  // append another random chain
        // Keeps the chain from growing without end: at most 40 headers before an append, 45 after
        // it.
        if (chain->block_count() > 40) break;
        std::string more;
        chain->append(random_chain(&more));
        model += more;
        break;
      }
      case 7: {  // crc of everything
        ASSERT_EQ(chain->crc(0, 0xFFFFFFFFu, 0x5A5A5A5Au),
                  tqn::crc32_step(0x5A5A5A5Au, model.data(), static_cast<uint32_t>(model.size())));
        break;
      }
      case 8: {  // drop empty headers
        msg_db_t* rest = chain->release_empty();
        // Null means every header was empty and has been released, so chain is dangling until a
        // new one is built. The model is empty then, and random_chain can append to it.
        if (!rest) {
          ASSERT_TRUE(model.empty());
          chain = random_chain(&model);
        } else {
          chain = rest;
        }
        break;
      }
    }
  }
  chain->release();
}

TEST(StrUtil, MemcpyOfZeroCopiesNothing) {
  char dst[2] = {'x', 'y'};
  // The count comes first and is also the result; with 0 the target stays untouched.
  EXPECT_EQ(tqn::util_memcpy(0, dst, "ab"), 0u);
  EXPECT_EQ(dst[0], 'x');
  EXPECT_EQ(tqn::util_memcpy(2, dst, "ab"), 2u);
  EXPECT_EQ(dst[1], 'b');
}

}  // namespace
