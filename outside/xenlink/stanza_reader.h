// The bounded reader between the TLS stream and the XMPP parser.
//
// It watches the decrypted server stream byte by byte, before anything parses it, and refuses
// what the parser should never see: a stanza (a child of the stream element) over the size
// limit, and what RFC 6120 forbids in a stream (document type declarations, comments,
// processing instructions other than the leading XML declaration, entity references other than
// the five predefined ones and character references). A stanza nested deeper than the depth
// limit is not a fault of the stream: the reader keeps counting its depth, drops that stanza
// whole and passes on the stanzas around it. It holds back at most one stanza (the size limit)
// until its end, so that a stanza it drops never reaches the parser in part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace outside::xenlink {

class StanzaReader {
 public:
  enum class Verdict { ok, too_large, too_deep, forbidden, malformed };

  struct Limits {
    size_t max_stanza = 1 << 20;  // bytes of one stanza, tags included
    int max_depth = 64;           // elements nested inside one stanza, the stanza included
  };

  StanzaReader() = default;
  explicit StanzaReader(Limits l) : limits_(l) {}

  // Checks the next bytes; after a verdict other than ok every later call repeats it. The
  // second form appends to `out` what may go on to the parser: everything outside stanzas at
  // once, each stanza once it is complete, no dropped one.
  Verdict Feed(std::string_view bytes);
  Verdict Feed(std::string_view bytes, std::string* out);

  // Stanzas dropped for their depth so far.
  uint64_t skipped() const { return skipped_; }

  // Whole stanzas completed so far (children of the stream element).
  uint64_t stanzas() const { return stanzas_; }
  // The stream's closing tag was seen.
  bool stream_closed() const { return closed_; }
  Verdict verdict() const { return verdict_; }
  // Inside the stream element and outside any stanza or tag: white space may go in here.
  bool between_stanzas() const {
    return verdict_ == Verdict::ok && seen_root_ && !closed_ && depth_ == 1 && st_ == St::text;
  }
  static const char* VerdictName(Verdict v);

 private:
  enum class St {
    text,        // character data
    lt,          // after '<'
    bang,        // after "<!": CDATA or forbidden
    cdata,       // inside <![CDATA[ ... ]]>
    decl,        // inside the leading <?xml ... ?>
    name,        // element name of an opening tag
    attrs,       // inside an opening tag
    quote,       // inside an attribute value
    slash_gt,    // after '/' in an opening tag: expects '>'
    close_tag,   // inside </...>
    entity,      // after '&'
  };

  Verdict Fail(Verdict v) { return verdict_ = v; }
  Verdict Byte(char c);
  Verdict OpenDone(bool empty);
  Verdict CloseDone();

  Limits limits_;
  Verdict verdict_ = Verdict::ok;
  St st_ = St::text;
  St entity_return_ = St::text;
  char quote_ = 0;
  int depth_ = 0;        // 0 before the stream element, 1 inside it, 2+ inside a stanza
  bool seen_root_ = false;
  bool seen_anything_ = false;
  bool closed_ = false;
  size_t stanza_bytes_ = 0;
  uint64_t stanzas_ = 0;
  uint64_t skipped_ = 0;
  bool skipping_ = false;  // the current stanza went past the depth limit
  std::string held_;       // the current stanza's bytes so far (when an output is given)
  std::string scratch_;  // the bytes of "<![CDATA[", an entity or a CDATA end, at most 16
};

}  // namespace outside::xenlink
