// A server certificate the user accepted, as the data model keeps it.
#pragma once

#include <vector>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

// Six narrow texts. The first lives only in memory; the database keeps texts two to six, and
// the second is the one the XMPP layer is handed.
struct AcceptedCertItem_s {
  Jvt::CStringA texts[6];
};

// The stored form of texts two to six: each as its byte count, ':' and its bytes (one wide
// character per byte), so any byte survives the round trip.
Jvt::CStringW EncodeAcceptedCertItem(const AcceptedCertItem_s& item);
// False when the text is not a whole stored item; `out`'s first text is left empty.
bool DecodeAcceptedCertItem(const Jvt::CStringW& text, AcceptedCertItem_s* out);

// The same length-prefixed form for the texts of one list entry (the available alerts).
Jvt::CStringW EncodeTextFields(const std::vector<Jvt::CStringW>& fields);
bool DecodeTextFields(const Jvt::CStringW& text, size_t count, std::vector<Jvt::CStringW>* out);

}  // namespace ns_orva_messager
