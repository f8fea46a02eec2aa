// The bounded stanza reader and the stanza-to-record parsing over arbitrary bytes, whole and split at every position the input's
// first byte names: both feeds must give the same verdict.
#include <cstddef>
#include <cstdint>
#include <string>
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
  std::string whole_out;
  const auto v1 = whole.Feed(in, &whole_out);
  StanzaReader split(lim);
  std::string split_out;
  const size_t cut = size ? data[0] % (size + 1) : 0;
  split.Feed(in.substr(0, cut), &split_out);
  const auto v2 = split.Feed(in.substr(cut), &split_out);
  if (v1 != v2 || whole.stanzas() != split.stanzas() || whole.skipped() != split.skipped()) __builtin_trap();
  // What passes on is the same however the input was split (up to a verdict, which ends it).
  if (v1 == StanzaReader::Verdict::ok && whole_out != split_out) __builtin_trap();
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
