/*
 * Carries private-storage items between memory and the messenger database. Going out, an item is
 * flattened into a row with its two maps turned to JSON text; coming in, the row's texts are
 * parsed back into maps. Each database operation first takes the database from the service's link
 * and answers 0 without one. The three single-row writes share one helper and differ just in the
 * database method they hand it.
 */
#include "kestrinptappmodule/sync/PSRows.h"

#include <json/json.h>

#include <memory>

#include "kestrinptappmodule/sync/PSKinds.h"
#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_syncer {

namespace {

Jvt::CStringW PSRowMapText(const PSAttrMap& map) {
  std::string text;
  MapToJsonText(map, &text);
  return Jvt::UTF8ToWide(text);
}

std::string PSRowNarrow(const Jvt::CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).view()); }

orva_data::IOrvaMessengerDB* PSRowsDb(const MessengerDBLink* link) { return link ? link->db : nullptr; }

}  // namespace

bool PSItemToRow(const PSSyncItem_s& item, orva_data::PSSyncRow_s* row) {
  if (row == nullptr) return true;
  row->id = item.id;
  row->storageNs = item.key.storageNs;
  row->element = item.key.element;
  row->elementNs = item.key.elementNs;
  row->attributes = PSRowMapText(item.attributes);
  row->containerAttributes = PSRowMapText(item.containerAttributes);
  return true;
}

// The map is built in a local and moved out at the end, so *map loses its former entries even when
// the text does not parse.
bool JsonTextToMap(const std::string& text, PSAttrMap* map) {
  PSAttrMap out;
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  const bool parsed = !text.empty() && reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  const bool object = parsed && root.isObject();
  if (object) {
    for (const std::string& name : root.getMemberNames()) {
      const Json::Value& v = root[name];
      if (v.isString()) {
        out[name] = v.asString();
      } else if (v.isNull()) {
        // A null member keeps its name with an empty value, so the map still differs from one
        // without that name.
        out[name] = std::string();
      } else if (v.isBool() || v.isNumeric()) {
        // Numbers and booleans become their text: 5 reads as "5" and true as "true".
        out[name] = v.asString();
      } else {
        // A nested value keeps its compact text rather than being lost.
        Json::StreamWriterBuilder w;
        // An empty indentation keeps the nested text on one line: for {"a":{"b":1}} the entry "a"
        // holds {"b":1}.
        w["indentation"] = "";
        out[name] = Json::writeString(w, v);
      }
    }
  }
  if (map) *map = std::move(out);
  return object;
}

bool PSRowToItem(const orva_data::PSSyncRow_s& row, PSSyncItem_s* item) {
  if (item == nullptr) return true;
  // Replaces the new GUID the item's constructor made, so the record keeps the id it was stored
  // under.
  item->id = row.id;
  item->key.element = row.element;
  item->key.elementNs = row.elementNs;
  item->key.storageNs = row.storageNs;
  // The result is ignored on purpose: an empty map is stored as "null", which is no object and so
  // answers false while still giving the right empty map.
  JsonTextToMap(PSRowNarrow(row.attributes), &item->attributes);
  JsonTextToMap(PSRowNarrow(row.containerAttributes), &item->containerAttributes);
  return true;
}

int32_t ReadRows(const MessengerDBLink* link, const PSSyncKey_s& kind, std::vector<PSSyncItem_s>* items) {
  orva_data::IOrvaMessengerDB* db = PSRowsDb(link);
  if (db == nullptr) return 0;
  // Rows are gathered in a local first, so nothing reaches *items until the query has succeeded.
  std::vector<orva_data::PSSyncRow_s> rows;
  // The storage namespace goes first here, though it is the key's last member; the three arguments
  // share one string type, so a swap is easy to miss.
  if (db->PS_QueryRows(kind.storageNs, kind.element, kind.elementNs, &rows) == 0) return 0;
  if (items == nullptr) return 1;
  for (const orva_data::PSSyncRow_s& row : rows) {
    PSSyncItem_s item;
    if (PSRowToItem(row, &item)) items->push_back(std::move(item));
  }
  return 1;
}

int32_t DeleteRows(const MessengerDBLink* link, const PSSyncKey_s& kind) {
  orva_data::IOrvaMessengerDB* db = PSRowsDb(link);
  return db ? db->PS_DeleteRows(kind.storageNs, kind.element, kind.elementNs) : 0;
}

int32_t SaveSyncState(const MessengerDBLink* link, const PSSyncKey_s& kind, int32_t state) {
  orva_data::IOrvaMessengerDB* db = PSRowsDb(link);
  if (db == nullptr) return 0;
  const auto names = PSStateNames(kind);
  return db->PS_SaveSyncState(names.first, names.second, state);
}

namespace {

// Converts the whole item, id and maps included, whichever write is asked for, then calls the
// given database method on the row.
int32_t PSRowWrite(const MessengerDBLink* link, const PSSyncItem_s& item,
                   int (orva_data::IOrvaMessengerDB::*write)(const orva_data::PSSyncRow_s&)) {
  orva_data::IOrvaMessengerDB* db = PSRowsDb(link);
  if (db == nullptr) return 0;
  orva_data::PSSyncRow_s row;
  PSItemToRow(item, &row);
  return (db->*write)(row);
}

}  // namespace

int32_t InsertRow(const MessengerDBLink* link, const PSSyncItem_s& item) {
  return PSRowWrite(link, item, &orva_data::IOrvaMessengerDB::PS_InsertRow);
}

int32_t DeleteRow(const MessengerDBLink* link, const PSSyncItem_s& item) {
  return PSRowWrite(link, item, &orva_data::IOrvaMessengerDB::PS_DeleteRow);
}

int32_t UpdateRow(const MessengerDBLink* link, const PSSyncItem_s& item) {
  return PSRowWrite(link, item, &orva_data::IOrvaMessengerDB::PS_UpdateRow);
}

}  // namespace ns_orva_syncer
