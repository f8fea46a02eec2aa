// The sync vocabulary: counted entities and their references, the per-kind factories and
// extractors, the private-storage item and key, and the JSON text of attribute maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace ns_orva_syncer {
namespace {

// Kinds 1-18 without 0 and 4 have an entity class, each with its kind as template argument.
template <int N>
concept HasEntityClass = requires { typename SyncItemOf<N>::type; };
static_assert(!HasEntityClass<0> && !HasEntityClass<4> && !HasEntityClass<19>);
static_assert(HasEntityClass<1> && HasEntityClass<2> && HasEntityClass<3> && HasEntityClass<5> &&
              HasEntityClass<11> && HasEntityClass<18>);
static_assert(std::is_same_v<SyncItem<1>, Jvt::CStringW>);
static_assert(std::is_same_v<SyncItem<3>, orva_data::MarkUnreadItem_s>);
static_assert(std::is_same_v<SyncItem<14>, PSSyncItem_s>);

// An entity that counts its destruction, to watch what the references do.
class ProbeEntity : public SyncEntity {
 public:
  explicit ProbeEntity(int* destroyed) : SyncEntity(5), destroyed_(destroyed) {}
  ~ProbeEntity() override { ++*destroyed_; }
  SyncEntity* Clone() const override { return new ProbeEntity(destroyed_); }

 private:
  int* destroyed_;
};

PSSyncItem_s Item(const char* v) {
  PSSyncItem_s item;
  MakePSSyncKey(5, &item.key);
  item.attributes["v"] = v;
  return item;
}

TEST(SyncEntityTest, FirstHolderDroppingItsReferenceDestroysTheEntity) {
  int destroyed = 0;
  SyncEntity* made = new ProbeEntity(&destroyed);
  EXPECT_EQ(0, made->ref_count());
  {
    SyncEntityPtr holder(made);
    EXPECT_EQ(1, made->ref_count());
  }
  EXPECT_EQ(1, destroyed);

  // A factory's entity the same way (the leak check of the run sees one left behind).
  SyncEntity* e = MakeSyncEntity<13>({Item("a"), Item("b")});
  EXPECT_EQ(13, e->kind());
  EXPECT_EQ(0, e->ref_count());
  SyncEntityPtr p(e);
  EXPECT_EQ(1, e->ref_count());
  p.Release();
  EXPECT_FALSE(p);
}

TEST(SyncEntityTest, ReferenceAssignment) {
  // The counters outlive every reference: the last holder destroys its entity on leaving.
  int destroyed = 0;
  int destroyed2 = 0;
  SyncEntityPtr a(new ProbeEntity(&destroyed));
  SyncEntity* raw = a.get();
  a = raw;  // already held: nothing changes
  EXPECT_EQ(1, raw->ref_count());
  a = a;
  EXPECT_EQ(1, raw->ref_count());
  EXPECT_EQ(0, destroyed);

  SyncEntityPtr b(a);
  EXPECT_EQ(2, raw->ref_count());
  // Holding an entity that only the old one keeps alive: the new entity gains first.
  SyncEntityPtr c(new ProbeEntity(&destroyed2));
  b = c;
  EXPECT_EQ(1, raw->ref_count());
  EXPECT_EQ(2, c->ref_count());
  a = c;  // the last reference to the first entity goes
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(3, c->ref_count());
  {
    SyncChangeList changes;
    changes.emplace_back(Update, c);
    changes.push_back(changes.front());
    EXPECT_EQ(5, c->ref_count());
  }
  EXPECT_EQ(3, c->ref_count());
  SyncEntityPtr moved(std::move(a));
  EXPECT_FALSE(a);  // NOLINT: the moved-from reference is empty
  EXPECT_EQ(3, c->ref_count());
  EXPECT_EQ(0, destroyed2);
}

TEST(SyncEntityTest, CloneOfASharedEntityIsUncountedWithAnEqualList) {
  SyncEntityPtr one(MakeSyncEntity<6>({Item("x"), Item("y")}));
  SyncEntityPtr two(one), three(one);
  ASSERT_EQ(3, one->ref_count());
  SyncEntityPtr clone(one->Clone());  // the clone starts at 0; this reference makes it 1
  EXPECT_EQ(1, clone->ref_count());
  EXPECT_EQ(3, one->ref_count());
  EXPECT_EQ(6, clone->kind());
  std::vector<PSSyncItem_s> a, b;
  ASSERT_TRUE(GetSyncEntityData<6>(one, &a));
  ASSERT_TRUE(GetSyncEntityData<6>(clone, &b));
  EXPECT_EQ(a, b);
  ASSERT_EQ(2u, b.size());
  EXPECT_EQ(a[0].id, b[0].id);  // the items are copies, ids and all
}

TEST(SyncEntityTest, ExtractorChecksTheEntityClassNotItsKindField) {
  std::vector<PSSyncItem_s> list = {Item("keep")};
  SyncEntityPtr six(MakeSyncEntity<6>({Item("other")}));
  EXPECT_FALSE(GetSyncEntityData<5>(six, &list));
  EXPECT_FALSE(GetSyncEntityData<5>(SyncEntityPtr(), &list));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("keep", GetItemValue(list[0]));

  // The probe says kind 5, but it is no SyncEntityImp<5>.
  int destroyed = 0;
  SyncEntityPtr probe(new ProbeEntity(&destroyed));
  EXPECT_FALSE(GetSyncEntityData<5>(probe, &list));
  EXPECT_EQ(1u, list.size());

  // The kind-3 extractor under its own name; an empty list copies as empty.
  std::vector<orva_data::MarkUnreadItem_s> marks(2);
  orva_data::MarkUnreadItem_s mark;
  mark.sessionId = L"s";
  mark.flags = 2;
  SyncEntityPtr three(MakeSyncEntity<3>({mark}));
  ASSERT_TRUE(MarkUnreadEntityCast(three, &marks));
  ASSERT_EQ(1u, marks.size());
  EXPECT_EQ(Jvt::CStringW(L"s"), marks[0].sessionId);
  EXPECT_FALSE(MarkUnreadEntityCast(six, &marks));
  SyncEntityPtr empty(MakeSyncEntity<1>({}));
  std::vector<Jvt::CStringW> ids = {L"x"};
  ASSERT_TRUE(GetSyncEntityData<1>(empty, &ids));
  EXPECT_TRUE(ids.empty());
}

TEST(PSSyncItemTest, IdsAreMadeCopiedAndIgnoredByEquality) {
  PSSyncItem_s a, b;
  EXPECT_FALSE(a.id.IsEmpty());
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a, b);  // only the ids differ

  a = Item("v1");
  EXPECT_NE(a.id, b.id);
  b = a;
  EXPECT_EQ(a.id, b.id);
  PSSyncItem_s c(a);
  EXPECT_EQ(a.id, c.id);

  // Any field but the id breaks equality.
  PSSyncItem_s d = a;
  d.containerAttributes["x"] = "1";
  EXPECT_FALSE(a == d);
  d = a;
  d.key.storageNs = L"jabber:iq:private";
  EXPECT_FALSE(a == d);
  d = a;
  d.attributes["v"] = "v2";
  EXPECT_FALSE(a == d);

  EXPECT_EQ("v1", GetItemValue(a));
  EXPECT_EQ("", GetItemValue(a, "missing"));
  EXPECT_TRUE(a.IsValid());
  d.key.elementNs.Empty();
  EXPECT_FALSE(d.IsValid());
}

TEST(PSSyncItemTest, KindKeys) {
  struct Case {
    int kind;
    void (*make)(PSSyncKey_s*);
    const wchar_t* element;
    const wchar_t* elementNs;
    const wchar_t* storageNs;
  };
  const Case cases[] = {
      {8, PSSyncItemKey::MakeOverallConfig, L"overallconfig", L"orva:notify:overallconfig",
       L"jabber:iq:private"},
      {9, PSSyncItemKey::MakeDnd, L"dnd", L"orva:notify:dnd", L"orva:iq:notify"},
      {10, PSSyncItemKey::MakeSnooze, L"snooze", L"orva:notify:snooze", L"orva:iq:notify"},
      {11, PSSyncItemKey::MakeInCall, L"in_call", L"orva:notify:incall", L"jabber:iq:private"},
      {12, PSSyncItemKey::MakeDndNow, L"dndnow", L"orva:notify:dndnow", L"orva:iq:notify"},
      {15, PSSyncItemKey::MakeUnreadPos, L"unreadpos", L"orva:iq:unreadpos", L"jabber:iq:private"},
      {16, PSSyncItemKey::MakeUnreadBadge, L"unreadbadge", L"orva:iq:unreadbadge",
       L"jabber:iq:private"},
      {18, PSSyncItemKey::MakeHintLine, L"hintline", L"orva:iq:hintline", L"jabber:iq:private"},
      {5, nullptr, L"mucnotify", L"orva:notify:mucnotify", L"orva:iq:notify"},
      {14, nullptr, L"starsession", L"orva:iq:starsession", L"jabber:iq:private"},
      {17, nullptr, L"channelunreadbadge", L"orva:iq:channelunreadbadge", L"jabber:iq:private"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PSSyncKey_s want{c.element, c.elementNs, c.storageNs};
    PSSyncKey_s got;
    ASSERT_TRUE(MakePSSyncKey(c.kind, &got));
    EXPECT_EQ(want, got);
    if (c.make) {
      PSSyncKey_s named;
      c.make(&named);
      EXPECT_EQ(want, named);
    }
  }
  for (int kind : {0, 1, 2, 3, 4, 19, -1}) {
    PSSyncKey_s key{L"a", L"b", L"c"};
    EXPECT_FALSE(MakePSSyncKey(kind, &key));
    EXPECT_FALSE(key.IsValid());
  }
}

TEST(MapToJsonTextTest, ExactTexts) {
  std::string text = "untouched";
  EXPECT_TRUE(MapToJsonText({}, &text));
  EXPECT_EQ("null\n", text);
  EXPECT_TRUE(MapToJsonText({{"v", "abc"}}, &text));
  EXPECT_EQ("{\"v\":\"abc\"}\n", text);
  EXPECT_TRUE(MapToJsonText({{"v", "1"}, {"a", "2"}}, &text));
  EXPECT_EQ("{\"a\":\"2\",\"v\":\"1\"}\n", text);  // map order
}

std::string PairsHex(const PSAttrMap& map) {
  std::string out;
  for (const auto& [k, v] : map) {
    if (!out.empty()) out += ",";
    out += tqn::test::to_hex(k) + "=" +
           tqn::test::to_hex(v);
  }
  return out;
}

TEST(MapToJsonTextTest, PythonReadsBackTheSameMaps) {
  std::string control;
  for (int c = 1; c < 0x20; ++c) control += static_cast<char>(c);
  const std::vector<PSAttrMap> maps = {
      {},
      {{"v", "abc"}},
      {{"q\"uote", "say \"hi\""}, {"back\\slash", "C:\\dir\\"}},
      {{"ctl", control}, {"del", "\x7f"}, {"tab\tkey", "a\nb\rc"}},
      {{"text", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"}, {"\xc3\xa9", ""}},
      {{"", "empty key"}, {"slash", "</script>"}, {"z", "\xe2\x80\xa8 line sep"}},
  };
  std::string cases;
  for (const PSAttrMap& map : maps) {
    std::string text;
    ASSERT_TRUE(MapToJsonText(map, &text));
    cases += PairsHex(map) + "\t" +
             tqn::test::to_hex(text) + "\n";
  }
  const std::string path = tqn::test::tmp_path("json_cases.txt");
  ASSERT_TRUE(tqn::test::write_file(path, cases));
  EXPECT_EQ(0, tqn::test::run_program({PARLANE_PYTHON, PARLANE_JSON_READBACK, path}));
}

}  // namespace
}  // namespace ns_orva_syncer
