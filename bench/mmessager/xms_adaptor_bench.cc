// What a page of message-service results costs the history adaptor: 500 stanzas through
// ConvertMessage (decorated by the XMPP client stand-in) and MessageReady for each, beside
// parsing the same 500 stanzas with the XML reader alone (the least any reading can cost).
// The aim is within 3x of the parse.
#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "outside/xenlink/xmpp_client.h"

namespace {

using namespace ns_orva_messager;

constexpr int kStanzas = 500;

std::vector<std::string> Stanzas() {
  std::vector<std::string> out;
  for (int i = 0; i < kStanzas; ++i) {
    // One stamp per second, in milliseconds: stanza 2 carries 1700000002000. The MessageReady
    // calls in BM_AdaptorPage compute the same values again and must stay in step with this
    // formula.
    const std::string t = std::to_string(1700000000000 + i * 1000);
    out.push_back("<message xmlns=\"jabber:client\" from=\"ann@corp.example/desk\" to=\"me@corp.example\" "
                  "type=\"chat\" id=\"msg-" + std::to_string(i) + "-4f1c9a\"><body>Meeting notes, item " +
                  std::to_string(i) + ": the room display &amp; the camera are ready; see you at ten.</body>"
                  "<thread>t-77</thread><qmext xmlns=\"orva:ext\" t=\"" + t + "\" p=\"" + t +
                  "\"/><active xmlns=\"http://jabber.org/protocol/chatstates\"/></message>");
  }
  return out;
}

void BM_AdaptorPage(benchmark::State& state) {
  const std::vector<std::string> stanzas = Stanzas();
  // Declared before the adaptor and therefore destroyed after it; the messages hand the adaptor
  // only a plain pointer to this client.
  std::unique_ptr<tqn_xmpp::ITQNXmppClient, void (*)(tqn_xmpp::ITQNXmppClient*)> client(
      tqn_xmpp::CreateXmppClient(), tqn_xmpp::DestroyXmppClient);
  XMSHistoryMessageAdaptor adaptor;
  int request = 0;
  for (auto _ : state) {
    XMSMessageParam_s p;
    p.key.kind = XMSRequest_Search;
    // The adaptor lives through all iterations, so each page gets a request id of its own to keep
    // it apart from the pages before.
    p.key.requestId = Jvt::CStringA(std::to_string(++request));
    p.sessionId = L"ann@corp.example";
    p.client = client.get();
    size_t bytes = 0;
    for (int i = 0; i < kStanzas; ++i) {
      p.stanza = Jvt::CStringA(stanzas[static_cast<size_t>(i)]);
      // Only stanza 499 is marked as the last of the page.
      p.isLast = i == kStanzas - 1;
      bytes += static_cast<size_t>(adaptor.ConvertMessage(p).GetLength());
    }
    // Runs once the whole page has been converted, with the same key and the stamps written into
    // the stanzas.
    for (int i = 0; i < kStanzas; ++i) adaptor.MessageReady(1700000000000 + i * 1000, p.key);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_ParseAnchor(benchmark::State& state) {
  const std::vector<std::string> stanzas = Stanzas();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& s : stanzas) {
      // A new document for each stanza, with entities decoded and whitespace collapsed, so the
      // "&amp;" in the body costs the anchor its decoding too.
      tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
      doc.Parse(s.data(), s.size());
      found += doc.RootElement() != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}

// Neither benchmark fixes its iterations or its clock, so main can use the plain names without a
// suffix.
BENCHMARK(BM_AdaptorPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv, {{"500 stanzas converted and ready (aim <= 3)", "BM_AdaptorPage", "BM_ParseAnchor"}}, "adaptor");
}
