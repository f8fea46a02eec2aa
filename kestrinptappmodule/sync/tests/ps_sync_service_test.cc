// The private-storage kinds, their rows on real messenger database files, the communicator and
// the requests the list services build (seen by a recording runner), their completions, and the
// list services' handling of server and local changes.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/sync/PSKinds.h"
#include "kestrinptappmodule/sync/PSRows.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace ns_orva_syncer {
namespace {

using testing::PSCountingListener;
using testing::RecordingPSRunner;
using Star = PrivateStoreSyncService<StarSession>;

constexpr int kPSFamily = 26;  // the private-storage rows of the record table

// Call this with a kind listed in kPSKinds. The success flag of MakePSSyncKey is dropped here, and
// the catalogue test is where every listed kind is checked to yield a valid key.
PSSyncKey_s PSKeyOf(int kind) {
  PSSyncKey_s key;
  MakePSSyncKey(kind, &key);
  return key;
}

// "v" is written after the attributes from more are moved in, so the v argument wins over a "v"
// passed in the map. The id is not set here: two calls with the same arguments stand for two
// records that agree on "v", which the duplicate-row checks further down depend on.
PSSyncItem_s PSRecord(int kind, const std::string& v, PSAttrMap more = {}) {
  PSSyncItem_s r;
  r.key = PSKeyOf(kind);
  r.attributes = std::move(more);
  r.attributes["v"] = v;
  return r;
}

// Reduces records to their "v" texts in list order, so comparisons made through it also check the
// order of the items and ignore ids and other attributes.
std::vector<std::string> PSValues(const std::vector<PSSyncItem_s>& records) {
  std::vector<std::string> out;
  for (const PSSyncItem_s& r : records) out.push_back(GetItemValue(r));
  return out;
}

// The entity is built as a StarSession entity whatever kind the records carry, so pass kind 14
// records. Changes for another kind are built by hand with MakeSyncEntity, as the RecentChat ones
// below are.
SyncChange PSChange(int32_t type, const std::vector<PSSyncItem_s>& records) {
  return SyncChange(type, SyncEntityPtr(MakeSyncEntity<StarSession>(records)));
}

// Gives a braced list its type inside the gtest macros. The preprocessor splits macro arguments at
// commas within braces but not within parentheses, so PSText({"a", "b"}) arrives as one argument.
std::vector<std::string> PSText(const std::vector<std::string>& v) { return v; }

// ---- kinds and rows

TEST(PSKindsTest, CatalogueOfTheFourteenKinds) {
  EXPECT_EQ(14u, std::size(kPSKinds));
  std::vector<int32_t> lists, messenger;
  for (const PSKind_s& k : kPSKinds) {
    PSSyncKey_s key;
    EXPECT_TRUE(MakePSSyncKey(k.kind, &key)) << k.kind;
    EXPECT_TRUE(key.IsValid()) << k.kind;
    if (k.form == PSServiceForm::List) lists.push_back(k.kind);
    if (k.owner == PSKindOwner::Messenger) messenger.push_back(k.kind);
  }
  // Kinds are collected in the order of the kPSKinds table, so this pins their order as well as
  // which ones have the list form. Moving a row in the table would break it even with the same
  // members.
  EXPECT_EQ((std::vector<int32_t>{5, 6, 7, 13, 14, 17}), lists);
  EXPECT_EQ((std::vector<int32_t>{13, 14}), messenger);
  PSKind_s found;
  EXPECT_FALSE(FindPSKind(4, &found));
  EXPECT_FALSE(FindPSKind(19, &found));
  ASSERT_TRUE(FindPSKind(11, &found));
  EXPECT_EQ(PSServiceForm::Single, found.form);
  const PSSyncKey_s inCall = PSKeyOf(11);
  EXPECT_EQ("in_call", testing::SyncServiceFixture::U(inCall.element));
  EXPECT_EQ("orva:notify:incall", testing::SyncServiceFixture::U(inCall.elementNs));
  EXPECT_EQ("jabber:iq:private", testing::SyncServiceFixture::U(inCall.storageNs));
  // The two names form a pair that SaveSyncState writes together as one ps_state row; the tests on
  // stored state look for both, joined by a separator.
  const auto names = PSStateNames(PSKeyOf(5));
  EXPECT_EQ("mm_ps_mucnotify", testing::SyncServiceFixture::U(names.first));
  EXPECT_EQ("com.orva.us.ps.mucnotify", testing::SyncServiceFixture::U(names.second));
}

// Each of the six services is asked about the key of every catalogued kind and must accept exactly
// one, its own. A key match that compared only the storage namespace, for example, would accept
// too many.
TEST(PSKindsTest, EveryListServiceAnswersForItsKindsKey) {
  PrivateStoreSyncService<MucNotify> muc;
  PrivateStoreSyncService<NotifyPersons> persons;
  PrivateStoreSyncService<NotifyKeywords> keywords;
  PrivateStoreSyncService<RecentChat> recent;
  Star star;
  PrivateStoreSyncService<ChannelUnreadBadge> badge;
  const std::vector<std::pair<int, PSSyncableService*>> services = {
      {5, &muc}, {6, &persons}, {7, &keywords}, {13, &recent}, {14, &star}, {17, &badge}};
  for (const auto& [kind, service] : services) {
    for (const PSKind_s& other : kPSKinds)
      EXPECT_EQ(other.kind == kind, service->HandlesKey(PSKeyOf(other.kind))) << kind << " " << other.kind;
  }
  EXPECT_TRUE(muc.key() == PSKeyOf(5));
}

TEST(PSRowsTest, ConversionsKeepTheDatabaseOrder) {
  PSSyncItem_s r = PSRecord(14, "s1", {{"t", "x"}});
  // Container attributes travel in their own column, apart from the record's attributes, so both
  // are given different content here to show up a mix-up.
  r.containerAttributes = {{"ver", "3"}};
  orva_data::PSSyncRow_s row;
  ASSERT_TRUE(PSItemToRow(r, &row));
  EXPECT_EQ(r.id, row.id);
  EXPECT_EQ(L"jabber:iq:private", row.storageNs.str());
  EXPECT_EQ(L"starsession", row.element.str());
  EXPECT_EQ(L"orva:iq:starsession", row.elementNs.str());
  // The stored text is part of the database format: "t" comes before "v", there are no spaces, and
  // the line break at the end belongs to the value.
  EXPECT_EQ(L"{\"t\":\"x\",\"v\":\"s1\"}\n", row.attributes.str());
  EXPECT_EQ(L"{\"ver\":\"3\"}\n", row.containerAttributes.str());
  PSSyncItem_s back;
  // The id is preset to a wrong value so that a conversion that forgot to copy it would be noticed
  // by the id comparison below.
  back.id = L"other";
  ASSERT_TRUE(PSRowToItem(row, &back));
  EXPECT_TRUE(back == r);
  EXPECT_EQ(r.id, back.id);

  PSSyncItem_s empty = PSRecord(5, "");
  // An empty map is stored as the text null with a line break, not as an empty object. The reading
  // side must therefore take null as an empty map, which the next test covers.
  empty.attributes.clear();
  ASSERT_TRUE(PSItemToRow(empty, &row));
  EXPECT_EQ(L"null\n", row.attributes.str());
  EXPECT_EQ(L"null\n", row.containerAttributes.str());
}

// Reading never fails on the text: input that is cut short, is no JSON or is an array, string or
// null still gives success and an empty map. Inside a proper object, values that are not strings
// become text: 12 reads as "12", true as "true", null as the empty string, and a nested object as
// its compact JSON without a line break.
TEST(PSRowsTest, MapTextsThatAreNoObjectsReadAsEmptyMaps) {
  struct Case {
    const char* text;
    PSAttrMap want;
  } cases[] = {
      {"", {}},
      {"null\n", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {"\"v\"", {}},
      {"{\"v\":\"a\"", {}},
      {"{\"v\":\"a\"}", {{"v", "a"}}},
      {"{\"n\":12,\"b\":true,\"z\":null,\"o\":{\"k\":\"x\"}}", {{"n", "12"}, {"b", "true"}, {"z", ""}, {"o", "{\"k\":\"x\"}"}}},
  };
  for (const Case& c : cases) {
    orva_data::PSSyncRow_s row;
    row.attributes = Jvt::UTF8ToWide(c.text);
    PSSyncItem_s r;
    // The target starts with an old entry because the conversion must replace the map, not merge
    // into it. With a merge, the case for the empty text would give one entry instead of none.
    r.attributes = {{"stale", "1"}};
    ASSERT_TRUE(PSRowToItem(row, &r));
    EXPECT_EQ(c.want, r.attributes) << c.text;
    EXPECT_TRUE(r.containerAttributes.empty()) << c.text;
  }
}

class PSRowsDbTest : public testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    link_.db = Db();
  }
  MessengerDBLink link_;
};

TEST_F(PSRowsDbTest, RecordsOfEveryKindRoundTripThroughRows) {
  std::vector<PSSyncItem_s> written;
  for (const PSKind_s& k : kPSKinds) {
    // The quote in the attribute name and the backslash in its value both need escaping in JSON,
    // so the round trip also exercises the escapes on either side of the text.
    PSSyncItem_s r = PSRecord(k.kind, "v" + std::to_string(k.kind), {{"q\"", "a\\b"}});
    // Odd kinds carry container attributes and even kinds leave them empty, so both forms pass
    // through the database. The value is a character outside the basic plane, four bytes in UTF-8,
    // to exercise the conversion to wide text and back.
    if (k.kind % 2) r.containerAttributes = {{"c", "\xf0\x9f\x98\x80"}};
    ASSERT_EQ(1, InsertRow(&link_, r)) << k.kind;
    written.push_back(r);
  }
  for (const PSSyncItem_s& w : written) {
    // ReadRows appends to the vector it is given. The record put in first must still be at index 0
    // afterwards, which is why the size is 2 and the row read back is at index 1.
    std::vector<PSSyncItem_s> read = {PSRecord(5, "kept")};
    ASSERT_EQ(1, ReadRows(&link_, w.key, &read));
    ASSERT_EQ(2u, read.size());
    EXPECT_TRUE(read[1] == w);
    EXPECT_EQ(w.id, read[1].id);
  }
  // The database keys the rows by storage namespace, element, element namespace.
  EXPECT_EQ(1u, Sql("SELECT k2 FROM rec WHERE fam=" + std::to_string(kPSFamily) +
                    " AND k1='jabber:iq:private'||char(31)||'starsession'||char(31)||'orva:iq:starsession'")
                    .size());
}

// The stored texts must be ordinary JSON for a reader other than the one that wrote them. Each map
// is inserted, its raw column text is fetched, and both go hex-coded into a case file that an
// external Python script checks; the C++ read-back is compared in the same loop.
TEST_F(PSRowsDbTest, PythonReadsTheAttributeTextsBackAsTheSameMaps) {
  const std::vector<PSAttrMap> maps = {
      {},
      {{"v", "plain"}},
      {{"q\"uote", "say \"hi\""}, {"back\\slash", "C:\\dir\\"}},
      {{"v", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"}, {"\xf0\x9f\x98\x80", "astral key"}},
  };
  std::string cases;
  for (const PSAttrMap& m : maps) {
    PSSyncItem_s r = PSRecord(13, "");
    // Replaces the whole map, including the "v" that PSRecord set, so that the first case really
    // is an empty map.
    r.attributes = m;
    ASSERT_EQ(1, InsertRow(&link_, r));
    std::vector<orva_data::PSSyncRow_s> rows;
    ASSERT_NE(0, Db()->PS_QueryRows(r.key.storageNs, r.key.element, r.key.elementNs, &rows));
    const orva_data::PSSyncRow_s* mine = nullptr;
    // All four records share the key of kind 13, so by the last pass the query also returns the
    // rows of the earlier passes. The id singles out the one just inserted. The pointer refers
    // into rows and holds only as long as that vector is left alone.
    for (const auto& row : rows)
      if (row.id == r.id) mine = &row;
    ASSERT_NE(nullptr, mine);
    std::string pairs;
    // A case line is the pairs as name=value joined by commas, then a tab, then the stored text,
    // all names, values and texts in hex so that no content can clash with the separators. An
    // attribute "v" with value "1" would read 76=31. The empty map gives a line that starts with
    // the tab.
    for (const auto& [k, v] : m) pairs += (pairs.empty() ? "" : ",") + tqn::test::to_hex(k) + "=" + tqn::test::to_hex(v);
    cases += pairs + "\t" + tqn::test::to_hex(U(mine->attributes)) + "\n";
    PSSyncItem_s back;
    ASSERT_TRUE(PSRowToItem(*mine, &back));
    EXPECT_EQ(m, back.attributes);
  }
  const std::string path = tqn::test::tmp_path("ps_row_cases.txt");
  ASSERT_TRUE(tqn::test::write_file(path, cases));
  // The script reports through its exit status, so zero means that it accepted every case line.
  EXPECT_EQ(0, tqn::test::run_program({PARLANE_PYTHON, PARLANE_JSON_READBACK, path}));
}

// Without a database each row function answers 0 and has no effect, and InsertRow takes a null
// link the same way. Callers can thus run before the messenger database is bound.
TEST_F(PSRowsDbTest, UnboundLinkAnswersZeroAndWritesNothing) {
  MessengerDBLink none;
  const PSSyncItem_s r = PSRecord(14, "s");
  std::vector<PSSyncItem_s> read = {r};
  EXPECT_EQ(0, ReadRows(&none, r.key, &read));
  // An unbound read must not clear the caller's list either: the one record placed in it
  // beforehand is still there.
  EXPECT_EQ(1u, read.size());
  EXPECT_EQ(0, DeleteRows(&none, r.key));
  EXPECT_EQ(0, SaveSyncState(&none, r.key, 1));
  EXPECT_EQ(0, InsertRow(&none, r));
  EXPECT_EQ(0, UpdateRow(&none, r));
  EXPECT_EQ(0, DeleteRow(&none, r));
  EXPECT_EQ(0, InsertRow(nullptr, r));
  EXPECT_TRUE(Keys(kPSFamily).empty());

  // Bound: the state goes under both names.
  EXPECT_EQ(1, SaveSyncState(&link_, PSKeyOf(5), 1));
  EXPECT_EQ(PSText({"mm_ps_mucnotify|com.orva.us.ps.mucnotify"}),
            Sql("SELECT replace(k2, char(31), '|') FROM rec WHERE k1='ps_state'"));
  EXPECT_EQ(1, InsertRow(&link_, r));
  EXPECT_EQ(1, UpdateRow(&link_, r));
  EXPECT_EQ(1, DeleteRow(&link_, r));
  // The first delete removed the row, so a second one for the same record finds nothing and
  // answers 0, the same value as for an unbound link.
  EXPECT_EQ(0, DeleteRow(&link_, r));
}

// ---- communicator and requests

class PSServiceTest : public testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    svc_ = std::make_unique<Star>();
    svc_->communicator()->runner = &runner_;
    svc_->AddEventListener(&listener_);
    svc_->SetMessengerDB(Db());
  }
  // Held is the service's list in memory and Rows is what the database holds. They are checked
  // separately because they may differ: an add with a "v" already present writes a row but adds no
  // item.
  std::vector<std::string> Held() { return PSValues(svc_->data()->items); }
  std::vector<std::string> Rows() { return Keys(kPSFamily); }
  size_t RowCount() { return Rows().size(); }
  // Completes the oldest kept fetch with these items and result.
  void CompleteFetch(const std::vector<std::string>& values, int32_t result = 0) {
    // Take hands the request over to the caller, and Done makes it free itself, so the pointer
    // must not be used after that call. The result is set before Done because the completion reads
    // it; any value other than 0 used here means failure.
    tqn_xmpp::PSRequest* req = runner_.Take();
    ASSERT_NE(nullptr, req);
    auto* fetch = dynamic_cast<tqn_xmpp::PSFetchRequest*>(req);
    ASSERT_NE(nullptr, fetch);
    for (const std::string& v : values) fetch->results.push_back({{"v", v}});
    fetch->result = result;
    fetch->Done();
  }
  // Brings the service to a known start: the given items held, one row for each, state Clean. The
  // fetch is sent through the communicator directly, so it does not depend on what SyncIfDue would
  // choose. The notification and the run that this causes are then forgotten, so a test counts
  // only its own.
  void Load(const std::vector<std::string>& values) {
    svc_->data()->ResetState();
    ASSERT_EQ(1, svc_->communicator()->Fetch());
    CompleteFetch(values);
    listener_.told.clear();
    runner_.runs.clear();
  }
  // One text for each stored state, with the unit separator between the two names shown as a bar
  // to make it readable in comparisons.
  std::vector<std::string> StateNames() { return Sql("SELECT replace(k2, char(31), '|') FROM rec WHERE k1='ps_state'"); }

  RecordingPSRunner runner_;
  PSCountingListener listener_;
  // Declared last so that it is destroyed first: the service holds plain pointers to the runner
  // and the listener, and members are destroyed in reverse order of declaration.
  std::unique_ptr<Star> svc_;
};

TEST_F(PSServiceTest, AListGoesOutAsOneBatchOfSubRequests) {
  PSSyncItem_s a = PSRecord(14, "a", {{"t", "1"}}), b = PSRecord(14, "b"), c = PSRecord(14, "c");
  // Given only to show that container attributes are not sent: the sub-requests below must have no
  // extra attributes.
  a.containerAttributes = {{"ver", "9"}};
  ASSERT_EQ(1, svc_->communicator()->StoreChanges({PSChange(Delete, {a, b}), PSChange(Add, {c})}));
  EXPECT_EQ(PSText({"batchstore"}), runner_.runs);
  // The batch is never completed here, so the unique_ptr owns and frees it. A test that completes
  // a request calls release first instead.
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> batch(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, batch);
  // Only the batch carries the storage namespace and its sub-requests leave theirs empty, whereas
  // a store sent on its own must name it itself. The sub-requests keep the order of the change
  // list, here the delete before the add.
  EXPECT_EQ("jabber:iq:private", batch->storageNamespace);
  ASSERT_EQ(2u, batch->subRequests.size());
  const tqn_xmpp::PSStoreRequest& remove = *batch->subRequests[0];
  EXPECT_EQ(3, remove.operation);
  EXPECT_EQ("remove", remove.action);
  EXPECT_EQ((std::vector<tqn_xmpp::AttrMap>{{{"t", "1"}, {"v", "a"}}, {{"v", "b"}}}), remove.items);
  const tqn_xmpp::PSStoreRequest& add = *batch->subRequests[1];
  EXPECT_EQ(2, add.operation);
  EXPECT_EQ("add", add.action);
  EXPECT_EQ((std::vector<tqn_xmpp::AttrMap>{{{"v", "c"}}}), add.items);
  for (const auto& sub : batch->subRequests) {
    EXPECT_EQ("starsession", sub->element);
    EXPECT_EQ("orva:iq:starsession", sub->elementNamespace);
    EXPECT_EQ("", sub->storageNamespace);
    EXPECT_TRUE(sub->extraAttributes.empty());
    EXPECT_EQ(1, sub->flag);
  }
}

TEST_F(PSServiceTest, ChangesTheServiceCannotReadAndSingleChanges) {
  // An entity of another kind: no sub-request, one log line.
  SyncChange other(Add, SyncEntityPtr(MakeSyncEntity<RecentChat>({PSRecord(13, "r")})));
  // A change whose entity cannot be read does not fail the call: it answers 1 and the batch still
  // goes out, with no sub-request for that change.
  ASSERT_EQ(1, svc_->communicator()->StoreChanges({other}));
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> batch(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, batch);
  EXPECT_TRUE(batch->subRequests.empty());
  EXPECT_EQ(1, Logged("[PrivateStoreSyncService<T>::CreateStoreRequest] cannot parse data."));

  // One change goes through RunStore with every name of the kind; Update is "update".
  ASSERT_EQ(1, svc_->communicator()->StoreChange(PSChange(Update, {PSRecord(14, "u")})));
  EXPECT_EQ(PSText({"batchstore", "store"}), runner_.runs);
  std::unique_ptr<tqn_xmpp::PSStoreRequest> one(runner_.TakeAs<tqn_xmpp::PSStoreRequest>());
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(4, one->operation);
  EXPECT_EQ("update", one->action);
  EXPECT_EQ("jabber:iq:private", one->storageNamespace);
  EXPECT_EQ("starsession", one->element);
  EXPECT_EQ((std::vector<tqn_xmpp::AttrMap>{{{"v", "u"}}}), one->items);
  // Of another kind: the request without items.
  ASSERT_EQ(1, svc_->communicator()->StoreChange(other));
  std::unique_ptr<tqn_xmpp::PSStoreRequest> empty(runner_.TakeAs<tqn_xmpp::PSStoreRequest>());
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(2, Logged("cannot parse data."));

  // The change-type tables both ways.
  EXPECT_EQ(0, PSStoreOperationOf(OverWrite));
  EXPECT_EQ(std::string(), PSStoreActionOf(5));
  // Indexed by operation, 0 to 5. Operations 1 and 2 both give Add, and the two ends give 0. This
  // table alone does not decide what a push with operation 1 means: PushChangeType turns that into
  // OverWrite or Update depending on the kind.
  const int32_t back[] = {0, Add, Add, Delete, Update, 0};
  for (int op = 0; op <= 5; ++op) EXPECT_EQ(back[op], PSChangeTypeOf(op)) << op;

  // The fetch carries the kind's three names; nothing is built in batch mode here.
  ASSERT_EQ(1, svc_->communicator()->Fetch());
  std::unique_ptr<tqn_xmpp::PSFetchRequest> fetch(runner_.TakeAs<tqn_xmpp::PSFetchRequest>());
  ASSERT_NE(nullptr, fetch);
  EXPECT_EQ("jabber:iq:private", fetch->storageNamespace);
  EXPECT_EQ("starsession", fetch->element);
  EXPECT_EQ("orva:iq:starsession", fetch->elementNamespace);
  EXPECT_FALSE(svc_->IsBatch());
  EXPECT_EQ(nullptr, svc_->CreateBatchStoreRequest(SyncChangeList{}));
}

TEST_F(PSServiceTest, WithoutRunnerOrFactoryNothingIsSent) {
  // With a runner, an empty list counts as done: the answer is 1 and nothing runs. Without one the
  // same empty list answers 0, so the missing runner takes precedence over the list being empty.
  EXPECT_EQ(1, svc_->communicator()->StoreChanges({}));
  EXPECT_TRUE(runner_.runs.empty());
  svc_->communicator()->runner = nullptr;
  EXPECT_EQ(0, svc_->communicator()->Fetch());
  EXPECT_EQ(0, svc_->communicator()->StoreChanges({}));
  EXPECT_EQ(0, svc_->communicator()->StoreChanges({PSChange(Add, {PSRecord(14, "a")})}));
  EXPECT_EQ(0, svc_->communicator()->StoreChange(PSChange(Add, {PSRecord(14, "a")})));
  // A communicator that belongs to no service has nothing to build its requests, so even with a
  // runner it answers 0, for an empty list as well.
  XMPSCommunicator bare;
  bare.runner = &runner_;
  EXPECT_EQ(0, bare.Fetch());
  EXPECT_EQ(0, bare.StoreChanges({}));
  EXPECT_TRUE(runner_.runs.empty());
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

// ---- completions

TEST_F(PSServiceTest, AnEmptyFetchEmptiesRowsAndKeepsOnlyPendingAdds) {
  struct Case {
    int32_t state;
    std::vector<std::string> held;
    int32_t after;
  } cases[] = {
      {Initial, {}, Clean},
      {Clean, {}, Clean},
      {Dirty, {"new"}, Dirty},
      {DirtyBeforeFetch, {"new"}, Dirty},
  };
  for (const Case& c : cases) {
    svc_ = std::make_unique<Star>();
    svc_->communicator()->runner = &runner_;
    svc_->SetMessengerDB(Db());
    // The cases share one database while the service is made anew, so the rows are cleared to let
    // each case start from none.
    Db()->PS_DeleteRows(PSKeyOf(14).storageNs, PSKeyOf(14).element, PSKeyOf(14).elementNs);
    Load({"old"});
    ASSERT_EQ(1u, RowCount());
    ASSERT_EQ(1, svc_->ApplyLocalChanges({PSChange(Add, {PSRecord(14, "new")})}));
    // The local add has already moved the state on, so the state under test is set by hand, after
    // the add and before the fetch.
    svc_->data()->state = c.state;
    ASSERT_EQ(1, svc_->communicator()->Fetch());
    CompleteFetch({});
    EXPECT_TRUE(Rows().empty()) << c.state;
    EXPECT_EQ(c.held, Held()) << c.state;
    EXPECT_EQ(c.after, svc_->data()->state) << c.state;
  }
}

TEST_F(PSServiceTest, AFailedFetchLeavesRowsAndStateAndTellsTheListeners) {
  Load({"a", "b"});
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(2u, rows.size());
  // ResetState puts the state back to Initial but leaves the items alone, which is why "a" and "b"
  // are still held after the failure.
  svc_->data()->ResetState();
  const int stateRows = static_cast<int>(StateNames().size());
  ASSERT_EQ(1, svc_->communicator()->Fetch());
  // The request brings an item and a failing result together. The item must be ignored, yet
  // listeners are still told, so being told does not mean that the data changed.
  CompleteFetch({"x"}, 7);
  EXPECT_EQ(rows, Rows());
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ(PSText({"a", "b"}), Held());
  EXPECT_EQ((std::vector<int32_t>{14}), listener_.told);
  EXPECT_EQ(stateRows, static_cast<int>(StateNames().size()));
}

TEST_F(PSServiceTest, ASuccessfulFetchReplacesItemsAndRowsAndStoresTheState) {
  Load({"a"});
  EXPECT_EQ(PSText({"a"}), Held());
  EXPECT_EQ(PSText({"mm_ps_starsession|com.orva.us.ps.starsession"}), StateNames());
  svc_->data()->ResetState();
  ASSERT_EQ(1, svc_->communicator()->Fetch());
  CompleteFetch({"b", "c"});
  EXPECT_EQ(PSText({"b", "c"}), Held());
  EXPECT_EQ(2u, RowCount());
  EXPECT_EQ((std::vector<int32_t>{14}), listener_.told);
  EXPECT_TRUE(svc_->IsReady());
  // A fetched record: a new id, the request's names, no container attributes.
  const PSSyncItem_s& held = svc_->data()->items[0];
  EXPECT_TRUE(held.key == PSKeyOf(14));
  EXPECT_TRUE(held.containerAttributes.empty());
  EXPECT_NE(held.id, svc_->data()->items[1].id);
}

TEST_F(PSServiceTest, ABatchStoreClearsThePendingListsAndAFailedOneKeepsThem) {
  Load({"d", "u"});
  // One pending entry for each of the three lists, so that the failed and the successful store can
  // be checked on all of them at once.
  ASSERT_EQ(1, svc_->ApplyLocalChanges({PSChange(Delete, {PSRecord(14, "d")}), PSChange(Add, {PSRecord(14, "n")}),
                                       PSChange(Update, {PSRecord(14, "u", {{"t", "2"}})})}));
  ASSERT_EQ(Dirty, svc_->data()->state);
  const size_t stateRows = StateNames().size();

  // Failed: every list stays, no state is stored.
  ASSERT_EQ(1, svc_->StoreNow());
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> failed(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, failed);
  failed->result = 5;
  // Ownership is given up before Done because the completed request deletes itself; leaving it in
  // the unique_ptr would free it twice.
  failed.release()->Done();
  EXPECT_EQ(1u, svc_->data()->added.size());
  EXPECT_EQ(1u, svc_->data()->removed.size());
  EXPECT_EQ(1u, svc_->data()->updated.size());
  EXPECT_EQ(Dirty, svc_->data()->state);
  EXPECT_EQ(stateRows, StateNames().size());
  // Gone from the file, so the pair seen below is the one this store writes.
  Sql("DELETE FROM rec WHERE k1='ps_state'");
  ASSERT_TRUE(StateNames().empty());

  // Succeeded: operations 3, 2 and 4 clear the three lists; the state goes under both names.
  clock_.advance_ms(5000);
  ASSERT_EQ(1, svc_->StoreNow());
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> batch(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, batch);
  ASSERT_EQ(3u, batch->subRequests.size());
  EXPECT_EQ(3, batch->subRequests[0]->operation);
  EXPECT_EQ(2, batch->subRequests[1]->operation);
  EXPECT_EQ(4, batch->subRequests[2]->operation);
  batch.release()->Done();
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  EXPECT_EQ(Clean, svc_->data()->state);
  EXPECT_EQ(PSText({"mm_ps_starsession|com.orva.us.ps.starsession"}), StateNames());
  EXPECT_TRUE(listener_.told.empty());  // not told after a store
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

TEST_F(PSServiceTest, ASingleStoreCompletesThroughOnStoreDone) {
  Load({});
  ASSERT_EQ(1, svc_->ApplyLocalChanges({PSChange(Add, {PSRecord(14, "n")})}));
  // Sent through the communicator, because StoreNow would pack the pending add into a batch and
  // the completion of a lone store would not be reached.
  ASSERT_EQ(1, svc_->communicator()->StoreChange(PSChange(Add, {PSRecord(14, "n")})));
  std::unique_ptr<tqn_xmpp::PSStoreRequest> one(runner_.TakeAs<tqn_xmpp::PSStoreRequest>());
  ASSERT_NE(nullptr, one);
  one.release()->Done();
  EXPECT_TRUE(svc_->data()->added.empty());
  // A batch fetch is deleted, its results unused.
  tqn_xmpp::BatchPSFetchRequest* bf = svc_->CreateBatchFetchRequest();
  ASSERT_EQ(1u, svc_->RequestsInFlight());
  bf->Done();
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

TEST_F(PSServiceTest, ARequestOutlivingItsServiceNeverCallsIt) {
  ASSERT_EQ(1, svc_->SyncIfDue());  // state 0: a fetch
  ASSERT_EQ(1u, svc_->RequestsInFlight());
  svc_.reset();
  // The completion arrives for a service that is gone: the request frees itself (ASan would see
  // a call into the freed service, LeakSanitizer a request left behind).
  CompleteFetch({"late"});
  EXPECT_TRUE(listener_.told.empty());
  EXPECT_TRUE(Rows().empty());
  // And one the runner drops without completing it leaves nothing behind either.
  svc_ = std::make_unique<Star>();
  svc_->communicator()->runner = &runner_;
  ASSERT_EQ(1, svc_->SyncIfDue());
  delete runner_.Take();
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

// ---- server and local changes

TEST_F(PSServiceTest, ServerChangesApplyAtOnceAndTellTheListeners) {
  Load({"a"});
  ASSERT_EQ(1u, RowCount());
  // An add of a present "v": the items stay, its row is still written, 2, listeners told.
  EXPECT_EQ(2, svc_->ApplyServerChange(PSChange(Add, {PSRecord(14, "a", {{"t", "dup"}})})));
  EXPECT_EQ(PSText({"a"}), Held());
  EXPECT_EQ(2u, RowCount());
  EXPECT_EQ((std::vector<int32_t>{14}), listener_.told);
  // A change of type 5: not applied, 2, told.
  EXPECT_EQ(2, svc_->ApplyServerChange(PSChange(5, {PSRecord(14, "z")})));
  EXPECT_EQ(2u, listener_.told.size());
  // An entity of another kind: 2, nothing written.
  EXPECT_EQ(2, svc_->ApplyServerChange(SyncChange(Add, SyncEntityPtr(MakeSyncEntity<RecentChat>({PSRecord(13, "r")})))));
  EXPECT_EQ(2u, RowCount());
  // Add, update and delete of fresh records: items and rows follow, nothing is pending.
  EXPECT_EQ(1, svc_->ApplyServerChanges({PSChange(Add, {PSRecord(14, "b")})}));
  EXPECT_EQ(PSText({"a", "b"}), Held());
  EXPECT_EQ(1, svc_->ApplyServerChange(PSChange(Update, {PSRecord(14, "b", {{"t", "2"}})})));
  EXPECT_EQ("2", svc_->data()->items[1].attributes["t"]);
  // The record handed in has no "t", while the held one was just updated to "t" = "2", so the
  // delete finds its item by "v" and not by equal attributes. The rows go from two to three with
  // the add and back to two here.
  EXPECT_EQ(1, svc_->ApplyServerChange(PSChange(Delete, {PSRecord(14, "b")})));
  EXPECT_EQ(PSText({"a"}), Held());
  EXPECT_EQ(2u, RowCount());  // b's row went with it
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  EXPECT_EQ(Clean, svc_->data()->state);
  // Wrong types at the handlers.
  EXPECT_EQ(0, svc_->HandleAddSync(PSChange(Delete, {})));
  EXPECT_EQ(0, svc_->HandleOverWriteSync(PSChange(Add, {})));
  EXPECT_EQ(1, Logged("[PrivateStoreSyncService::HandleAddSync] change type NOT match."));
  EXPECT_EQ(1, Logged("[PrivateStoreSyncService::HandleOverWriteSync] change type NOT match."));
}

TEST_F(PSServiceTest, AnOverwritePushEmptiesTheItemsAndTheNextStepFetches) {
  Load({"a", "b"});
  // Pending work is set up first because an overwrite discards it: the add of "n" does not come
  // back after the fetch below.
  ASSERT_EQ(1, svc_->ApplyLocalChanges({PSChange(Add, {PSRecord(14, "n")}), PSChange(Delete, {PSRecord(14, "a")})}));
  ASSERT_EQ(1, svc_->ApplyLocalChanges({PSChange(Update, {PSRecord(14, "b", {{"t", "2"}})})}));
  // The hub's mapping: operation 1 in "jabber:iq:private" for the starred sessions.
  const int32_t type = testing::PushChangeType("jabber:iq:private", "orva:iq:starsession", 1);
  ASSERT_EQ(OverWrite, type);
  EXPECT_EQ(Update, testing::PushChangeType("jabber:iq:private", "orva:iq:recentchat", 1));
  EXPECT_EQ(1, svc_->ApplyServerChange(PSChange(type, {PSRecord(14, "ignored")})));
  EXPECT_TRUE(listener_.told.empty());
  EXPECT_TRUE(Held().empty());
  EXPECT_TRUE(svc_->data()->added.empty());
  EXPECT_TRUE(svc_->data()->removed.empty());
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ(1, svc_->data()->loaded);

  // The overwrite left the state at Initial, and that is what makes this step a fetch. Listeners
  // hear once, when the new items have arrived, and not for the list emptied in between.
  ASSERT_EQ(1, svc_->SyncIfDue());
  EXPECT_EQ(PSText({"fetch"}), runner_.runs);
  CompleteFetch({"x", "y"});
  EXPECT_EQ(PSText({"x", "y"}), Held());
  EXPECT_EQ(2u, RowCount());
  EXPECT_EQ((std::vector<int32_t>{14}), listener_.told);
}

TEST_F(PSServiceTest, TheTestRunnerRoutesPushesAsTheHubDoes) {
  Load({"a"});
  testing::PSClientRunner hub(nullptr);
  PrivateStoreSyncService<RecentChat> recent;
  hub.AddService(&recent);
  hub.AddService(svc_.get());
  // The element is the same in every push and only the element namespace varies, so the push that
  // no service takes is turned away on that namespace alone.
  auto push = [&](int32_t action, const std::string& elementNs, std::vector<tqn_xmpp::AttrMap> items) {
    tqn_xmpp::PrivateStorePush p;
    p.storageNamespace = "jabber:iq:private";
    p.element = "starsession";
    p.elementNamespace = elementNs;
    p.action = action;
    p.items = std::move(items);
    hub.OnPush(p);
  };
  push(2, "orva:iq:starsession", {{{"v", "b"}}, {{"v", "c"}}});
  EXPECT_EQ(PSText({"a", "b", "c"}), Held());
  EXPECT_EQ((std::vector<int32_t>{14}), listener_.told);  // one change for the whole push
  push(3, "orva:iq:starsession", {{{"v", "b"}}});
  EXPECT_EQ(PSText({"a", "c"}), Held());
  push(2, "orva:iq:other", {{{"v", "z"}}});  // no service handles that key
  EXPECT_EQ(2u, listener_.told.size());
  // Operation 1 of the starred sessions is an overwrite: emptied, not told.
  push(1, "orva:iq:starsession", {});
  EXPECT_TRUE(Held().empty());
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ(2u, listener_.told.size());
  EXPECT_TRUE(recent.data()->items.empty());

  // Without a client every request is refused and freed at once.
  svc_->communicator()->runner = &hub;
  EXPECT_EQ(1, svc_->SyncIfDue());
  EXPECT_EQ(1, hub.refused);
  EXPECT_EQ(0u, hub.InFlight());
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

TEST_F(PSServiceTest, LocalChangesBeforeTheDatabaseIsBoundChangeNothing) {
  Star fresh;
  fresh.communicator()->runner = &runner_;
  // The answer is 1 although nothing was applied, so a caller cannot tell from it that the
  // database is missing. The server side does report it, with 3.
  EXPECT_EQ(1, fresh.ApplyLocalChanges({PSChange(Add, {PSRecord(14, "a")})}));
  EXPECT_TRUE(fresh.data()->items.empty());
  EXPECT_FALSE(fresh.data()->HasPendingChanges());
  EXPECT_EQ(Initial, fresh.data()->state);
  EXPECT_TRUE(fresh.GetEntities(14).empty());
  EXPECT_EQ(3, fresh.ApplyServerChange(PSChange(Add, {PSRecord(14, "a")})));
  EXPECT_FALSE(fresh.IsReady());
  EXPECT_TRUE(Rows().empty());
  // Bound to the client data's database, the rows load.
  MessengerDBLink direct{Db()};
  // The row is written past the service, so its later appearance in the items can only come from
  // loading the database.
  ASSERT_EQ(1, InsertRow(&direct, PSRecord(14, "r")));
  fresh.BindDatabase();
  EXPECT_EQ(1u, fresh.GetEntities(14).size());
  EXPECT_EQ(PSText({"r"}), PSValues(fresh.data()->items));
}

TEST_F(PSServiceTest, LocalChangesWriteRowsAndBecomePending) {
  Load({"a"});
  // A present "v": its row is written, nothing pending, 0 (ApplyLocalChanges still 1).
  EXPECT_EQ(0, svc_->DoAddChange(PSChange(Add, {PSRecord(14, "a")})));
  EXPECT_EQ(2u, RowCount());
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  EXPECT_EQ(1, svc_->ApplyLocalChanges({PSChange(Add, {PSRecord(14, "a")})}));
  EXPECT_EQ(3u, RowCount());
  EXPECT_EQ(0, svc_->DoAddChange(PSChange(Delete, {PSRecord(14, "q")})));

  // Deletes, adds and updates pending: one list in the order Delete, Add, Update.
  EXPECT_EQ(1, svc_->DoAddChange(PSChange(Add, {PSRecord(14, "n")})));
  EXPECT_EQ(1, svc_->DoUpdateChange(PSChange(Update, {PSRecord(14, "n", {{"t", "2"}})})));
  EXPECT_EQ(1, svc_->DoDeleteChange(PSChange(Delete, {PSRecord(14, "a")})));
  EXPECT_EQ(PSText({"n"}), Held());
  EXPECT_EQ(3u, RowCount());  // a's first row went with its delete; its duplicates stay
  EXPECT_EQ(1, svc_->StoreNow());
  std::unique_ptr<tqn_xmpp::BatchPSStoreRequest> batch(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, batch);
  std::vector<std::string> actions;
  for (const auto& sub : batch->subRequests) actions.push_back(sub->action);
  EXPECT_EQ(PSText({"remove", "add", "update"}), actions);
  EXPECT_TRUE(listener_.told.empty());

  // Only adds pending: one Add change.
  svc_->data()->removed.clear();
  svc_->data()->updated.clear();
  EXPECT_EQ(1, svc_->StorePendingChanges());
  batch.reset(runner_.TakeAs<tqn_xmpp::BatchPSStoreRequest>());
  ASSERT_NE(nullptr, batch);
  ASSERT_EQ(1u, batch->subRequests.size());
  EXPECT_EQ("add", batch->subRequests[0]->action);
  svc_->data()->added.clear();
  EXPECT_EQ(0, svc_->StorePendingChanges());
  EXPECT_EQ(0, svc_->StoreNow());
}

// Takes the change lists handed to it.
struct PSRecordingProcessor : SyncChangeProcessor {
  int32_t ApplyServerChanges(const SyncChangeList&) override { return 1; }
  // Keeps every list in the order of arrival, so lists[0] belongs to the first merge and lists[1]
  // to the second. The other two methods only satisfy the interface.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override {
    lists.push_back(changes);
    return 1;
  }
  SyncEntityList GetEntities(int32_t) override { return {}; }
  std::vector<SyncChangeList> lists;
};

std::vector<std::string> PSChangeValues(const SyncChange& change) {
  std::vector<PSSyncItem_s> records;
  GetSyncEntityData<StarSession>(change.entity, &records);
  return PSValues(records);
}

TEST_F(PSServiceTest, MergeSnapshotAndEntities) {
  Load({"a", "b"});
  PSRecordingProcessor p;
  const SyncEntityList same = svc_->GetEntities(14);
  // All records of the service come back as one entity, here holding both "a" and "b".
  ASSERT_EQ(1u, same.size());
  // Equal sides do not skip the processor: it still receives an Add and a Delete, both with no
  // records. A processor must cope with such empty changes.
  EXPECT_EQ(0, svc_->MergeSnapshot(14, same, &p));
  ASSERT_EQ(1u, p.lists.size());
  ASSERT_EQ(2u, p.lists[0].size());
  EXPECT_EQ(Add, p.lists[0][0].type);
  EXPECT_TRUE(PSChangeValues(p.lists[0][0]).empty());
  EXPECT_EQ(Delete, p.lists[0][1].type);
  EXPECT_TRUE(PSChangeValues(p.lists[0][1]).empty());

  // A record whose attributes differ from the snapshot's of the same "v" is in both sets.
  const SyncEntityList changed = {SyncEntityPtr(MakeSyncEntity<StarSession>({svc_->data()->items[0], PSRecord(14, "b", {{"t", "9"}})}))};
  EXPECT_EQ(0, svc_->MergeSnapshot(14, changed, &p));
  EXPECT_EQ(PSText({"b"}), PSChangeValues(p.lists[1][0]));
  EXPECT_EQ(PSText({"b"}), PSChangeValues(p.lists[1][1]));

  // The answers differ by cause: 2 for a kind that is not the service's own, 0 for a merge that
  // ran, even against an empty snapshot, and 3 for a missing processor.
  EXPECT_EQ(2, svc_->MergeSnapshot(13, same, &p));
  EXPECT_EQ(0, svc_->MergeSnapshot(14, {}, &p));
  EXPECT_EQ(3, svc_->MergeSnapshot(14, same, nullptr));
  EXPECT_TRUE(svc_->GetEntities(15).empty());
  EXPECT_TRUE(svc_->GetEntities(13).empty());
}

}  // namespace
}  // namespace ns_orva_syncer
