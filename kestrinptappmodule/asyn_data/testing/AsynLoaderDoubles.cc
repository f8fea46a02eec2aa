#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"

#include <cassert>

namespace ns_orva_messager::testing {
namespace {

class InertMessageLoader final : public AsynMessageLoader {
 public:
  void InitDB() override {}
  void InitDB(orva_data::IOrvaMessengerDB*, IOrvaMessageContainer*) override {}
  int32_t QueryMessages(const std::vector<SessionLastMessage_s>&, Jvt::CStringW&) override { return 0; }
  int32_t QueryMessagesCtx(const Jvt::CStringW&, int64_t, int64_t, Jvt::CStringW&) override { return 0; }
  int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>&, Jvt::CStringW&) override {
    return 0;
  }
  void Reset() override {}
};

class InertAtEventLoader final : public AsynAtEventLoader {
 public:
  void InitDB() override {}
  void InitDB(orva_data::IOrvaMessengerDB*, IOrvaChatSessionContainer*) override {}
  int32_t QueryAllAtEvents() override { return 0; }
  // Replaces the base's Reset, so the listener has to be dropped here.
  void Reset() override { SetEventListener(nullptr); }
};

class InertSendInfoLoader final : public AsynMessageSendInfoLoader {
 public:
  void InitDB() override {}
  void InitDB(orva_data::IOrvaMessengerDB*) override {}
  int32_t AsyncQueryAllMessageSendInfos() override { return 0; }
  // Null means not loaded, which differs from an empty list.
  const std::vector<orva_data::MessageSendInfo_s>* GetLoadedSendInfos() const override { return nullptr; }
  void Reset() override {}
};

RecordingMessageLoader* g_messages = nullptr;
RecordingAtEventLoader* g_atEvents = nullptr;
RecordingSendInfoLoader* g_sendInfos = nullptr;
int g_made = 0;
bool g_installed = false;

AsynLoaders_s MakeRecording() {
  AsynLoaders_s l;
  auto m = std::make_unique<RecordingMessageLoader>();
  auto a = std::make_unique<RecordingAtEventLoader>();
  auto s = std::make_unique<RecordingSendInfoLoader>();
  // Taken before the moves below, which leave the local owners empty.
  g_messages = m.get();
  g_atEvents = a.get();
  g_sendInfos = s.get();
  ++g_made;
  l.messages = std::move(m);
  l.atEvents = std::move(a);
  l.sendInfos = std::move(s);
  return l;
}

}  // namespace

AsynLoaders_s MakeInertAsynLoaders() {
  AsynLoaders_s l;
  l.messages = std::make_unique<InertMessageLoader>();
  l.atEvents = std::make_unique<InertAtEventLoader>();
  l.sendInfos = std::make_unique<InertSendInfoLoader>();
  return l;
}

RecordingMessageLoader::~RecordingMessageLoader() {
  // Only the newest loader clears the pointer: with sets A and then B made, destroying A must
  // leave the global on B.
  if (g_messages == this) g_messages = nullptr;
}

void RecordingMessageLoader::InitDB(orva_data::IOrvaMessengerDB* d, IOrvaMessageContainer* s) {
  db = d;
  sink = s;
  ++initCalls;
}

int32_t RecordingMessageLoader::QueryMessages(const std::vector<SessionLastMessage_s>& pairs,
                                              Jvt::CStringW& requestId) {
  // Recorded before the answer is chosen, so refused starts are kept too.
  queries.push_back(pairs);
  if (startAnswer != 0) {
    pending = true;
    // Numbered by recorded queries, refused ones included: a refused first and an accepted second
    // give rec-2. A refused start leaves the id as it was.
    requestId.Format(L"rec-%d", static_cast<int>(queries.size()));
  }
  return startAnswer;
}

int32_t RecordingMessageLoader::QueryMessagesForLocalSearchMigrate(
    const std::vector<Jvt::CStringW>& sessionIds, Jvt::CStringW&) {
  // Does not set pending or fill a request id, so Deliver has nothing to hand over for a
  // migration.
  migrateQueries.push_back(sessionIds);
  return startAnswer;
}

void RecordingMessageLoader::Reset() {
  ++resets;
  // The sink, database and recorded queries stay, so a query started after the reset can be
  // delivered without binding again.
  pending = false;
}

bool RecordingMessageLoader::Deliver(
    const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>& rows) {
  // Failing for want of a sink keeps the query pending, so it can still be delivered once InitDB
  // binds one.
  if (sink == nullptr || !pending) return false;
  // Lowered before the sink runs, so a query the sink starts from its callback stays pending for
  // the next Deliver.
  pending = false;
  sink->OnAsynQueryMessage(rows);
  return true;
}

RecordingAtEventLoader::~RecordingAtEventLoader() {
  if (g_atEvents == this) g_atEvents = nullptr;
}

void RecordingAtEventLoader::InitDB(orva_data::IOrvaMessengerDB* d, IOrvaChatSessionContainer* s) {
  db = d;
  sink = s;
  ++initCalls;
}

int32_t RecordingAtEventLoader::QueryAllAtEvents() {
  ++queries;
  return startAnswer;
}

RecordingSendInfoLoader::~RecordingSendInfoLoader() {
  if (g_sendInfos == this) g_sendInfos = nullptr;
}

void RecordingSendInfoLoader::InitDB(orva_data::IOrvaMessengerDB* d) {
  db = d;
  ++initCalls;
}

int32_t RecordingSendInfoLoader::AsyncQueryAllMessageSendInfos() {
  ++queries;
  return startAnswer;
}

void RecordingSendInfoLoader::Reset() {
  ++resets;
  // Both go together: GetLoadedSendInfos answers null again, and a later load begins with no old
  // rows.
  loaded = false;
  rows.clear();
}

ScopedRecordingAsynLoaders::ScopedRecordingAsynLoaders() {
  assert(!g_installed && "one ScopedRecordingAsynLoaders at a time");
  g_installed = true;
  // The count is per scope, so made() starts from 0 in each.
  g_made = 0;
  previous_ = SetAsynLoaderFactory(&MakeRecording);
}

ScopedRecordingAsynLoaders::~ScopedRecordingAsynLoaders() {
  // Puts back whichever factory was there before. Loaders already made stay alive with their
  // owners.
  SetAsynLoaderFactory(previous_);
  g_installed = false;
}

RecordingMessageLoader* ScopedRecordingAsynLoaders::messages() const { return g_messages; }
RecordingAtEventLoader* ScopedRecordingAsynLoaders::atEvents() const { return g_atEvents; }
RecordingSendInfoLoader* ScopedRecordingAsynLoaders::sendInfos() const { return g_sendInfos; }
int ScopedRecordingAsynLoaders::made() const { return g_made; }

}  // namespace ns_orva_messager::testing
