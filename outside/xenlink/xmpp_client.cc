// The client object: calls from the caller's thread, events queued back and delivered to the
// sinks inside Tick.
#include "outside/xenlink/xmpp_client_impl.h"

#include <new>
#include <utility>

#include "outside/xenlink/stanza_reader.h"

namespace outside::xenlink {

namespace {
bool is_decimal(const tqn_xmpp::NText& t) {
  if (t.IsEmpty()) return false;
  const char* p = t;
  if (*p == '-') ++p;
  if (!*p) return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}
}  // namespace

bool IsOneElement(std::string_view xml) {
  StanzaReader r;
  if (r.Feed("<r>") != StanzaReader::Verdict::ok) return false;
  if (r.Feed(xml) != StanzaReader::Verdict::ok) return false;
  if (r.Feed("</r>") != StanzaReader::Verdict::ok) return false;
  return r.stream_closed() && r.stanzas() == 1;
}

tqn_xmpp::NText DecorateHistoryStanza(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                      const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                      const tqn_xmpp::NText& id) {
  if (!(isLast == "true" || isLast == "false")) return {};
  if (!is_decimal(value) || !is_decimal(type) || !is_decimal(id)) return {};
  const std::string_view body(stanza, static_cast<size_t>(stanza.GetLength()));
  if (!IsOneElement(body)) return {};
  tqn_xmpp::NText out("<history xmlns=\"orva:history\" last=\"");
  out += isLast;
  out += "\" value=\"";
  out += value;
  out += "\" type=\"";
  out += type;
  out += "\" id=\"";
  out += id;
  out += "\">";
  out += stanza;
  out += "</history>";
  return out;
}

XmppClient::~XmppClient() = default;

void XmppClient::Post(std::function<void()> event) {
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(std::move(event));
}

int32_t XmppClient::Tick() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    batch.swap(events_);
  }
  for (auto& e : batch) e();
  return tqn_xmpp::kXmppOk;
}

int32_t XmppClient::GetConnectionState(int32_t* state) {
  if (!state) return tqn_xmpp::kXmppBadArgument;
  *state = 0;
  return tqn_xmpp::kXmppOk;
}

tqn_xmpp::NText XmppClient::DecorateHistory(const tqn_xmpp::NText& stanza,
                                            const tqn_xmpp::NText& isLast,
                                            const tqn_xmpp::NText& value,
                                            const tqn_xmpp::NText& type,
                                            const tqn_xmpp::NText& id) {
  return DecorateHistoryStanza(stanza, isLast, value, type, id);
}

}  // namespace outside::xenlink

namespace tqn_xmpp {

ITQNXmppClient* CreateXmppClient() { return new (std::nothrow) outside::xenlink::XmppClient(); }

void DestroyXmppClient(ITQNXmppClient* client) { delete client; }

}  // namespace tqn_xmpp
