// The private-storage records in the messenger database: a record's row and back, and the six
// operations a service uses on them. Each operation takes the service's database link and does
// nothing, answering 0, while the link holds no database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_syncer {

struct MessengerDBLink;

// The id, the key in the database's order (storage namespace, element, element namespace) and
// both maps as JSON object texts ("null" for an empty map). Always true.
bool PSItemToRow(const PSSyncItem_s& item, orva_data::PSSyncRow_s* row);
// The reverse: the key back in its own order; a map text that is empty, not JSON or not an
// object reads as an empty map, member values become strings. Always true.
bool PSRowToItem(const orva_data::PSSyncRow_s& row, PSSyncItem_s* item);
// One JSON object text as an attribute map (see PSRowToItem); false, with an empty map, when the
// text is no object.
bool JsonTextToMap(const std::string& text, PSAttrMap* map);

// The rows of the kind's key appended to *items as records: 1, or 0 when the read failed (then
// *items is as it was).
int32_t ReadRows(const MessengerDBLink* link, const PSSyncKey_s& kind, std::vector<PSSyncItem_s>* items);
// Every row of the kind's key; the database's result.
int32_t DeleteRows(const MessengerDBLink* link, const PSSyncKey_s& kind);
// The kind's sync state under its pair of names (PSStateNames); the database's result.
int32_t SaveSyncState(const MessengerDBLink* link, const PSSyncKey_s& kind, int32_t state);
// The record's own row (its key says where); the database's result.
int32_t InsertRow(const MessengerDBLink* link, const PSSyncItem_s& item);
int32_t DeleteRow(const MessengerDBLink* link, const PSSyncItem_s& item);
int32_t UpdateRow(const MessengerDBLink* link, const PSSyncItem_s& item);

}  // namespace ns_orva_syncer
