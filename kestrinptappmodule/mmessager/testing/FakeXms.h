// The messaging micro-service as the E2E suites need it, on the web-service stand-in's script:
// peer devices (1002) with versioned living-device lists per JID and historic certificates,
// certificate registration (1001: the CSN is the service clock's milliseconds; the user's list
// version advances; the previous certificate becomes historic), key binding (1005: each ciphered
// copy kept under key id and CSN with the key's create time in milliseconds and the binding
// device's CSN; the device lists whose version the request's does not match come back), the
// ciphered-key query (1007: the copy for the first of `_csn` and `_csns` that has one, else XMS
// error 5) and the signing of device certificate requests by the test CA through the openssl
// CLI. Answers come at the next pump of the thread's loop.
//
// Several processes share one service when each is given the same state file: every answer
// reads the state, changes it and writes it back under an exclusive lock of the file.
#pragma once

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace ns_orva_messager::testing {

class FakeXms {
 public:
  struct Device {
    std::string deviceId, csn, cert;
  };

  // `stateFile` (empty: this process only) is the state shared with other processes.
  FakeXms(outside::websvc::WebService& ws, std::string caCertFile, std::string caKeyFile, std::string stateFile = {})
      : ws_(ws), caCert_(std::move(caCertFile)), caKey_(std::move(caKeyFile)), stateFile_(std::move(stateFile)) {
    outside::websvc::Script::rule peers;
    peers.delivery = outside::websvc::Script::when::next_pump;
    peers.fill = [this](KV_webservice::BaseRequest& r) {
      Shared([&] { AnswerPeers(dynamic_cast<KV_webservice::XMS_QueryPeerDevices&>(r)); });
    };
    ws_.script().OnRequestType(KV_webservice::XMS_QueryPeerDevices::kType, peers);
    outside::websvc::Script::rule reg;
    reg.delivery = outside::websvc::Script::when::next_pump;
    reg.fill = [this](KV_webservice::BaseRequest& r) {
      Shared([&] { Register(dynamic_cast<KV_webservice::XMS_RegMyCert&>(r)); });
    };
    ws_.script().OnRequestType(KV_webservice::XMS_RegMyCert::kType, reg);
    outside::websvc::Script::rule bind;
    bind.delivery = outside::websvc::Script::when::next_pump;
    bind.fill = [this](KV_webservice::BaseRequest& r) {
      Shared([&] { Bind(dynamic_cast<KV_webservice::XMS_BindCertsWithKey&>(r)); });
    };
    ws_.script().OnRequestType(KV_webservice::XMS_BindCertsWithKey::kType, bind);
    outside::websvc::Script::rule query;
    query.delivery = outside::websvc::Script::when::next_pump;
    query.fill = [this](KV_webservice::BaseRequest& r) {
      Shared([&] { QueryKey(dynamic_cast<KV_webservice::XMS_QueryKeyCipher&>(r)); });
    };
    ws_.script().OnRequestType(KV_webservice::XMS_QueryKeyCipher::kType, query);
    outside::websvc::Script::rule sign;
    sign.delivery = outside::websvc::Script::when::next_pump;
    ws_.script().On("SignDeviceCert", sign);
    ws_.SetCertSigner([this](const std::string& request) { return Sign(request); });
  }
  ~FakeXms() { ws_.SetCertSigner(nullptr); }
  FakeXms(const FakeXms&) = delete;
  FakeXms& operator=(const FakeXms&) = delete;

  std::map<std::string, int64_t> versions;
  std::map<std::string, std::vector<Device>> living;
  std::map<std::string, std::vector<Device>> historic;
  std::vector<std::string> signedRequests;
  bool refuseSigning = false;
  // How long the certificates it signs are valid (days).
  int certDays = 30;

  // One stored copy of a session key.
  struct Copy {
    std::string cipher;
    int64_t createMs = 0;
    std::string ownerJid, ownerCsn;
  };
  // key id -> CSN the copy is ciphered for -> copy.
  std::map<std::string, std::map<std::string, Copy>> copies;
  // key id -> the JIDs it was bound for.
  std::map<std::string, std::set<std::string>> keyJids;
  // Bind requests still to be answered with a failure (result 1, nothing stored).
  int bindFailures = 0;

 private:
  // Runs fn on the shared state: read under the file's lock, written back after.
  void Shared(const std::function<void()>& fn) {
    if (stateFile_.empty()) return fn();
    const int fd = ::open(stateFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fn();
    ::flock(fd, LOCK_EX);
    Load(tqn::test::read_file(stateFile_));
    fn();
    const std::string text = Save();
    const std::string part = stateFile_ + ".part";
    if (tqn::test::write_file(part, text)) ::rename(part.c_str(), stateFile_.c_str());
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  static Json::Value DevicesJson(const std::map<std::string, std::vector<Device>>& table) {
    Json::Value out(Json::objectValue);
    for (const auto& [jid, devices] : table) {
      Json::Value list(Json::arrayValue);
      for (const Device& d : devices) {
        Json::Value e(Json::arrayValue);
        e.append(d.deviceId);
        e.append(d.csn);
        e.append(d.cert);
        list.append(e);
      }
      out[jid] = list;
    }
    return out;
  }
  static std::map<std::string, std::vector<Device>> DevicesFrom(const Json::Value& v) {
    std::map<std::string, std::vector<Device>> out;
    for (const std::string& jid : v.getMemberNames()) {
      for (const Json::Value& e : v[jid]) out[jid].push_back({e[0].asString(), e[1].asString(), e[2].asString()});
    }
    return out;
  }
  std::string Save() const {
    Json::Value root(Json::objectValue);
    for (const auto& [jid, version] : versions) root["versions"][jid] = Json::Int64(version);
    root["living"] = DevicesJson(living);
    root["historic"] = DevicesJson(historic);
    for (const auto& [key, byCsn] : copies) {
      for (const auto& [csn, c] : byCsn) {
        Json::Value e(Json::arrayValue);
        e.append(c.cipher);
        e.append(Json::Int64(c.createMs));
        e.append(c.ownerJid);
        e.append(c.ownerCsn);
        root["copies"][key][csn] = e;
      }
    }
    for (const auto& [key, jids] : keyJids) {
      for (const std::string& jid : jids) root["keyJids"][key].append(jid);
    }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, root);
  }
  void Load(const std::string& text) {
    if (text.empty()) return;
    Json::Value root;
    std::istringstream in(text);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr)) return;
    versions.clear();
    for (const std::string& jid : root["versions"].getMemberNames()) versions[jid] = root["versions"][jid].asInt64();
    living = DevicesFrom(root["living"]);
    historic = DevicesFrom(root["historic"]);
    copies.clear();
    for (const std::string& key : root["copies"].getMemberNames()) {
      for (const std::string& csn : root["copies"][key].getMemberNames()) {
        const Json::Value& e = root["copies"][key][csn];
        copies[key][csn] = Copy{e[0].asString(), e[1].asInt64(), e[2].asString(), e[3].asString()};
      }
    }
    keyJids.clear();
    for (const std::string& key : root["keyJids"].getMemberNames()) {
      for (const Json::Value& jid : root["keyJids"][key]) keyJids[key].insert(jid.asString());
    }
  }

  static const Device* Find(const std::vector<Device>& devices, const std::string& csn) {
    for (const Device& d : devices)
      if (d.csn == csn) return &d;
    return nullptr;
  }
  static KV_webservice::PeerDeviceItem_s Item(const Device& d) {
    return {Jvt::UTF8ToWide(d.deviceId), Jvt::UTF8ToWide(d.csn), Jvt::UTF8ToWide(d.cert)};
  }
  void AnswerPeers(KV_webservice::XMS_QueryPeerDevices& r) {
    for (const KV_webservice::PeerDevicesQueryItem_s& item : r._items) {
      const std::string jid = item._jid.str();
      if (item._csns.empty()) {
        KV_webservice::PeerDevicesResult_s e;
        e._jid = item._jid;
        e._version = std::to_string(versions[jid]).c_str();
        for (const Device& d : living[jid]) e._devices.push_back(Item(d));
        r._results.push_back(e);
        continue;
      }
      for (const Jvt::CStringA& csn : item._csns) {
        const Device* d = Find(living[jid], csn.str());
        if (d == nullptr) d = Find(historic[jid], csn.str());
        if (d == nullptr) continue;
        KV_webservice::PeerDevicesResult_s e;
        e._jid = item._jid;
        e._devices.push_back(Item(*d));
        r._results.push_back(e);
      }
    }
  }
  void Register(KV_webservice::XMS_RegMyCert& r) {
    const std::string jid = r._jid.str();
    const std::string csn = std::to_string(Jvt::Time::MM_Now().ToInternalValue() / 1000);
    std::vector<Device>& mine = living[jid];
    if (!r._prev_csn.IsEmpty()) {
      for (auto it = mine.begin(); it != mine.end(); ++it) {
        if (it->csn != r._prev_csn.str()) continue;
        historic[jid].push_back(*it);
        mine.erase(it);
        break;
      }
    }
    mine.push_back({r._device_id.str(), csn, r._cert.str()});
    ++versions[jid];
    r._csn = csn.c_str();
  }
  std::string OwnerOf(const std::string& csn) {
    for (auto* table : {&living, &historic})
      for (const auto& [jid, devices] : *table)
        if (Find(devices, csn) != nullptr) return jid;
    return std::string();
  }
  void Bind(KV_webservice::XMS_BindCertsWithKey& r) {
    if (bindFailures > 0) {
      --bindFailures;
      r.resultCode = 1;
      return;
    }
    const std::string key = r._key_id.str();
    const std::string owner = OwnerOf(r._csn.str());
    auto& stored = copies[key];
    int64_t created = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    for (const auto& [csn, copy] : stored) created = copy.createMs;  // the key's first binding
    for (const KV_webservice::XMSBindBuddy_s& buddy : r._buddies) {
      const std::string jid = buddy._jid.str();
      keyJids[key].insert(jid);
      for (const KV_webservice::XMSKeyInfo_s& info : buddy._key_infos)
        stored[info._csn.str()] = Copy{info._cipher.str(), created, owner, r._csn.str()};
      if (buddy._version.str() == std::to_string(versions[jid])) continue;
      KV_webservice::PeerDevicesResult_s e;
      e._jid = buddy._jid;
      e._version = std::to_string(versions[jid]).c_str();
      for (const Device& d : living[jid]) e._devices.push_back(Item(d));
      r._results.push_back(e);
    }
  }
  void QueryKey(KV_webservice::XMS_QueryKeyCipher& r) {
    const std::string key = r._key_id.str();
    std::string jids;
    for (const std::string& jid : keyJids[key]) jids += (jids.empty() ? "" : ";") + jid;
    r._jids = jids.c_str();
    std::vector<std::string> csns{r._csn.str()};
    for (const Jvt::CStringA& c : r._csns) csns.push_back(c.str());
    auto& stored = copies[key];
    for (const std::string& csn : csns) {
      auto it = stored.find(csn);
      if (it == stored.end()) continue;
      r._owner_jid = it->second.ownerJid.c_str();
      r._for_csn = csn.c_str();
      r._key_info._csn = it->second.ownerCsn.c_str();
      r._key_info._cipher = it->second.cipher.c_str();
      r._key_info._create_time = std::to_string(it->second.createMs).c_str();
      return;
    }
    r.xmsError = 5;
  }
  std::string Sign(const std::string& request) {
    signedRequests.push_back(request);
    if (refuseSigning) return std::string();
    const std::string in = tqn::test::tmp_path("fake_xms_req.csr");
    const std::string out = tqn::test::tmp_path("fake_xms_cert.pem");
    if (!tqn::test::write_file(in, request)) return std::string();
    if (tqn::test::run_program({"/usr/bin/openssl", "x509", "-req", "-in", in, "-CA", caCert_, "-CAkey", caKey_,
                                "-days", std::to_string(certDays), "-out", out}) != 0) {
      return std::string();
    }
    return tqn::test::read_file(out);
  }

  outside::websvc::WebService& ws_;
  std::string caCert_, caKey_, stateFile_;
};

}  // namespace ns_orva_messager::testing
