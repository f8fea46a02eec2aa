#include "nomsiinstaller/manifest.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

#include "nomsiinstaller/error_record.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {
namespace {

constexpr int kContext = 4;

void Report(int code, const wchar_t* message) { ErrorOccur(code, kContext, message, 0, L""); }

// An attribute's text; missing and empty alike give "".
std::string Attr(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? std::string(v) : std::string();
}

std::wstring Wide(const std::string& s) { return plat::text::utf8_to_wide(s); }

// C's atoi: leading blanks and a sign, digits up to the first other character, 0 without any.
int Atoi(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v')) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) v = 2147483648LL;  // kept in range; atoi's overflow is undefined
  }
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(v);
}

}  // namespace

void InstallJobSet::Clear() {
  fileJobs.clear();
  regJobs.clear();
  shortCutJobs.clear();
  processJobs.clear();
}

bool CInstallManifest::ParseFile(const char* path) {
  m_install.Clear();
  m_uninstall.Clear();
  if (!path) {
    Report(10002, L"File path is NULL");
    return false;
  }
  std::string mapped = plat::winsys::map_path(plat::text::utf8_to_wide(path));
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (mapped.empty() || doc.LoadFile(mapped.c_str()) != tinyxml2::XML_SUCCESS) {
    Report(10003, L"File cannot be parsed");
    return false;
  }
  return ParseDocument(doc);
}

bool CInstallManifest::ParseMemory(std::string_view text) {
  m_install.Clear();
  m_uninstall.Clear();
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    Report(10003, L"File cannot be parsed");
    return false;
  }
  return ParseDocument(doc);
}

bool CInstallManifest::ParseDocument(tinyxml2::XMLDocument& doc) {
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) {
    Report(10003, L"No root");
    return false;
  }
  if (const tinyxml2::XMLElement* install = root->FirstChildElement("install")) {
    if (!ParseJobSet(install, false, &m_install)) {
      Report(10003, L"Fail to parse install job");
      return false;
    }
  }
  if (const tinyxml2::XMLElement* uninstall = root->FirstChildElement("uninstall")) {
    if (!ParseJobSet(uninstall, true, &m_uninstall)) {
      Report(10003, L"Fail to parse Uninstall job");
      return false;
    }
  }
  return true;
}

bool CInstallManifest::ParseJobSet(const tinyxml2::XMLElement* element, bool uninstall, InstallJobSet* set) {
  if (!element) {
    Report(10002, uninstall ? L"No Uninstall Element" : L"No Install Element");
    return false;
  }
  bool ok = true;
  if (const tinyxml2::XMLElement* s = element->FirstChildElement("fileop")) {
    if (!ParseFileJobs(s, &set->fileJobs)) {
      Report(10003, uninstall ? L"Failed to parse file jobs for uninstall" : L"Failed to parse file jobs for install");
      ok = false;
    }
  }
  if (const tinyxml2::XMLElement* s = element->FirstChildElement("regop")) {
    if (!ParseRegJobs(s, &set->regJobs)) {
      Report(10003, uninstall ? L"Failed to parse registry jobs for uninstall"
                              : L"Failed to parse registry jobs for install");
      ok = false;
    }
  }
  if (const tinyxml2::XMLElement* s = element->FirstChildElement("shortcutop")) {
    if (!ParseShortCutJobs(s, &set->shortCutJobs)) {
      Report(10003, uninstall ? L"Failed to parse Shortcut jobs for uninstall"
                              : L"Failed to parse Shortcut jobs for install");
      ok = false;
    }
  }
  if (uninstall) {
    if (const tinyxml2::XMLElement* s = element->FirstChildElement("killprocess")) {
      if (!ParseProcessJobs(s, &set->processJobs)) {
        Report(10003, L"Failed to parse Term process jobs for uninstall");
        ok = false;
      }
    }
  }
  return ok;
}

bool CInstallManifest::ParseFileJobs(const tinyxml2::XMLElement* section, std::vector<FileJob>* jobs) {
  if (!section) {
    Report(10002, L"NULL file jobs");
    return false;
  }
  bool ok = true;
  for (const tinyxml2::XMLElement* e = section->FirstChildElement("file"); e; e = e->NextSiblingElement("file")) {
    FileJob job;
    if (ParseFileJob(e, &job)) {
      jobs->push_back(job);
    } else {
      Report(10003, L"Failed to parse file job");
      ok = false;
    }
  }
  return ok;
}

bool CInstallManifest::ParseRegJobs(const tinyxml2::XMLElement* section, std::vector<RegJob>* jobs) {
  if (!section) {
    Report(10002, L"NULL reg jobs");
    return false;
  }
  bool ok = true;
  for (const tinyxml2::XMLElement* e = section->FirstChildElement("reg"); e; e = e->NextSiblingElement("reg")) {
    RegJob job;
    if (ParseRegJob(e, &job)) {
      jobs->push_back(job);
    } else {
      Report(10003, L"Failed to parse reg job");
      ok = false;
    }
  }
  return ok;
}

bool CInstallManifest::ParseShortCutJobs(const tinyxml2::XMLElement* section, std::vector<ShortCutJob>* jobs) {
  if (!section) {
    Report(10002, L"NULL Short cut jobs");
    return false;
  }
  bool ok = true;
  for (const tinyxml2::XMLElement* e = section->FirstChildElement("shortcut"); e; e = e->NextSiblingElement("shortcut")) {
    ShortCutJob job;
    if (ParseShortCutJob(e, &job)) {
      jobs->push_back(job);
    } else {
      Report(10003, L"Failed to parse short cut job");
      ok = false;
    }
  }
  return ok;
}

bool CInstallManifest::ParseProcessJobs(const tinyxml2::XMLElement* section, std::vector<std::wstring>* jobs) {
  if (!section) {
    Report(10002, L"NULL Term process jobs");
    return false;
  }
  bool ok = true;
  for (const tinyxml2::XMLElement* e = section->FirstChildElement("process"); e; e = e->NextSiblingElement("process")) {
    std::wstring name;
    if (ParseProcessJob(e, &name)) {
      jobs->push_back(name);
    } else {
      Report(10003, L"Failed to parse term process job");
      ok = false;
    }
  }
  return ok;
}

bool CInstallManifest::ParseFileJob(const tinyxml2::XMLElement* e, FileJob* job) {
  if (!e || !job) {
    Report(10002, L"NULL file job");
    return false;
  }
  std::string op = Attr(e, "op");
  if (op.empty()) {
    Report(10003, L"File job has no op");
    return false;
  }
  job->name = Wide(Attr(e, "name"));
  job->src = Wide(Attr(e, "src"));
  job->dest = Wide(Attr(e, "dest"));
  job->destname = Wide(Attr(e, "destname"));
  job->optional = Atoi(Attr(e, "optional"));
  if (op == "add") {
    job->op = 1;
  } else if (op == "remove") {
    job->op = 2;
  } else if (op == "move") {
    job->op = 3;
  } else if (op == "addDir") {
    job->op = 4;
  } else if (op == "removeDir") {
    job->op = 5;
  } else {
    Report(10003, L"File job op is unknown");
    return false;
  }
  switch (job->op) {
    case 1:
      return !job->dest.empty() && !job->src.empty() && !job->name.empty();
    case 2:
      return !job->dest.empty() && !job->name.empty();
    case 3:
      return !job->dest.empty() && !job->destname.empty() && !job->src.empty() && !job->name.empty();
    default:
      return !job->dest.empty();
  }
}

bool CInstallManifest::ParseRegJob(const tinyxml2::XMLElement* e, RegJob* job) {
  if (!e || !job) {
    Report(10002, L"Reg job is NULL");
    return false;
  }
  std::string op = Attr(e, "op"), root = Attr(e, "root"), path = Attr(e, "path"), dir = Attr(e, "orvaDir");
  if (op.empty() || root.empty() || path.empty() || dir.empty()) {
    Report(10003, L"Reg job has no op, or root, or path or orva-dir");
    return false;
  }
  if (op == "adddir") {
    job->op = 1;
  } else if (op == "addkey") {
    job->op = 2;
  } else if (op == "removedir") {
    job->op = 3;
  } else if (op == "removekey") {
    job->op = 4;
  } else {
    Report(10003, L"Reg job's operation is unknown");
    return false;
  }
  if (root == "hkcr") {
    job->root = 0;
  } else if (root == "hklm") {
    job->root = 2;
  } else {
    Report(10003, L"Reg job's registry root is unknown");
    return false;
  }
  std::string type = Attr(e, "type");
  job->type = type == "stringlist" ? 2 : type == "dword" ? 3 : 1;
  job->key = Wide(Attr(e, "key"));
  job->value = Wide(Attr(e, "value"));
  job->path = Wide(path);
  job->orvaDir = Wide(dir);
  return true;
}

bool CInstallManifest::ParseShortCutJob(const tinyxml2::XMLElement* e, ShortCutJob* job) {
  if (!e || !job) {
    Report(10002, L"ShrotCut job is NULL");
    return false;
  }
  std::string op = Attr(e, "op"), target = Attr(e, "target"), link = Attr(e, "linkFile");
  if (op.empty() || (target.empty() && link.empty())) {
    Report(10003, L"ShortCut job has no op, or target, or link URL");
    return false;
  }
  if (op == "add") {
    job->op = 1;
  } else if (op == "remove") {
    job->op = 2;
  } else if (op == "addDir") {
    job->op = 3;
  } else if (op == "removeDir") {
    job->op = 4;
  } else {
    Report(10003, L"ShortCut job's operation is unknown");
    return false;
  }
  std::string show = Attr(e, "showMode");
  if (show == "1" || show == "3" || show == "7") job->showMode = show[0] - '0';
  job->needAppID = Attr(e, "needAppID") == "1" ? 1 : 0;
  job->iconIdx = Atoi(Attr(e, "iconIdx"));
  job->target = Wide(target);
  job->args = Wide(Attr(e, "args"));
  job->linkFile = Wide(link);
  job->description = Wide(Attr(e, "description"));
  job->currDir = Wide(Attr(e, "currDir"));
  job->iconFile = Wide(Attr(e, "iconFile"));
  return true;
}

bool CInstallManifest::ParseProcessJob(const tinyxml2::XMLElement* e, std::wstring* name) {
  if (!e || !name) {
    Report(10002, L"NULL process job");
    return false;
  }
  std::string n = Attr(e, "name");
  if (n.empty()) {
    Report(10003, L"term process job has no name");
    return false;
  }
  *name = Wide(n);
  if (name->empty()) {
    Report(10001, L"UTF82Unicode Failed");
    return false;
  }
  return true;
}

}  // namespace installer
