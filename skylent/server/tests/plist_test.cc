// Property lists: against Python's plistlib on seeded random trees (both formats read, our
// binary and XML written), the writer's layout, the error texts, hostile inputs that must fail
// without harm, and the C-level interface on nodes of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "skylent/server/plist/plist.h"
#include "skylent/server/plist/plist_c.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using Plist::Array;
using Plist::Data;
using Plist::Date;
using Plist::Dictionary;

// Same kinds and values all the way down.
std::string differs(const boost::any& a, const boost::any& b, const std::string& path = "root") {
  if (a.type() != b.type()) return path + ": kinds differ";
  if (const auto* x = boost::any_cast<Dictionary>(&a)) {
    const auto& y = boost::any_cast<const Dictionary&>(b);
    if (x->size() != y.size()) return path + ": sizes differ";
    for (const auto& [k, v] : *x) {
      auto it = y.find(k);
      if (it == y.end()) return path + ": key " + k + " missing";
      std::string d = differs(v, it->second, path + "." + k);
      if (!d.empty()) return d;
    }
    return {};
  }
  if (const auto* x = boost::any_cast<Array>(&a)) {
    const auto& y = boost::any_cast<const Array&>(b);
    if (x->size() != y.size()) return path + ": lengths differ";
    for (size_t i = 0; i < x->size(); ++i) {
      std::string d = differs((*x)[i], y[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    return {};
  }
  bool same = false;
  if (const auto* x = boost::any_cast<bool>(&a)) same = *x == boost::any_cast<bool>(b);
  else if (const auto* x = boost::any_cast<int64_t>(&a)) same = *x == boost::any_cast<int64_t>(b);
  else if (const auto* x = boost::any_cast<double>(&a)) same = std::memcmp(x, boost::any_cast<double>(&b), 8) == 0;
  else if (const auto* x = boost::any_cast<std::string>(&a)) same = *x == boost::any_cast<std::string>(b);
  else if (const auto* x = boost::any_cast<Data>(&a)) same = *x == boost::any_cast<Data>(b);
  else if (const auto* x = boost::any_cast<Date>(&a)) same = *x == boost::any_cast<Date>(b);
  return same ? std::string() : path + ": values differ";
}

std::vector<char> file_bytes(const std::string& path) {
  const std::string s = tqn::test::read_file(path);
  return std::vector<char>(s.begin(), s.end());
}

boost::any parse(const std::vector<char>& v) { return Plist::parse(v.data(), static_cast<int64_t>(v.size())); }
boost::any parse(const std::string& s) { return Plist::parse(s.data(), static_cast<int64_t>(s.size())); }

// The error text a parse throws ("" when it does not).
std::string parse_error(const std::string& bytes) {
  try {
    parse(bytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

int peer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TQN_PYTHON_PATH, PLIST_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  return tqn::test::run_program(argv);
}

// Seeded random trees from plistlib, in both formats, read by us; our binary and XML output of
// each read by plistlib and compared with the tree it made.
TEST(Plist, AgreesWithPlistlibOnRandomTrees) {
  unsigned seed = std::random_device()();
  if (const char* s = std::getenv("SKYLENT_PLIST_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("plist seed %u (set SKYLENT_PLIST_SEED to repeat)\n", seed);
  RecordProperty("seed", std::to_string(seed));
  const int count = 24;
  const std::string dir = tqn::test::tmp_path("plists");
  tqn::test::write_file(dir + "/.keep", "");
  ASSERT_EQ(peer({"gen", std::to_string(seed), std::to_string(count), dir}), 0);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("tree " + std::to_string(i) + " of seed " + std::to_string(seed));
    const std::string base = dir + "/" + std::to_string(i);
    const boost::any from_bin = parse(file_bytes(base + ".bin"));
    const boost::any from_xml = parse(file_bytes(base + ".xml"));
    EXPECT_EQ(differs(from_bin, from_xml), "");
    std::vector<char> ours;
    Plist::serialize_binary(from_xml, ours);
    tqn::test::write_file(base + ".ours", std::string(ours.begin(), ours.end()));
    EXPECT_EQ(differs(parse(ours), from_bin), "");
    std::vector<char> xml;
    Plist::write_xml(from_bin, xml);
    tqn::test::write_file(base + ".oursxml", std::string(xml.begin(), xml.end()));
    EXPECT_EQ(differs(parse(xml), from_bin), "");
  }
  EXPECT_EQ(peer({"check", std::to_string(seed), std::to_string(count), dir, "ours"}), 0);
  EXPECT_EQ(peer({"check", std::to_string(seed), std::to_string(count), dir, "oursxml"}), 0);
}

TEST(Plist, WriterLayout) {
  Array fifteen;
  for (int i = 0; i < 15; ++i) fifteen.emplace_back(static_cast<int64_t>(i));
  std::vector<char> out;
  Plist::serialize_binary(fifteen, out);
  ASSERT_GT(out.size(), 11u);
  EXPECT_EQ(std::string(out.data(), 8), "bplist00");
  EXPECT_EQ(static_cast<unsigned char>(out[8]), 0xAF);
  EXPECT_EQ(out[9], 0x10);
  EXPECT_EQ(out[10], 0x0F);

  // Integers: shortest of 1, 2, 4, 8 bytes; negative ones take 8. Reals: 0.0 in 4 bytes.
  struct row {
    boost::any value;
    std::string bytes;  // the object after "bplist00"
  };
  const std::vector<row> rows = {
      {int64_t{0}, std::string("\x10\x00", 2)},
      {int64_t{255}, "\x10\xff"},
      {int64_t{256}, std::string("\x11\x01\x00", 3)},
      {int32_t{65536}, std::string("\x12\x00\x01\x00\x00", 5)},
      {int64_t{1} << 32, std::string("\x13\x00\x00\x00\x01\x00\x00\x00\x00", 9)},
      {int16_t{-1}, "\x13\xff\xff\xff\xff\xff\xff\xff\xff"},
      {0.0, std::string("\x22\x00\x00\x00\x00", 5)},
      {1.0f, std::string("\x23\x3f\xf0\x00\x00\x00\x00\x00\x00", 9)},
      {true, "\x09"},
      {std::string("hi"), "\x52hi"},
      {std::string("\xc3\xa9"), std::string("\x61\x00\xe9", 3)},
      {Data(15, 'x'), "\x4f\x10\x0f" + std::string(15, 'x')},
      {Date(978307200 + 1), std::string("\x33\x3f\xf0\x00\x00\x00\x00\x00\x00", 9)},
  };
  for (const auto& r : rows) {
    Plist::serialize_binary(r.value, out);
    EXPECT_EQ(std::string(out.data() + 8, r.bytes.size()), r.bytes) << r.value.type().name();
    EXPECT_EQ(out.size(), 8 + r.bytes.size() + 1 + 32);
    if (r.value.type() == typeid(int64_t) || r.value.type() == typeid(double) || r.value.type() == typeid(bool)) {
      EXPECT_EQ(differs(parse(out), r.value), "");
    }
  }
  // Pre-order numbering: a dictionary, its keys in order, then each value with its contents.
  Dictionary d{{"b", Array{std::string("x")}}, {"a", int64_t{1}}};
  Plist::serialize_binary(d, out);
  // Objects: 0 dict, 1 "a", 2 "b", 3 1, 4 array, 5 "x".
  EXPECT_EQ(std::string(out.data() + 8, 5), std::string("\xd2\x01\x02\x03\x04", 5));
  EXPECT_EQ(differs(parse(out), d), "");

  try {
    Plist::serialize_binary(boost::any(), out);
    ADD_FAILURE() << "an empty holder was written";
  } catch (const Plist::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Plist Error: Can't serialize type ", 0), 0u) << e.what();
  }
  EXPECT_THROW(Plist::serialize_binary(boost::any(3u), out), Plist::Error);
}

// A binary list built by hand: objects, then the offset table and trailer.
struct bplist {
  std::vector<std::string> objects;
  int offset_size = 1;
  int ref_size = 1;
  int64_t count = -1;      // default: the number of objects
  uint64_t top = 0;
  int64_t table_at = -1;   // default: where the table is
  std::string bytes() const {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const uint64_t table = out.size();
    for (uint64_t o : offsets)
      for (int i = offset_size; i-- > 0;) out.push_back(static_cast<char>(i < 8 ? o >> (8 * i) : 0));
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offset_size);
    trailer[7] = static_cast<char>(ref_size);
    auto put = [&](int at, uint64_t v) {
      for (int i = 0; i < 8; ++i) trailer[at + i] = static_cast<char>(v >> (8 * (7 - i)));
    };
    put(8, count < 0 ? objects.size() : static_cast<uint64_t>(count));
    put(16, top);
    put(24, table_at < 0 ? table : static_cast<uint64_t>(table_at));
    return out + trailer;
  }
};

TEST(Plist, ReaderEdgeCasesAndErrorTexts) {
  // The top-object field is not read: object 0 is the value.
  bplist b;
  b.objects = {"\x51" "a", "\x51" "b"};
  b.top = 1;
  EXPECT_EQ(boost::any_cast<std::string>(parse(b.bytes())), "a");
  // A real written from 0.0 reads back from its 4-byte form.
  b.objects = {std::string("\x22\0\0\0\0", 5)};
  EXPECT_EQ(boost::any_cast<double>(parse(b.bytes())), 0.0);
  // Shared references (plistlib writes equal objects once) read normally.
  b.objects = {"\xa3\x01\x01\x01", "\x51x"};
  EXPECT_EQ(boost::any_cast<Array>(parse(b.bytes())).size(), 3u);
  // XML data with line breaks and tabs.
  const boost::any data = parse(std::string("<plist><data>\n\taGVs\r\n\tbG8=\n</data></plist>"));
  EXPECT_EQ(boost::any_cast<Data>(data), Data({'h', 'e', 'l', 'l', 'o'}));

  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "Plist: Empty plist data"},
      {[] { bplist x; x.objects = {std::string(1, '\0')}; return x.bytes(); }(),
       "Plist: null byte encountered, unsure how to parse"},
      {[] { bplist x; x.objects = {"\x0f"}; return x.bytes(); }(), "Plist: fill byte encountered, unsure how to parse"},
      {[] { bplist x; x.objects = {"\x0c"}; return x.bytes(); }(), "Plist: unknown header 12"},
      {[] { bplist x; x.objects = {"\x80\x01"}; return x.bytes(); }(), "This type is not supported"},
      {[] { bplist x; x.objects = {"\xc0"}; return x.bytes(); }(), "This type is not supported"},
      {[] { bplist x; x.objects = {"\xd1\x01\x01", "\x10\x05"}; return x.bytes(); }(),
       "Error parsing dictionary.  Key can't be parsed as a string"},
      {[] { bplist x; x.objects = {"\x5f\x10\x40" "abc"}; return x.bytes(); }(), "Out of bounds getRange"},
      {[] { bplist x; x.objects = {std::string("\x61\xdc\x00", 3)}; return x.bytes(); }(), "Conversion failed"},
      {"<plist><foo/></plist>", "Plist: XML unknown node type foo"},
      {"<plist><dict><string>x</string></dict></plist>", "Plist: XML dictionary key expected but not found"},
      {"<plist><dict><key>k</key></dict></plist>", "Plist: XML dictionary value expected for key kbut not found"},
      {"<plist><dict><key>k</key><key>l</key></dict></plist>",
       "Plist: XML dictionary value expected for key kbut found another key node"},
      {"<plist><array>", "Plist: XML parsed with error Start-end tags mismatch"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(parse_error(bytes), text) << text;
}

// Inputs made to hurt: each yields null from plist_parse, under the sanitizers, quickly.
TEST(Plist, HostileInputsAreRefused) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto add = [&](const std::string& name, const bplist& b) { rows.emplace_back(name, b.bytes()); };
  bplist b;
  b.objects = {"\xa1\x00"};
  add("self-referencing array", b);
  b.objects = {"\xa1\x01", "\xa1\x00"};
  add("two arrays referring to each other", b);
  b = {};
  for (int i = 0; i < 2000; ++i) {
    std::string o = "\xa1";
    o += static_cast<char>((i + 1) >> 8);
    o += static_cast<char>(i + 1);
    b.objects.push_back(o);
  }
  b.objects.push_back("\x08");
  b.ref_size = 2;
  b.offset_size = 2;
  add("deep nesting", b);
  b = {};
  for (int i = 0; i < 60; ++i) b.objects.push_back(std::string("\xa2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
  b.objects.push_back("\x08");
  add("doubling chain of shared arrays", b);
  b = {};
  b.objects = {"\x5f\x10\x20" + std::string(32, 's')};
  for (int i = 0; i < 40; ++i) b.objects[0] = b.objects[0];
  {
    bplist big;
    big.objects.push_back("");  // the array of references, filled below
    big.objects.push_back("\x4f\x12\x00\x10\x00\x00" + std::string(1 << 20, 'd'));  // 1 MiB data
    std::string refs = "\xaf\x12\x00\x00\x01\x00";  // 256 references to it
    for (int i = 0; i < 256; ++i) refs += '\x01';
    big.objects[0] = refs;
    big.offset_size = 3;
    add("shared large data past the byte budget", big);
  }
  b = {};
  b.objects = {"\x08"};
  const std::string good = b.bytes();
  rows.emplace_back("truncated trailer", good.substr(0, good.size() - 1));
  rows.emplace_back("only the magic", "bplist00");
  b.offset_size = 0;
  add("offset size 0", b);
  b.offset_size = 9;
  add("offset size 9", b);
  b.offset_size = 1;
  b.ref_size = 0;
  b.objects = {"\xa1\x00\x00"};
  add("reference size 0", b);
  b.ref_size = 9;
  add("reference size 9", b);
  b = {};
  b.objects = {"\x08"};
  b.count = 1000;
  add("object count beyond the offset table", b);
  b.count = 0;
  add("no objects", b);
  b.count = -1;
  b.table_at = 3;
  add("offset table inside the magic", b);
  b.table_at = 1 << 30;
  add("offset table beyond the data", b);
  b = {};
  b.objects = {"\xa1\x05", "\x08"};
  add("reference beyond the objects", b);
  b.objects = {"\x08"};
  {
    std::string bytes = b.bytes();
    bytes[9] = '\x7f';  // the one offset now points past the object table
    rows.emplace_back("offset beyond the object table", bytes);
  }
  for (const char* m : {"\x14", "\x1f", "\x21\x00\x00", "\x24\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"}) {
    b.objects = {std::string(m, m[0] == '\x14' || m[0] == '\x1f' ? 1 : (m[0] == '\x21' ? 3 : 17))};
    add(std::string("marker ") + std::to_string(static_cast<unsigned char>(m[0])), b);
  }
  for (uint64_t bits : {0x7ff8000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull, 0x7fe1ccf385ebc8a0ull /* 1e307 */}) {
    std::string o = "\x33";
    for (int i = 7; i >= 0; --i) o += static_cast<char>(bits >> (8 * i));
    b.objects = {o};
    add("date " + std::to_string(bits), b);
  }
  b.objects = {"\x4f\x13\xff\xff\xff\xff\xff\xff\xff\xff"};
  add("negative data length", b);
  b.objects = {"\x6f\x13\x7f\xff\xff\xff\xff\xff\xff\xff"};
  add("UTF-16 length whose byte count overflows", b);
  b.objects = {"\xdf\x13\x7f\xff\xff\xff\xff\xff\xff\xff"};
  add("dictionary count whose reference count overflows", b);
  b.objects = {"\xaf\x13\x20\x00\x00\x00\x00\x00\x00\x00"};
  add("array count whose reference bytes overflow", b);
  b.objects = {"\x4f\x22\x00\x00\x00\x00"};
  add("length that is not an integer object", b);
  std::string deep_xml = "<plist>";
  for (int i = 0; i < 100000; ++i) deep_xml += "<array>";
  rows.emplace_back("deep XML nesting", deep_xml + "</plist>");
  std::string deep_closed = "<plist>";
  for (int i = 0; i < 100000; ++i) deep_closed += "<array>";
  for (int i = 0; i < 100000; ++i) deep_closed += "</array>";
  rows.emplace_back("deep XML nesting, well formed", deep_closed + "</plist>");
  rows.emplace_back("partly parsable date", "<plist><date>2014-03-05T10:20Z</date></plist>");
  rows.emplace_back("date without its seconds", "<plist><date>2014-03-05T10:20:</date></plist>");
  rows.emplace_back("no plist element", "<dict/>");

  for (const auto& [name, bytes] : rows) {
    plist_t node = reinterpret_cast<plist_t>(1);
    plist_parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    EXPECT_EQ(node, nullptr) << name;
    plist_free(node);
  }
}

TEST(Plist, DatesAndBase64) {
  Date d(0);
  d.set_time_from_xml_convention("2014-03-05T10:20:30Z");
  EXPECT_EQ(d.time_as_epoch(), 1394014830);
  EXPECT_EQ(d.time_as_xml_convention(), "2014-03-05T10:20:30Z");
  EXPECT_EQ(Date(Date::kAppleEpoch).time_as_apple_epoch(), 0.0);
  Date e(0);
  e.set_time_from_apple_epoch(0.75);  // the sum, truncated
  EXPECT_EQ(e.time_as_epoch(), Date::kAppleEpoch);
  e.set_time_from_apple_epoch(-0.5);
  EXPECT_EQ(e.time_as_epoch(), Date::kAppleEpoch - 1);
  EXPECT_THROW(e.set_time_from_apple_epoch(NAN), Plist::Error);
  EXPECT_THROW(e.set_time_from_xml_convention("2014-03-05"), Plist::Error);
  EXPECT_TRUE(Date(1) < Date(2));
  EXPECT_EQ(Date(2).compare(Date(1)), 1);

  const std::string bytes(60, '\x01');
  const std::string text = Plist::base64_encode(bytes.data(), bytes.size());
  EXPECT_EQ(text.size(), 80u + 2);
  EXPECT_EQ(text.substr(72, 2), "\r\n");
  EXPECT_EQ(text.find("\r\n"), 72u);
  const std::vector<char> back = Plist::base64_decode(text.data(), text.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  const std::string junk = "aG!V*s\tbG8=IGlnbm9yZWQ=";
  const std::vector<char> hello = Plist::base64_decode(junk.data(), junk.size());
  EXPECT_EQ(std::string(hello.begin(), hello.end()), "hello");  // stops at '='

  size_t n = 3;
  char* enc = base64_encode_alloc(reinterpret_cast<const unsigned char*>("abc"), &n);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(std::string(enc), "YWJj");
  EXPECT_EQ(n, 4u);
  size_t m = 0;
  unsigned char* dec = base64_decode_alloc(enc, &m);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), m), "abc");
  std::free(enc);
  std::free(dec);
  n = 0;
  EXPECT_EQ(base64_encode_alloc(reinterpret_cast<const unsigned char*>("abc"), &n), nullptr);
  n = 3;
  EXPECT_EQ(base64_encode_alloc(nullptr, &n), nullptr);
  EXPECT_EQ(base64_decode_alloc(nullptr, &m), nullptr);
}

// The C-level interface: kinds, getters on every kind (zeroed outs on a mismatch or null),
// containers, the consumption of value nodes.
TEST(Plist, NodeInterface) {
  plist_t dict = plist_new_dict();
  plist_dict_set(dict, "i", plist_new_integer(0x00000001, 0x00000002));
  plist_dict_set(dict, "b", plist_new_bool(7));
  plist_dict_set(dict, "r", plist_new_real(2.5));
  plist_dict_set(dict, "s", plist_new_string("text"));
  plist_dict_set(dict, "d", plist_new_data("\0\1\2", 3));
  plist_dict_set(dict, "k", plist_new_string("first"));
  plist_dict_set(dict, "k", plist_new_string("second"));
  plist_t array = plist_new_array();
  plist_array_append(array, plist_new_integer(5, 0));
  plist_array_append(array, nullptr);
  plist_dict_set(dict, "a", array);
  plist_dict_set(dict, "null", nullptr);
  EXPECT_EQ(plist_new_data("x", 0), nullptr);
  EXPECT_EQ(plist_new_data(nullptr, 3), nullptr);

  EXPECT_EQ(plist_kind(dict), PLIST_DICT);
  EXPECT_EQ(plist_kind(nullptr), PLIST_NONE);
  EXPECT_EQ(plist_dict_get(dict, "null"), nullptr);
  int64_t i = 0;
  plist_get_integer(plist_dict_get(dict, "i"), &i);
  EXPECT_EQ(i, 0x200000001LL);
  char* s = nullptr;
  plist_get_string(plist_dict_get(dict, "k"), &s);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "second");
  std::free(s);
  plist_t a = plist_dict_get(dict, "a");
  EXPECT_EQ(plist_kind(a), PLIST_ARRAY);
  EXPECT_EQ(plist_kind(plist_array_get(a, 0)), PLIST_UINT);
  EXPECT_EQ(plist_array_get(a, 1), nullptr);

  // Every getter on every node of another kind, and on null: zeroed outs, nothing thrown.
  const char* keys[] = {"i", "b", "r", "s", "d", "a"};
  std::vector<plist_t> nodes = {nullptr, dict};
  for (const char* k : keys) nodes.push_back(plist_dict_get(dict, k));
  for (plist_t n : nodes) {
    const int kind = plist_kind(n);
    int64_t iv = 99;
    uint8_t bv = 99;
    double rv = 99;
    char* sv = reinterpret_cast<char*>(1);
    char* dv = reinterpret_cast<char*>(1);
    uint64_t dl = 99;
    int32_t sec = 99;
    float frac = 99;
    plist_get_integer(n, &iv);
    plist_get_bool(n, &bv);
    plist_get_real(n, &rv);
    plist_get_string(n, &sv);
    plist_get_data(n, &dv, &dl);
    plist_get_date(n, &sec, &frac);
    if (kind != PLIST_UINT) {
      EXPECT_EQ(iv, 0);
    }
    if (kind != PLIST_BOOLEAN) {
      EXPECT_EQ(bv, 0);
    }
    if (kind != PLIST_REAL) {
      EXPECT_EQ(rv, 0);
    }
    if (kind != PLIST_STRING) {
      EXPECT_EQ(sv, nullptr);
    }
    if (kind != PLIST_DATA) {
      EXPECT_EQ(dv, nullptr);
      EXPECT_EQ(dl, 0u);
    }
    EXPECT_EQ(sec, 0);
    EXPECT_EQ(frac, 0);
    std::free(sv);
    std::free(dv);
    EXPECT_EQ(plist_dict_get(n, "i") != nullptr, n == dict);
    EXPECT_EQ(plist_array_get(n, 0) != nullptr, kind == PLIST_ARRAY);
    // Containers of another kind consume the value node and do nothing else.
    if (kind != PLIST_DICT) plist_dict_set(n, "x", plist_new_bool(1));
    if (kind != PLIST_ARRAY) plist_array_append(n, plist_new_bool(1));
  }
  uint8_t b = 0;
  plist_get_bool(plist_dict_get(dict, "b"), &b);
  EXPECT_EQ(b, 1);
  char* data = nullptr;
  uint64_t len = 0;
  plist_get_data(plist_dict_get(dict, "d"), &data, &len);
  ASSERT_EQ(len, 3u);
  EXPECT_EQ(std::memcmp(data, "\0\1\2", 3), 0);
  std::free(data);

  // Written and read back through the C-level functions.
  char* bin = nullptr;
  uint32_t bin_len = 0;
  plist_to_binary(dict, &bin, &bin_len);
  ASSERT_NE(bin, nullptr);
  plist_t again = nullptr;
  plist_parse(bin, bin_len, &again);
  ASSERT_NE(again, nullptr);
  double r = 0;
  plist_get_real(plist_dict_get(again, "r"), &r);
  EXPECT_EQ(r, 2.5);
  plist_to_binary(dict, nullptr, &bin_len);  // nothing
  std::free(bin);
  plist_free(again);
  plist_free(dict);
  plist_free(nullptr);

  // A date of 2001-01-01 00:00:00 UTC gives 0.
  bplist d;
  d.objects = {std::string("\x33\0\0\0\0\0\0\0\0", 9)};
  const std::string bytes = d.bytes();
  plist_t date = nullptr;
  plist_parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &date);
  ASSERT_EQ(plist_kind(date), PLIST_DATE);
  int32_t sec = 99;
  float frac = 99;
  plist_get_date(date, &sec, &frac);
  EXPECT_EQ(sec, 0);
  EXPECT_EQ(frac, 0);
  plist_free(date);
}

}  // namespace
