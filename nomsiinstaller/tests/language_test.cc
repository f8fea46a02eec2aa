// The language library and the choice of the UI language: which resource a language loads, how a
// resource's entries are read, the string table's fallback, and menus rewritten by position.
#include "nomsiinstaller/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"

namespace language_test_cases {

namespace {

namespace ws = plat::winsys;
using installer::CDUIInitializer;
using installer::LoadResString;

std::wstring W(const std::string& s) { return plat::text::utf8_to_wide(s); }
bool AllLive(uint32_t, uint64_t) { return true; }

// A RT_STRING block holding one text at its place.
std::vector<uint8_t> StringBlock(uint32_t id, const std::u16string& text) {
  std::vector<uint8_t> out;
  // A block has 16 slots, each a 16-bit length in UTF-16 units, low byte first, then the text
  // without a terminator. Id 8020 goes into slot 8020 % 16 = 4, and the other fifteen slots are a
  // bare zero length.
  for (uint32_t i = 0; i < 16; ++i) {
    std::u16string t = i == id % 16 ? text : u"";
    out.push_back(static_cast<uint8_t>(t.size()));
    out.push_back(static_cast<uint8_t>(t.size() >> 8));
    for (char16_t c : t) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return out;
}

// The standard menu template: flags, the id unless a popup, the text.
void MenuItem(std::vector<uint8_t>* out, uint16_t flags, uint16_t id, const std::u16string& text) {
  out->push_back(static_cast<uint8_t>(flags));
  out->push_back(static_cast<uint8_t>(flags >> 8));
  // A popup has no id field. Writing one would make a reader take it for the first character of
  // the text.
  if (!(flags & ws::MF_POPUP)) {
    out->push_back(static_cast<uint8_t>(id));
    out->push_back(static_cast<uint8_t>(id >> 8));
  }
  // The terminator is appended here because menu texts carry no length, unlike the string block's.
  for (char16_t c : text + u'\0') {
    out->push_back(static_cast<uint8_t>(c));
    out->push_back(static_cast<uint8_t>(c >> 8));
  }
}

// Builds a machine whose console user has UI language 1028 and registers the installer's
// resources. A test then either starts the library on those or calls StartWith to swap in a small
// module of its own.
class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("language" + std::to_string(++n));
    tqn::sandbox::machine_builder b;
    // A copy of the builder's own entry, so only the language differs from the default user.
    tqn::sandbox::user_entry alice = *b.find("alice");
    alice.ui_language = 1028;
    b.user(alice);
    ASSERT_TRUE(b.build(root_));
    ASSERT_TRUE(ws::set_root(root_));
    ws::set_liveness_for_testing(&AllLive);
    sid_.set(tqn::sandbox::kAdminSid);
    elevated_.set("1");
    session_.set("1");
    ASSERT_TRUE(installer::OpenInstallerLog(false));
    installer::RegisterResources(nullptr);
  }
  void TearDown() override {
    // The library is reached through the global g_pLanguageResources. Left running, it would still
    // be there for a later test, and WithoutTheLibraryTextsComeFromTheStringTable expects null.
    installer::PondraCleanup();
    installer::CloseInstallerLog();
    ws::set_liveness_for_testing(nullptr);
  }
  // Gives the console user a running process in session 1. Without such a process
  // GetLogonUserUILanguage answers 0. The pid is invented and counts as live only through AllLive.
  void AliceRuns() {
    ws::process_record r;
    r.pid = 3100001;
    r.start_time = 7;
    r.sid = W(tqn::sandbox::kAliceSid);
    r.session = 1;
    r.image = L"C:\\Windows\\explorer.exe";
    ASSERT_TRUE(ws::write_process_record(r));
  }
  // Starts the library on a module of the test's own with one LANGXML resource 1001.
  void StartWith(const std::string& xml) {
    // The table stores raw pointers into xml_, block_ and menus_, so these are members that
    // outlive the call and must not change while the module is in use.
    xml_ = xml;
    // Drops the entries of an earlier StartWith in the same test, whose pointers may no longer
    // hold.
    table_.clear();
    table_.push_back({L"LANGXML", 1001, reinterpret_cast<const uint8_t*>(xml_.data()), uint32_t(xml_.size())});
    block_ = StringBlock(8020, u"Table 8020");
    // String blocks are numbered from 1 with 16 ids each: 8020 / 16 + 1 = 502.
    table_.push_back({ws::RT_STRING, 8020 / 16 + 1, block_.data(), uint32_t(block_.size())});
    // Menus have to be in menus_ before StartWith is called; later additions are not registered.
    for (const auto& [id, bytes] : menus_) {
      table_.push_back({ws::RT_MENU, id, bytes.data(), uint32_t(bytes.size())});
    }
    ws::register_resources(&module_, table_.data(), table_.size());
    ASSERT_TRUE(installer::PondraStartup(&module_, 1001));
  }
  std::string Log() { return tqn::test::read_file(installer::InstallerLogPath()); }
  bool Logged(const std::string& s) { return Log().find(s) != std::string::npos; }

  std::string root_;
  tqn::test::env_pin root_pin_{ws::kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{ws::kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_{ws::kSidEnv, nullptr};
  tqn::test::env_pin elevated_{ws::kElevatedEnv, nullptr};
  tqn::test::env_pin session_{ws::kSessionEnv, nullptr};
  // Only its address matters: it serves as a module handle distinct from the program's own.
  char module_ = 0;
  std::string xml_;
  std::vector<uint8_t> block_;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> menus_;
  std::vector<ws::resource_t> table_;
};

TEST_F(Language, GivenLanguageWinsOverTheConsoleUser) {
  AliceRuns();
  CDUIInitializer ui;
  ui.LoadLanguage(2052);
  EXPECT_EQ(CDUIInitializer::GetLanguage(), 2052);
  EXPECT_EQ(LoadResString(101), L"Wenlor视频会议室 安装程序");
  EXPECT_TRUE(Logged("PondraStartup uiLangResID:1002"));
  EXPECT_TRUE(Logged("Load Language! langid:2052"));
  // An explicit language skips the user lookup altogether, even though alice has a process here.
  EXPECT_FALSE(Logged("GetLogonUserUILanguage"));
}

TEST_F(Language, ConsoleUserOnTaiwaneseChineseGetsTheTraditionalResource) {
  AliceRuns();
  CDUIInitializer ui;
  // Zero asks for the console user's language.
  ui.LoadLanguage(0);
  // The user's 1028 is turned into 3076, and both select resource 1003.
  EXPECT_EQ(CDUIInitializer::GetLanguage(), 3076);
  EXPECT_EQ(LoadResString(109), L"完成");
  EXPECT_EQ(LoadResString(101), L"Wenlora視頻會議室 安裝程式");
  EXPECT_TRUE(Logged("GetLogonUserUILanguage langid:1033 logon user langid:1028"));
  EXPECT_TRUE(Logged("PondraStartup uiLangResID:1003"));
  EXPECT_TRUE(Logged("Load Language! langid:3076"));
}

TEST_F(Language, ConsoleUserWithoutProcessGivesNoLanguageAndEnglish) {
  // AliceRuns was not called, so there is no process to take the user's language from.
  EXPECT_EQ(installer::GetLogonUserUILanguage(), 0);
  CDUIInitializer ui;
  ui.LoadLanguage(0);
  EXPECT_EQ(CDUIInitializer::GetLanguage(), 0);
  EXPECT_TRUE(Logged("PondraStartup uiLangResID:1001"));
  // This title is resource 1001's. The string table has "Orva Rooms Installer" for the same id, so
  // the text shows which source answered.
  EXPECT_EQ(LoadResString(101), L"Larkel Installer");
}

TEST_F(Language, MissingResourceFallsBackToTheStringTableButKeepsTheLanguage) {
  CDUIInitializer ui;
  ui.LoadLanguage(1036);
  EXPECT_EQ(CDUIInitializer::GetLanguage(), 1036);
  EXPECT_TRUE(Logged("PondraStartup uiLangResID:1004"));
  // The library does start without its resource, only with no strings, and so each lookup goes on
  // to the string table.
  ASSERT_NE(installer::g_pLanguageResources, nullptr);
  EXPECT_TRUE(installer::g_pLanguageResources->m_strings.empty());
  EXPECT_EQ(LoadResString(101), L"Orva Rooms Installer");
  EXPECT_EQ(LoadResString(8004), L"Continue");
  EXPECT_EQ(LoadResString(99), L"");  // in neither
}

TEST_F(Language, SelectionTable) {
  // 1028 and 3076 share one resource. Languages without an entry of their own, such as 2057, and
  // the value 0 end at 1001.
  struct Case {
    uint16_t langid;
    uint32_t resource;
  } cases[] = {{2052, 1002}, {3076, 1003}, {1028, 1003}, {1036, 1004}, {3082, 1005}, {1031, 1006},
               {1046, 1007}, {1041, 1008}, {1049, 1009}, {1033, 1001}, {0, 1001},    {2057, 1001}};
  for (const Case& c : cases) EXPECT_EQ(installer::LanguageResourceId(c.langid), c.resource) << c.langid;
}

TEST_F(Language, ServiceTitlesAlwaysComeFromTheStringTable) {
  for (uint32_t resource : {1001u, 1002u, 1003u}) {
    ASSERT_TRUE(installer::PondraStartup(ws::module_handle(), resource));
    EXPECT_EQ(LoadResString(112), L"ORVA_ADD_FW_EXCEPTION__") << resource;
    EXPECT_EQ(LoadResString(122), L"ORVA_ADD_ORVA_SERVICE__") << resource;
    // Id 112 has no entry in any of the three language resources, which is what sends the lookup
    // to the table.
    EXPECT_EQ(installer::g_pLanguageResources->m_strings.count(112), 0u);
  }
}

TEST_F(Language, ProductDescriptionKeepsItsParagraphs) {
  ASSERT_TRUE(installer::PondraStartup(ws::module_handle(), 1001));
  std::wstring d = LoadResString(8007);
  size_t gap = d.find(L"\r\n\r\n");
  ASSERT_NE(gap, std::wstring::npos);
  // The search starts 4 characters further on, past the two line breaks just found, so it can only
  // hit a second gap.
  EXPECT_EQ(d.find(L"\r\n\r\n", gap + 4), std::wstring::npos);  // two paragraphs
  EXPECT_EQ(d.find(L"By installing"), std::wstring::npos);
  // With the library gone the same id is answered by the string table, whose text has the extra
  // closing paragraph.
  installer::PondraCleanup();
  std::wstring table = LoadResString(8007);
  EXPECT_NE(table.find(L"\r\n\r\nBy installing Orva Rooms, I agree to the Terms of Service and Privacy Policy."),
            std::wstring::npos);
}

TEST_F(Language, WithoutTheLibraryTextsComeFromTheStringTable) {
  // Holds only because the TearDown of each earlier test has cleaned the library up.
  EXPECT_EQ(installer::g_pLanguageResources, nullptr);
  EXPECT_EQ(LoadResString(101), L"Orva Rooms Installer");
  EXPECT_EQ(LoadResString(8005), L"{f 2}{a}Terms of Service{/a}{/f}");
  EXPECT_EQ(LoadResString(7), L"");
  EXPECT_TRUE(installer::PondraCleanup());  // harmless twice
  // A library without a module answers nothing.
  ASSERT_TRUE(installer::PondraStartup(nullptr, 0));
  EXPECT_EQ(LoadResString(101), L"");
}

TEST_F(Language, EntriesAreReadByTheirNames) {
  // The root element's name is free, and "restext" and "STRINGS" are found despite their case.
  // Both Strings sections are read, since ID104 in the second one is found below.
  StartWith(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<lang>\n"
      " <other><Strings><ID5 text=\"not read\"/></Strings></other>\n"
      " <restext>\n"
      "  <STRINGS>\n"
      "   <!-- a comment among the entries -->\n"
      "   <ID8020/>\n"
      "   <id7 text=\"lower case\"/>\n"
      "   <ID101 text=\"first\"/>\n"
      "   <ID101 text=\"last\">body is ignored</ID101>\n"
      "   <ID102 text=\"one&#13;&#10;two  three\"/>\n"
      "  </STRINGS>\n"
      "  <Strings><ID104 text=\"\xE5\x8F\x96\xE6\xB6\x88\"/></Strings>\n"
      " </restext>\n"
      "</lang>\n");
  const auto& m = installer::g_pLanguageResources->m_strings;
  EXPECT_EQ(LoadResString(8020), L"");  // present without text: the table is not asked
  EXPECT_EQ(m.count(8020), 1u);
  // The number is taken only after a capital "ID", so "id7" is stored under 0 and not under 7.
  EXPECT_EQ(m.at(0), L"lower case");
  EXPECT_EQ(m.count(7), 0u);
  // A repeated id overwrites the earlier entry, and text in an element's body is not used.
  EXPECT_EQ(LoadResString(101), L"last");
  // The character references become a real line break and the double space survives.
  EXPECT_EQ(LoadResString(102), L"one\r\ntwo  three");
  EXPECT_EQ(LoadResString(104), L"取消");
  // ID5 stands under <other>, outside the restext element, so it is not collected.
  EXPECT_EQ(m.count(5), 0u);
  // The keys are 0, 101, 102, 104 and 8020. The two ID101 entries count once, and the log line
  // below reports the same 5.
  EXPECT_EQ(m.size(), 5u);
  std::string debug = tqn::test::read_file(root_ + "/debug-output.txt");
  EXPECT_NE(debug.find("Parse Text. Load file success! String counts:5."), std::string::npos);
  EXPECT_NE(debug.find("Parse Menu. Load file success! menu counts:0."), std::string::npos);
}

TEST_F(Language, ByteOrderMarkAndBrokenDocuments) {
  // The three leading bytes are the UTF-8 byte order mark, which must not stop the parser.
  StartWith("\xEF\xBB\xBF<language><ResText><Strings><ID101 text=\"with mark\"/></Strings></ResText></language>");
  EXPECT_EQ(LoadResString(101), L"with mark");
  // Not well-formed: nothing is loaded and the string table answers.
  StartWith("<language><ResText><Strings><ID101 text=\"open\"></Strings></language>");
  EXPECT_TRUE(installer::g_pLanguageResources->m_strings.empty());
  EXPECT_EQ(LoadResString(8020), L"Table 8020");
  EXPECT_EQ(LoadResString(101), L"");  // the test module's table has no 101
  // A resource of zero length is treated like a broken document: no strings and no failed start.
  StartWith("");
  EXPECT_TRUE(installer::g_pLanguageResources->m_strings.empty());
}

TEST_F(Language, TranslateMenuRewritesByPosition) {
  // The template's header: two 16-bit words, both zero, so the items follow at once.
  std::vector<uint8_t> menu = {0, 0, 0, 0};
  MenuItem(&menu, ws::MF_POPUP, 0, u"File");
  MenuItem(&menu, 0, 201, u"Open");
  // MF_END marks the last item of a level. This one closes the File popup, and the one on Help
  // closes the top level.
  MenuItem(&menu, ws::MF_END, 202, u"Exit");
  MenuItem(&menu, 0, 300, u"About");
  MenuItem(&menu, ws::MF_END, 301, u"Help");
  menus_.push_back({400, menu});
  // The same bytes under a second id: the entries for 400 match the menu's shape, those for 401 do
  // not.
  menus_.push_back({401, menu});
  // ID-1 stands for a popup, which has no id of its own. The literal is split after \x96 because
  // the "f" that follows is a hex digit and would be read into the escape.
  StartWith(
      "<language><ResText><Strings/><Menu>"
      "<ID400 text=\"\"><ID-1 text=\"Datei\"><ID201 text=\"\xC3\x96" "ffnen\"/><ID202/></ID-1>"
      "<ID300 text=\"Info\"/><ID999 text=\"not this id\"/></ID400>"
      "<ID401><ID-1 text=\"Datei\"/></ID401>"
      "</Menu></ResText></language>");
  EXPECT_EQ(installer::g_pLanguageResources->m_menus.size(), 2u);

  ws::hmenu m = installer::TranslateMenu(400);
  ASSERT_NE(m, nullptr);
  // Reads a text by position. If the call fills nothing in, the result is an empty string.
  auto text = [](ws::hmenu h, int i) {
    std::wstring t;
    ws::get_menu_string(h, i, &t);
    return t;
  };
  EXPECT_EQ(text(m, 0), L"Datei");
  ws::hmenu sub = ws::get_sub_menu(m, 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(text(sub, 0), L"Öffnen");
  // Only the text is replaced; the command id stays, so a choice from the menu still arrives as
  // 201.
  EXPECT_EQ(ws::get_menu_item_id(sub, 0), 201u);
  EXPECT_EQ(text(sub, 1), L"Exit");  // empty text: kept
  EXPECT_EQ(text(m, 1), L"Info");
  EXPECT_EQ(ws::get_menu_item_id(m, 1), 300u);
  EXPECT_EQ(text(m, 2), L"Help");  // id differs: kept
  // The menu belongs to the caller, who has to destroy it.
  ws::destroy_menu(m);

  // One child for three items: nothing is rewritten.
  m = installer::TranslateMenu(401);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(text(m, 0), L"File");
  ws::destroy_menu(m);
  // No menu resource has this id, so there is nothing to load and the result is null.
  EXPECT_EQ(installer::TranslateMenu(402), nullptr);
}

}  // namespace
}  // namespace language_test_cases
