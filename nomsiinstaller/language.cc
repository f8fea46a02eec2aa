#include "nomsiinstaller/language.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <vector>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/text/text.h"

namespace installer {

namespace ws = plat::winsys;

CLanguageResources* g_pLanguageResources = nullptr;
extern void* g_hInstance;  // kestrin_installer.cc

namespace {

std::atomic<uint16_t> g_uiLanguage{0};

// An entry's id: its name without every "ID", read as the wide-character conversion in base 10
// reads it on a 32-bit long (leading space, a sign, digits; 0 without a digit; saturated).
uint32_t EntryId(const char* name) {
  std::wstring w = plat::text::utf8_to_wide(name ? name : "");
  for (size_t at; (at = w.find(L"ID")) != std::wstring::npos;) w.erase(at, 2);
  long long v = std::wcstoll(w.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

std::wstring EntryText(const tinyxml2::XMLElement* e) {
  const char* text = e->Attribute("text");
  return text ? plat::text::utf8_to_wide(text) : std::wstring();
}

bool NameIs(const tinyxml2::XMLElement* e, const char* name) { return strcasecmp(e->Value(), name) == 0; }

bool ParseDocument(tinyxml2::XMLDocument* doc, const char* xml) {
  return doc->Parse(xml) == tinyxml2::XML_SUCCESS && doc->RootElement();
}

std::unique_ptr<CMenuEntry> ReadMenuEntry(const tinyxml2::XMLElement* e, int depth) {
  auto entry = std::make_unique<CMenuEntry>();
  entry->id = EntryId(e->Value());
  entry->text = EntryText(e);
  ws::output_debug_string(L"Menu Item: ID:" + std::to_wstring(static_cast<int32_t>(entry->id)) + L", Value:" +
                          entry->text + L"\n");
  // Deeper than any menu can be shown; the bound keeps hostile nesting from exhausting the stack.
  if (depth < 64) {
    for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
      entry->children.push_back(ReadMenuEntry(c, depth + 1));
    }
  }
  return entry;
}

// Applies an entry's texts to a menu level; false when the counts differ.
bool TranslateLevel(ws::hmenu menu, const CMenuEntry& entry) {
  int count = ws::get_menu_item_count(menu);
  if (count < 0 || static_cast<size_t>(count) != entry.children.size()) return false;
  auto child = entry.children.begin();
  for (int i = 0; i < count; ++i, ++child) {
    const CMenuEntry& c = **child;
    ws::hmenu sub = ws::get_sub_menu(menu, i);
    if (c.id == ws::get_menu_item_id(menu, i) && !c.text.empty()) {
      if (sub) {
        ws::modify_menu(menu, i, ws::MF_BYPOSITION | ws::MF_POPUP, reinterpret_cast<uintptr_t>(sub), c.text.c_str());
      } else {
        ws::modify_menu(menu, i, ws::MF_BYPOSITION | ws::MF_STRING, c.id, c.text.c_str());
      }
    }
    if (sub) TranslateLevel(sub, c);
  }
  return true;
}

}  // namespace

uint32_t LanguageResourceId(uint16_t langid) {
  switch (langid) {
    case 2052: return 1002;
    case 3076:
    case 1028: return 1003;
    case 1036: return 1004;
    case 3082: return 1005;
    case 1031: return 1006;
    case 1046: return 1007;
    case 1041: return 1008;
    case 1049: return 1009;
    default: return 1001;
  }
}

void CLanguageResources::Load(uint32_t resource_id) {
  m_strings.clear();
  m_menus.clear();
  if (resource_id == 0 || resource_id > 0xFFFF) return;
  ws::hrsrc r = ws::find_resource(m_hModule, static_cast<uint16_t>(resource_id), L"LANGXML");
  if (!r) return;
  const void* loaded = ws::load_resource(m_hModule, r);
  const auto* data = static_cast<const char*>(ws::lock_resource(loaded));
  uint32_t size = ws::sizeof_resource(m_hModule, r);
  if (!data || size == 0) return;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  std::vector<char> buffer(data, data + size);
  buffer.push_back('\0');
  ParseStrings(buffer.data());
  ParseMenus(buffer.data());
}

void CLanguageResources::ParseStrings(const char* xml) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (ParseDocument(&doc, xml)) {
    for (const tinyxml2::XMLElement* rt = doc.RootElement()->FirstChildElement(); rt; rt = rt->NextSiblingElement()) {
      if (!NameIs(rt, "ResText")) continue;
      for (const tinyxml2::XMLElement* s = rt->FirstChildElement(); s; s = s->NextSiblingElement()) {
        if (!NameIs(s, "Strings")) continue;
        for (const tinyxml2::XMLElement* e = s->FirstChildElement(); e; e = e->NextSiblingElement()) {
          m_strings[EntryId(e->Value())] = EntryText(e);
        }
      }
    }
  }
  ws::output_debug_string(L"Parse Text. Load file success! String counts:" + std::to_wstring(m_strings.size()) +
                          L".\n");
}

void CLanguageResources::ParseMenus(const char* xml) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (ParseDocument(&doc, xml)) {
    for (const tinyxml2::XMLElement* rt = doc.RootElement()->FirstChildElement(); rt; rt = rt->NextSiblingElement()) {
      if (!NameIs(rt, "ResText")) continue;
      for (const tinyxml2::XMLElement* m = rt->FirstChildElement(); m; m = m->NextSiblingElement()) {
        if (!NameIs(m, "Menu")) continue;
        for (const tinyxml2::XMLElement* e = m->FirstChildElement(); e; e = e->NextSiblingElement()) {
          m_menus.push_back(ReadMenuEntry(e, 0));
        }
      }
    }
  }
  ws::output_debug_string(L"Parse Menu. Load file success! menu counts:" + std::to_wstring(m_menus.size()) + L".\n");
}

std::wstring CLanguageResources::Lookup(uint32_t id) const {
  if (!m_hModule) return std::wstring();
  auto it = m_strings.find(id);
  if (it != m_strings.end()) return it->second;
  std::wstring text;
  ws::load_string(m_hModule, id, &text);
  return text;
}

bool PondraStartup(void* module, uint32_t resource_id) {
  if (!g_pLanguageResources) {
    g_pLanguageResources = new (std::nothrow) CLanguageResources;
    if (!g_pLanguageResources) return false;
  }
  g_pLanguageResources->m_hModule = module;
  g_pLanguageResources->Load(resource_id);
  INSTALLER_LOG(INFO) << "PondraStartup uiLangResID:" << resource_id;
  return true;
}

bool StartupForLanguage(void* module, uint16_t langid) { return PondraStartup(module, LanguageResourceId(langid)); }

bool PondraCleanup() {
  delete g_pLanguageResources;
  g_pLanguageResources = nullptr;
  return true;
}

std::wstring LoadResString(int id) {
  if (g_pLanguageResources) return g_pLanguageResources->Lookup(static_cast<uint32_t>(id));
  std::wstring text;
  ws::load_string(ws::module_handle(), static_cast<uint32_t>(id), &text);
  return text;
}

ws::hmenu TranslateMenu(uint32_t menu_id) {
  if (!g_pLanguageResources || menu_id > 0xFFFF) return nullptr;
  ws::hmenu menu = ws::load_menu(g_pLanguageResources->m_hModule, static_cast<uint16_t>(menu_id));
  if (!menu) return nullptr;
  for (const auto& top : g_pLanguageResources->m_menus) {
    if (top->id == menu_id) {
      TranslateLevel(menu, *top);
      break;
    }
  }
  return menu;
}

void GetLogonUserLangJob::Run() { m_langId = ws::user_default_ui_language(); }

uint16_t GetLogonUserUILanguage() {
  OSLogonUser user;
  GetOSLogonUser(&user);
  GetLogonUserLangJob job;
  qImpersonation::DestroyWorker(qImpersonation::CreateWorker(user.sid, &job));
  INSTALLER_LOG(INFO) << "GetLogonUserUILanguage langid:" << ws::user_default_ui_language()
                      << " logon user langid:" << job.m_langId;
  return job.m_langId;
}

void CDUIInitializer::LoadLanguage(uint16_t language) {
  uint16_t langid = language ? language : GetLogonUserUILanguage();
  if (langid == 1028) langid = 3076;
  StartupForLanguage(g_hInstance ? g_hInstance : ws::module_handle(), langid);
  g_uiLanguage.store(langid);
  INSTALLER_LOG(INFO) << "Load Language! langid:" << langid;
}

uint16_t CDUIInitializer::GetLanguage() { return g_uiLanguage.load(); }

}  // namespace installer
