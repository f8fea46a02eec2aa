// The messaging micro-service as the E2E suites need it, on the web-service stand-in's script:
// peer devices (1002) with versioned living-device lists per JID and historic certificates,
// certificate registration (1001: the CSN is the service clock's milliseconds; the user's list
// version advances; the previous certificate becomes historic) and the signing of device
// certificate requests by the test CA through the openssl CLI. Answers come at the next pump
// of the thread's loop.
#pragma once

#include <cstdint>
#include <map>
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

  FakeXms(outside::websvc::WebService& ws, std::string caCertFile, std::string caKeyFile)
      : ws_(ws), caCert_(std::move(caCertFile)), caKey_(std::move(caKeyFile)) {
    outside::websvc::Script::rule peers;
    peers.delivery = outside::websvc::Script::when::next_pump;
    peers.fill = [this](KV_webservice::BaseRequest& r) { AnswerPeers(dynamic_cast<KV_webservice::XMS_QueryPeerDevices&>(r)); };
    ws_.script().OnRequestType(KV_webservice::XMS_QueryPeerDevices::kType, peers);
    outside::websvc::Script::rule reg;
    reg.delivery = outside::websvc::Script::when::next_pump;
    reg.fill = [this](KV_webservice::BaseRequest& r) { Register(dynamic_cast<KV_webservice::XMS_RegMyCert&>(r)); };
    ws_.script().OnRequestType(KV_webservice::XMS_RegMyCert::kType, reg);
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

 private:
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
  std::string Sign(const std::string& request) {
    signedRequests.push_back(request);
    if (refuseSigning) return std::string();
    const std::string in = tqn::test::tmp_path("fake_xms_req.csr");
    const std::string out = tqn::test::tmp_path("fake_xms_cert.pem");
    if (!tqn::test::write_file(in, request)) return std::string();
    if (tqn::test::run_program({"/usr/bin/openssl", "x509", "-req", "-in", in, "-CA", caCert_, "-CAkey", caKey_,
                                "-days", "30", "-out", out}) != 0) {
      return std::string();
    }
    return tqn::test::read_file(out);
  }

  outside::websvc::WebService& ws_;
  std::string caCert_, caKey_;
};

}  // namespace ns_orva_messager::testing
