// The bounded stanza reader and the stanza-to-record parsing over arbitrary bytes, whole and split at every position the input's
// first byte names: both feeds must give the same verdict.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "outside/xenlink/message_map.h"
#include "outside/xenlink/stanza_reader.h"
#include "outside/xenlink/xmpp_client_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using outside::xenlink::StanzaReader;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  StanzaReader::Limits lim;
  lim.max_stanza = 4096;
  lim.max_depth = 8;
  StanzaReader whole(lim);
  const auto v1 = whole.Feed(in);
  StanzaReader split(lim);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  split.Feed(in.substr(0, cut));
  const auto v2 = split.Feed(in.substr(cut));
  if (v1 != v2 || whole.stanzas() != split.stanzas()) __builtin_trap();
  (void)outside::xenlink::IsOneElement(in);
  // Our stanza-to-record parsing: a record it accepts goes back to a stanza that reads the same.
  tqn_xmpp::XmppMessageData m;
  if (outside::xenlink::StanzaToRecord(in, &m, nullptr)) {
    tqn_xmpp::XmppMessageData again;
    if (!outside::xenlink::StanzaToRecord(outside::xenlink::RecordToStanza(m), &again, nullptr) ||
        !outside::xenlink::RecordsEqual(m, again, nullptr))
      __builtin_trap();
  }
  return 0;
}
