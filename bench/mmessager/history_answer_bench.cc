// What a history answer costs the messenger: the recent messages of 1,000 sessions (two each)
// and a 50-message page of one more, parsed, merged by session and replayed into the XMPP
// client (decorated by the client stand-in, handed to a wrapper that counts), beside JsonCpp's
// bare parse of the same text (the least any reading can cost). The aim is within 3x of the
// parse.
#include <json/json.h>

#include <memory>
#include <string>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "outside/websvc/kv_webservice.h"

namespace {

using namespace ns_orva_messager;

constexpr int kSessions = 1000;
constexpr int kPage = 50;

std::string Stanza(const std::string& from, int i) {
  const std::string t = std::to_string(1700000000000 + i * 1000);
  return "<message xmlns='jabber:client' from='" + from + "/desk' to='me@corp.example' type='chat' id='msg-" +
         std::to_string(i) + "-4f1c9a'><body>Meeting notes, item " + std::to_string(i) +
         ": the room display and the camera are ready.</body><qmext xmlns='orva:ext' t='" + t + "' p='" + t +
         "'/></message>";
}

// The answer as the service writes it: one element per session, the page's session last.
std::string Answer() {
  Json::Value root(Json::arrayValue);
  int n = 0;
  for (int s = 0; s < kSessions; ++s) {
    Json::Value element;
    const std::string from = "user" + std::to_string(s) + "@corp.example";
    element["session"] = from;
    element["messages"].append(Stanza(from, n++));
    element["messages"].append(Stanza(from, n++));
    root.append(element);
  }
  Json::Value page;
  page["session"] = "ann@corp.example";
  for (int i = 0; i < kPage; ++i) page["messages"].append(Stanza("ann@corp.example", n++));
  root.append(page);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

// The wrapper over the client stand-in that counts what it is handed instead of processing it.
class CountingWrapper final : public COrvaMMXmppWrapper {
 public:
  int32_t ProcessXmppStanza(const Jvt::CStringA& stanza) override {
    handed += stanza.GetLength() > 0 ? 1 : 0;
    return 1;
  }
  size_t handed = 0;
};

struct Factory final : COrvaMessengerMemberFactory {
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    if (which == MessengerMember::XmppWrapper) {
      return {new CountingWrapper, [](void* p) { delete static_cast<CountingWrapper*>(p); }};
    }
    return ProductionMessengerMemberFactory()->Create(which, messenger);
  }
};

void BM_HistoryAnswer(benchmark::State& state) {
  const Jvt::CStringA text(Answer().c_str());
  Factory factory;
  COrvaMessenger messenger(&factory);
  auto* wrapper = messenger.member_as<CountingWrapper>(MessengerMember::XmppWrapper);
  auto* adaptor = messenger.member_as<XMSHistoryMessageAdaptor>(MessengerMember::XMSHistoryMessageAdaptor);
  int request = 0;
  for (auto _ : state) {
    messenger.MicroService_OnSearchHistoryMessage(Jvt::UTF8ToWide(std::to_string(++request)),
                                                  KV_webservice::kXmsResultSuccess, &text);
    state.PauseTiming();
    adaptor->Reset();
    state.ResumeTiming();
  }
  if (wrapper->handed != static_cast<size_t>(request) * (2 * kSessions + kPage)) state.SkipWithError("not all handed");
}

void BM_JsonParseAnchor(benchmark::State& state) {
  const std::string text = Answer();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    std::string error;
    benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, &error));
  }
}

BENCHMARK(BM_HistoryAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv, {{"history answer replayed (aim <= 3)", "BM_HistoryAnswer", "BM_JsonParseAnchor"}}, "messenger");
}
