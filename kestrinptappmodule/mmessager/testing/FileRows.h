// Message-file and web-file rows as the file-list suites store and cache them: a listable file
// (name and size set) of the given session, owner and time.
#pragma once

#include <cstdint>

#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager::testing {

inline orva_data::FileDBRecord_s MessageFileRow(const Jvt::CStringW& session, const Jvt::CStringW& msgId,
                                                const Jvt::CStringW& webId, int64_t ts, const Jvt::CStringW& owner) {
  orva_data::FileDBRecord_s r;
  r.fileName = msgId + L".txt";
  r.type = 100;
  r.messageFileId = L"mf-" + msgId;
  r.fileSize = 10;
  r.sessionId = session;
  r.timestamp = ts;
  r.messageId = msgId;
  r.webFileId = webId;
  r.owner = owner;
  return r;
}

inline orva_data::WebFileInfo_s WebFileRow(const Jvt::CStringW& webId, const Jvt::CStringW& owner, int64_t ts,
                                           uint64_t kind, uint64_t flags, const Jvt::CStringW& extension) {
  orva_data::WebFileInfo_s w;
  w.fileName = webId + L"." + extension;
  w.extension = extension;
  w.webFileId = webId;
  w.fileSize = 20;
  w.timestamp = ts;
  w.owner = owner;
  w.kind = kind;
  w.flags = flags;
  return w;
}

}  // namespace ns_orva_messager::testing
