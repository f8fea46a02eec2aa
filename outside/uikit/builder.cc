#include "outside/uikit/builder.h"

#include <tinyxml2.h>

#include <cwctype>
#include <map>
#include <mutex>
#include <set>

#include "outside/uikit/ext/button_controls.h"
#include "outside/uikit/ext/tab_bar.h"
#include "outside/uikit/ext/tile_layout.h"
#include "outside/uikit/paint_manager.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace DuiLib {

namespace {

std::mutex g_factories_mu;
std::map<std::wstring, CDialogBuilder::ControlFactory>& Factories() {
  static auto* m = new std::map<std::wstring, CDialogBuilder::ControlFactory>();
  return *m;
}

// The class table's names whose classes the installer adds: they create nothing until their
// factory is registered.
const std::set<std::wstring>& InstallerNames() {
  static const auto* s = new std::set<std::wstring>{
      L"Icon",           L"WinObject",        L"GifImage",          L"RoundButton",       L"BubbleButton",
      L"BubbleOption",   L"ButtonLayout",     L"VerticalTabBar",    L"EditStyleLayout",   L"TabBarSimpleItem",
      L"TabBarBubbleItem", L"HorizontalTabBar", L"MeetingNumberEdit", L"HorizontalTabExBar"};
  return *s;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring Wide(const char* s) { return plat::text::utf8_to_wide(s ? s : ""); }

int IntAttr(const tinyxml2::XMLElement* e, const char* name, int fallback) {
  int v = fallback;
  return e->QueryIntAttribute(name, &v) == tinyxml2::XML_SUCCESS ? v : fallback;
}

bool BoolAttr(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v && (std::string(v) == "true" || std::string(v) == "1");
}

void ParseWindow(const tinyxml2::XMLElement* w, CPaintManagerUI* pm) {
  for (const tinyxml2::XMLAttribute* a = w->FirstAttribute(); a; a = a->Next()) {
    const std::string n = a->Name();
    const RECT r = ParseRect(Wide(a->Value()));
    if (n == "size") pm->SetInitSize(r.left, r.top);
    else if (n == "caption") pm->SetCaptionRect(r);
    else if (n == "mininfo") pm->SetMinInfo(r.left, r.top);
    else if (n == "maxinfo") pm->SetMaxInfo(r.left, r.top);
    else if (n == "sizebox") pm->SetSizeBox(r);
    else if (n == "roundcorner") pm->SetRoundCorner(r.left, r.top);
  }
}

CControlUI* ParseControls(const tinyxml2::XMLElement* first, CControlUI* parent, IDialogBuilderCallback* cb,
                          CPaintManagerUI* pm) {
  CControlUI* made_first = nullptr;
  for (const tinyxml2::XMLElement* e = first; e; e = e->NextSiblingElement()) {
    const std::wstring cls = Wide(e->Value());
    if (cls == L"Font" || cls == L"Default" || cls == L"Image" || cls == L"Include") continue;
    CControlUI* c = CDialogBuilder::CreateControlByName(cls);
    if (!c && cb) c = cb->CreateControl(cls.c_str());
    if (!c) continue;  // an element nobody knows is skipped with its children
    c->SetManager(pm, parent, false);
    if (pm) {
      const std::wstring defaults = pm->GetDefaultAttributeList(cls);
      if (!defaults.empty()) c->ApplyAttributeList(defaults);
    }
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) c->SetAttribute(Wide(a->Name()), Wide(a->Value()));
    if (auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"))) {
      ParseControls(e->FirstChildElement(), container, cb, pm);
    }
    if (parent) {
      auto* pc = static_cast<CContainerUI*>(parent->GetInterface(L"Container"));
      if (pc) pc->Add(c);
    }
    if (!made_first) made_first = c;
    if (!parent) break;  // one root
  }
  return made_first;
}

}  // namespace

CControlUI* CDialogBuilder::CreateControlByName(const std::wstring& n) {
  if (n == L"Edit") return new CEditUI;
  if (n == L"List") return new CListUI;
  if (n == L"Text") return new CTextUI;
  if (n == L"HBox" || n == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (n == L"VBox" || n == L"VerticalLayout") return new CVerticalLayoutUI;
  if (n == L"Combo") return new CComboUI;
  if (n == L"Label") return new CLabelUI;
  if (n == L"Button") return new CButtonUI;
  if (n == L"Option") return new COptionUI;
  if (n == L"Slider") return new CSliderUI;
  if (n == L"TabBox" || n == L"TabLayout") return new CTabLayoutUI;
  if (n == L"Control") return new CControlUI;
  if (n == L"Progress") return new CProgressUI;
  if (n == L"RichEdit") return new CRichEditUI;
  if (n == L"CheckBox") return new CCheckBoxUI;
  if (n == L"GroupBox") return new CGroupBoxUI;
  if (n == L"Container") return new CContainerUI;
  if (n == L"ScrollBar") return new CScrollBarUI;
  if (n == L"ListHeader") return new CListHeaderUI;
  if (n == L"TileLayout") return new CTileLayoutUI;
  if (n == L"ChildLayout") return new CChildLayoutUI;
  if (n == L"ListHeaderItem") return new CListHeaderItemUI;
  if (n == L"ListTextElement") return new CListTextElementUI;
  if (n == L"ListLabelElement") return new CListLabelElementUI;
  if (n == L"ListContainerElement") return new CListContainerElementUI;
  std::lock_guard<std::mutex> lock(g_factories_mu);
  const std::wstring key = EqualsNoCase(n, L"RoundButton") ? std::wstring(L"RoundButton") : n;
  if (!InstallerNames().count(key)) return nullptr;
  if (CControlUI* c = CreateButtonControl(key)) return c;
  if (CControlUI* c = CreateNavigationControl(key)) return c;
  auto it = Factories().find(key);
  return it == Factories().end() ? nullptr : it->second();
}

void CDialogBuilder::RegisterControlFactory(const std::wstring& name, ControlFactory factory) {
  std::lock_guard<std::mutex> lock(g_factories_mu);
  Factories()[name] = factory;
}

void CDialogBuilder::UnregisterControlFactory(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_factories_mu);
  Factories().erase(name);
}

CControlUI* CDialogBuilder::Create(uint16_t resource_id, const wchar_t* type, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
  namespace ws = plat::winsys;
  void* module = CPaintManagerUI::GetInstance();
  ws::hrsrc r = ws::find_resource(module, ws::res_name(resource_id), ws::res_name(type ? type : L"XML"));
  if (!r) {
    m_sError = "no skin resource " + std::to_string(resource_id);
    return nullptr;
  }
  const void* data = ws::lock_resource(ws::load_resource(module, r));
  const uint32_t size = ws::sizeof_resource(module, r);
  if (!data || size == 0) {
    m_sError = "empty skin resource " + std::to_string(resource_id);
    return nullptr;
  }
  return CreateFromString(std::string(static_cast<const char*>(data), size), callback, manager, parent);
}

CControlUI* CDialogBuilder::CreateFromString(const std::string& xml, IDialogBuilderCallback* callback,
                                             CPaintManagerUI* manager, CControlUI* parent) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    m_sError = std::string("skin XML: ") + doc.ErrorName() + " at row " + std::to_string(doc.ErrorLineNum());
    return nullptr;
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) {
    m_sError = "skin XML without a root";
    return nullptr;
  }
  if (std::string(root->Value()) != "Window") return ParseControls(root, parent, callback, manager);
  if (manager) {
    ParseWindow(root, manager);
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string n = e->Value();
      if (n == "Font") {
        const std::wstring face = Wide(e->Attribute("name"));
        const int size = IntAttr(e, "size", 12);
        const int id = IntAttr(e, "id", -1);
        if (BoolAttr(e, "default") || id < 0)
          manager->SetDefaultFont(face, size, BoolAttr(e, "bold"), BoolAttr(e, "underline"), BoolAttr(e, "italic"));
        if (id >= 0) manager->AddFont(id, face, size, BoolAttr(e, "bold"), BoolAttr(e, "underline"), BoolAttr(e, "italic"));
      } else if (n == "Default") {
        manager->AddDefaultAttributeList(Wide(e->Attribute("name")), Wide(e->Attribute("value")));
      }
    }
  }
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string n = e->Value();
    if (n == "Font" || n == "Default" || n == "Image") continue;
    return ParseControls(e, parent, callback, manager);
  }
  m_sError = "skin without controls";
  return nullptr;
}

}  // namespace DuiLib
