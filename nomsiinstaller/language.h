// The installer's texts in the chosen UI language: the language library Pondra (one XML language
// resource of type "LANGXML" parsed into a map from string id to text, falling back to the
// executable's string table), the choice of the language at start-up and LoadResString.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "nomsiinstaller/PureClean/impersonation.h"
#include "platform/winsys/winsys.h"

namespace installer {

// An entry of a language resource's menu: its id, its text and its sub-entries.
struct CMenuEntry {
  uint32_t id = 0;
  std::wstring text;
  std::list<std::unique_ptr<CMenuEntry>> children;
};

// The one library object of the process (g_pLanguageResources), made by PondraStartup.
class CLanguageResources {
 public:
  // Replaces the loaded texts by those of the LANGXML resource `resource_id` of the module.
  void Load(uint32_t resource_id);
  // The library's lookup: the map's text, else the module's string table, else "".
  std::wstring Lookup(uint32_t id) const;

  void* m_hModule = nullptr;
  std::map<uint32_t, std::wstring> m_strings;
  std::list<std::unique_ptr<CMenuEntry>> m_menus;

 private:
  void ParseStrings(const char* xml);
  void ParseMenus(const char* xml);
};

extern CLanguageResources* g_pLanguageResources;

// Resource ids of the language resources and the selection of one for a LANGID.
inline constexpr uint32_t kLangResEnglish = 1001;
inline constexpr uint32_t kLangResChineseSimplified = 1002;
inline constexpr uint32_t kLangResChineseTraditional = 1003;
uint32_t LanguageResourceId(uint16_t langid);

// Starts (or restarts) the library for a LANGXML resource of the module; false only when the
// library cannot be made.
bool PondraStartup(void* module, uint32_t resource_id);
bool StartupForLanguage(void* module, uint16_t langid);
// Ends the library; harmless when it was not started.
bool PondraCleanup();
// The text of a string id in the chosen language (the string table's without the library).
std::wstring LoadResString(int id);
// Rewrites the texts of the menu resource `menu_id` of the library's module from the language
// resource's menu entry of the same id; the loaded menu (the caller destroys it), or null.
plat::winsys::hmenu TranslateMenu(uint32_t menu_id);

// The UI language of the user logged on at the console, 0 when it cannot be read.
uint16_t GetLogonUserUILanguage();

// Reads the impersonated user's UI language.
class GetLogonUserLangJob : public qImpersonation::IJob {
 public:
  bool ShouldRun(bool impersonated) override { return impersonated; }
  void Run() override;
  void AfterRun() override {}
  uint16_t m_langId = 0;
};

// The UI's start-up, made first and destroyed last by the entry point: COM, GDI+, the UI kit's
// DPI support and the process's privileges (GDRP_UI/ui_initializer.cc), and the choice of the
// language, kept process-wide.
class CDUIInitializer {
 public:
  CDUIInitializer();
  ~CDUIInitializer();
  CDUIInitializer(const CDUIInitializer&) = delete;
  CDUIInitializer& operator=(const CDUIInitializer&) = delete;
  // `language` is the "--lang=" value, 0 when absent: chooses the UI language, starts the
  // library with it and records it.
  void LoadLanguage(uint16_t language);
  // The chosen UI language of the process (0 until chosen, or when none was found).
  static uint16_t GetLanguage();

 private:
  // GDI+ start-up input: version 1, no debug callback, background thread suppressed, external
  // codecs allowed.
  uint32_t m_gdiplusVersion = 1;
  void* m_gdiplusDebugCallback = nullptr;
  bool m_gdiplusSuppressBackgroundThread = true;
  bool m_gdiplusSuppressExternalCodecs = false;
  uintptr_t m_gdiplusToken = 0;
  uintptr_t m_gdiplusHookToken = 0;
  void (*m_gdiplusUnhook)(uintptr_t) = nullptr;
  bool m_bComInitialized = false;
};

}  // namespace installer
