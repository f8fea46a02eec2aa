// The DMAP metadata parser: the content-code table, item typing inside listings, type guessing
// for unknown codes, every callback, and the refusals (items past the end, trailing bytes,
// nesting too deep).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skylent/server/dmap.h"

namespace {

// One DMAP item: code, big-endian length, payload.
std::string item(const std::string& code, const std::string& payload) {
  // The layout is four code bytes, four length bytes and the payload, so item("minm", "Song") is
  // 12 bytes with the length 00 00 00 04. The length counts the payload without the 8-byte header,
  // which is what lets items be nested by passing one as another's payload.
  std::string out = code;
  const auto n = static_cast<uint32_t>(payload.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  return out + payload;
}

// Writes the lowest bytes of v, highest first: be(513, 2) gives 02 01. Higher bits are dropped, so
// be(~uint64_t{3}, 8) is the two's complement form of -4.
std::string be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// Every callback as one line "kind code name value".
struct recorder {
  std::vector<std::string> lines;
  dmap_callbacks_t cb;
  recorder() {
    // The callbacks are lambdas without captures, which can act as plain function pointers, so the
    // recorder is reached through ctx. Because ctx holds this address, a recorder must stay where
    // it was constructed.
    cb.ctx = this;
    cb.on_container_start = [](void* c, const char* code, const char* name) { add(c, "start", code, name, ""); };
    cb.on_container_end = [](void* c, const char* code, const char* name) { add(c, "end", code, name, ""); };
    cb.on_int32 = [](void* c, const char* code, const char* name, int32_t v) {
      add(c, "i32", code, name, std::to_string(v));
    };
    cb.on_int64 = [](void* c, const char* code, const char* name, int64_t v) {
      add(c, "i64", code, name, std::to_string(v));
    };
    cb.on_uint32 = [](void* c, const char* code, const char* name, uint32_t v) {
      add(c, "u32", code, name, std::to_string(v));
    };
    cb.on_uint64 = [](void* c, const char* code, const char* name, uint64_t v) {
      add(c, "u64", code, name, std::to_string(v));
    };
    cb.on_date = [](void* c, const char* code, const char* name, uint32_t v) {
      add(c, "date", code, name, std::to_string(v));
    };
    cb.on_string = [](void* c, const char* code, const char* name, const char* s, size_t n) {
      // The text comes with a length and is copied by it, without counting on a terminator.
      add(c, "str", code, name, std::string(s, n));
    };
    cb.on_data = [](void* c, const char* code, const char* name, const char*, size_t n) {
      add(c, "data", code, name, std::to_string(n));
    };
  }
  // An empty value adds no trailing space, so container lines end with the name, as in "start mlcl
  // dmap.listing".
  static void add(void* c, const char* kind, const char* code, const char* name, const std::string& v) {
    static_cast<recorder*>(c)->lines.push_back(std::string(kind) + " " + code + " " + name +
                                               (v.empty() ? "" : " " + v));
  }
  // Returns the parser's result; whatever was reported before a failure stays in lines, so the
  // cases can check both.
  int parse(const std::string& bytes) { return dmap_parse(&cb, bytes.data(), bytes.size()); }
};

TEST(Dmap, TableIsSortedByCodeBytesWithTheNamesTheReceiverReads) {
  ASSERT_EQ(dmap_table_size(), 250u);
  char prev[5] = {};
  for (size_t i = 0; i < dmap_table_size(); ++i) {
    char code[5];
    const char* name = nullptr;
    int type = -1;
    ASSERT_TRUE(dmap_table_entry(i, code, &name, &type));
    if (i > 0) {
      // memcmp compares unsigned bytes, so a code such as "f\x8d" "ch" sorts after codes whose
      // second byte is ASCII. A table ordered by signed char would fail here, and strict order
      // also rules out duplicate codes.
      EXPECT_LT(std::memcmp(prev, code, 4), 0) << i;  // strictly ascending, unsigned bytes
    }
    std::memcpy(prev, code, 5);
    EXPECT_TRUE(name && *name) << code;
  }
  // One index past the end is refused, and the output pointers may then be null.
  EXPECT_FALSE(dmap_table_entry(250, nullptr, nullptr, nullptr));
  // Every entry is found by the parser's binary search: a one-item tree reports the table name.
  for (size_t i = 0; i < dmap_table_size(); ++i) {
    char code[5];
    const char* name = nullptr;
    int type = -1;
    dmap_table_entry(i, code, &name, &type);
    recorder r;
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise become an empty string. Four bytes are a size that the integer, date and version
    // cases below all report on, so a line is there to look at.
    const std::string payload = type >= 6 ? std::string() : std::string("\0\0\0\1", 4);
    EXPECT_EQ(r.parse(item(std::string(code, 4), payload)), 0) << code;
    ASSERT_FALSE(r.lines.empty()) << code;
    EXPECT_NE(r.lines[0].find(std::string(" ") + name), std::string::npos) << r.lines[0];
  }
}

struct dmap_case {
  const char* what;
  std::string bytes;
  int result;
  std::vector<std::string> lines;
};

TEST(Dmap, ItemsAsTheyAreReported) {
  const std::string title = item("minm", "Song");
  // Some values traced: 01 02 03 04 is 16909060; ff fe read as signed is -2; the version 00 02 00
  // 06 prints as "2.6". A three-byte integer fits no integer callback and is reported as data of
  // length 3. The item cut to 10 bytes announces 5 bytes but has 2 left. In the failing container
  // the start line appears without an end line, since parsing stops inside it.
  const dmap_case cases[] = {
      {"the receiver's three strings", item("asal", "Album") + item("asar", "Artist") + title, 0,
       {"str asal daap.songalbum Album", "str asar daap.songartist Artist", "str minm dmap.itemname Song"}},
      {"mlit inside mlcl is a container", item("mlcl", item("mlit", title)), 0,
       {"start mlcl dmap.listing", "start mlit dmap.listingitem", "str minm dmap.itemname Song",
        "end mlit dmap.listingitem", "end mlcl dmap.listing"}},
      {"mlit inside abal is a string", item("abal", item("mlit", "Blue")), 0,
       {"start abal daap.browsealbumlisting", "str mlit dmap.listingitem Blue", "end abal daap.browsealbumlisting"}},
      {"mlit alone is a container", item("mlit", title), 0,
       {"start mlit dmap.listingitem", "str minm dmap.itemname Song", "end mlit dmap.listingitem"}},
      {"unknown code, five printable bytes: a string", item("zzzz", "hello"), 0, {"str zzzz zzzz hello"}},
      {"unknown code holding an item: a container", item("zzzz", title), 0,
       {"start zzzz zzzz", "str minm dmap.itemname Song", "end zzzz zzzz"}},
      {"unknown code, binary bytes: an unsigned integer", item("zzzz", be(0x01020304, 4)), 0,
       {"u32 zzzz zzzz 16909060"}},
      {"unsigned of 1, 2, 8 and 3 bytes", item("astn", be(7, 1)) + item("astc", be(513, 2)) +
                                             item("mper", be(0x0102030405060708ull, 8)) + item("asyr", be(1, 3)),
       0,
       {"u32 astn daap.songtracknumber 7", "u32 astc daap.songtrackcount 513",
        "u64 mper dmap.persistentid 72623859790382856", "data asyr daap.songyear 3"}},
      {"signed sign-extended", item("asrv", be(0xff, 1)) + item("msto", be(0xfffe, 2)) +
                                   item("msto", be(0xfffffffd, 4)) + item("msto", be(~uint64_t{3}, 8)),
       0,
       {"i32 asrv daap.songrelativevolume -1", "i32 msto dmap.utcoffset -2", "i32 msto dmap.utcoffset -3",
        "i64 msto dmap.utcoffset -4"}},
      {"date of 4 bytes; a date of 2 bytes reports nothing", item("asda", be(1000, 4)) + item("asdm", be(1, 2)), 0,
       {"date asda daap.songdateadded 1000"}},
      {"version as a string; a short one reports nothing", item("mpro", be(0x00020006, 4)) + item("apro", be(3, 2)), 0,
       {"str mpro dmap.protocolversion 2.6"}},
      {"data", item("aeCD", "xyz"), 0, {"data aeCD com.apple.itunes.flat-chapter-data 3"}},
      {"the code with a byte above 0x7f", item(std::string("f\x8d" "ch", 4), be(1, 1)), 0,
       {std::string("u32 f\x8d" "ch dmap.haschildcontainers 1")}},
      {"trailing 1 byte after complete items", title + "x", -1, {"str minm dmap.itemname Song"}},
      {"trailing 7 bytes after complete items", title + "abcdefg", -1, {"str minm dmap.itemname Song"}},
      {"an item running past the end", title + item("asal", "Album").substr(0, 10), -1,
       {"str minm dmap.itemname Song"}},
      {"a container whose content fails", item("mlcl", title + "xyz"), -1,
       {"start mlcl dmap.listing", "str minm dmap.itemname Song"}},
      {"empty input", "", 0, {}},
  };
  for (const dmap_case& c : cases) {
    recorder r;
    EXPECT_EQ(r.parse(c.bytes), c.result) << c.what;
    EXPECT_EQ(r.lines, c.lines) << c.what;
  }
}

TEST(Dmap, NullArgumentsAndNoCallbacks) {
  dmap_callbacks_t none;
  const std::string tree = item("mlcl", item("mlit", item("minm", "x")));
  EXPECT_EQ(dmap_parse(nullptr, tree.data(), tree.size()), -1);
  // A null buffer is an error even with length 0, unlike the empty string above, which has a valid
  // pointer and returns 0.
  EXPECT_EQ(dmap_parse(&none, nullptr, 0), -1);
  // Callbacks that were not set are skipped, and the nested tree is still parsed to its end.
  EXPECT_EQ(dmap_parse(&none, tree.data(), tree.size()), 0);
}

TEST(Dmap, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // 200000 nested containers (far more frames than a stack holds under the sanitizers): the parser stops at its depth bound.
  std::string tree;
  const int depth = 200000;
  tree.reserve(static_cast<size_t>(depth) * 8);
  // Writes the headers from the outside in, each announcing the bytes that follow it: 199999 * 8
  // for the first and 0 for the last. Wrapping with item() would copy the whole tree again at
  // every level.
  for (int i = 0; i < depth; ++i) tree += "mlcl" + be(static_cast<uint64_t>(depth - 1 - i) * 8, 4);
  recorder r;
  EXPECT_EQ(r.parse(tree), -1);
  // Exactly at the bound is fine.
  std::string ok = item("minm", "x");
  // Wraps the string in exactly kDmapMaxDepth containers; the string itself does not count as a
  // level. One more container around the same tree, built below, is refused.
  for (int i = 0; i < kDmapMaxDepth; ++i) ok = item("mlcl", ok);
  recorder r2;
  EXPECT_EQ(r2.parse(ok), 0);
  std::string deeper = item("mlcl", ok);
  recorder r3;
  EXPECT_EQ(r3.parse(deeper), -1);
}

}  // namespace
