// The push-notification manager: the one object the rest of the module sees. It counts
// sign-on requests, remembers subscribed topics and outstanding requests, hands pushes to the
// callbacks registered for their category, reconnects from the idle step and restarts the
// connection after a token refresh. The application object creates it when it is constructed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/qpns/QpnsTypes.h"
#include "kestrinptappmodule/qpns/QpnsWrapper.h"
#include "outside/jvt/jvt_string.h"

namespace ns_qpns {

class IQpnsHelper;

class QpnsMgr {
 public:
  virtual ~QpnsMgr() = default;
  virtual int32_t DoSignOn() = 0;
  virtual int32_t DoSignOff() = 0;
  // 1 logined, 2 closing, 3 closed, 0 any other state.
  virtual int32_t GetStatus() = 0;
  // The id of the frame sent comes back in *requestId (empty when nothing was sent).
  virtual int32_t SubTopic(const std::vector<Jvt::CStringW>& topics, int32_t isSub,
                           Jvt::CStringW* requestId) = 0;
  virtual void RegisterCallBack(uint64_t category, QpnsCallBack* callback) = 0;
};

class QpnsMgrImpl : public QpnsMgr, public IQpnsWrapperSink {
 public:
  QpnsMgrImpl();
  ~QpnsMgrImpl() override;
  QpnsMgrImpl(const QpnsMgrImpl&) = delete;
  QpnsMgrImpl& operator=(const QpnsMgrImpl&) = delete;

  // QpnsMgr
  int32_t DoSignOn() override;
  int32_t DoSignOff() override;
  int32_t GetStatus() override;
  int32_t SubTopic(const std::vector<Jvt::CStringW>& topics, int32_t isSub,
                   Jvt::CStringW* requestId) override;
  void RegisterCallBack(uint64_t category, QpnsCallBack* callback) override;

  // What the application object calls.
  void NotifyRefreshTokenResult(const Jvt::CStringW& requestId, int32_t result);
  void OnIdle();
  // At web sign-in: stores the helper and attaches the connection to the web service.
  void Attach(IQpnsHelper* helper);
  // At logout.
  int32_t SignOff() { return DoSignOff(); }
  // The idle handler's step; 1.
  int32_t PeriodicStep() {
    OnIdle();
    return 1;
  }

  // IQpnsWrapperSink
  void OnStatus(int32_t statusType, int32_t result) override;
  void OnSubTopic(const Jvt::CStringW& requestId, int32_t result) override;
  void OnPushData(uint64_t category, const Json::Value& frame) override;
  Jvt::CStringW GetJid() override;
  Jvt::CStringW GetToken() override;
  Jvt::CStringW GetResource() override;
  Jvt::CStringW GetServerUrl() override;
  Jvt::CStringW GetMail() override;
  KV_webservice::IKVWebServiceAPI* GetWebService() override;

  QpnsWrapper* GetConnection() { return &connection_; }
  const QpnsTopicSet& GetSubscribedTopics() const { return subscribed_; }
  size_t GetPendingCount() const { return pending_.size(); }
  uint64_t GetSignOnCount() const { return signOnCount_; }
  IQpnsHelper* GetHelper() const { return helper_; }
  int32_t IsRestartPending() const { return restartPending_; }

 private:
  QpnsWrapper connection_;
  std::map<uint64_t, QpnsCallBack*> callbacks_;
  IQpnsHelper* helper_ = nullptr;
  uint64_t signOnCount_ = 0;
  int32_t restartPending_ = 0;
  int32_t reSignOn_ = 0;
  std::map<Jvt::CStringW, QpnsSubRequest> pending_;
  QpnsTopicSet subscribed_;
};

}  // namespace ns_qpns
