// The push connection: one web-socket channel of the web-service module, its state, the
// frames and the reconnect back-off. Everything runs on the UI thread, where the web-service
// module delivers the channel's events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kestrinptappmodule/qpns/QpnsTypes.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_qpns {

struct QpnsFrame;
struct QpnsLoginRequest;

// QpnsWrapperStatus.
enum QpnsWrapperStatus : int32_t {
  kQpnsConnecting = 0,
  kQpnsConnected = 1,
  kQpnsConnectFailed = 2,
  kQpnsLogining = 3,
  kQpnsLogined = 4,
  kQpnsLoginFailed = 5,
  kQpnsClosing = 6,
  kQpnsClosed = 7,
  kQpnsCloseFailed = 8,
};

const char* QpnsWrapperStatusText(int32_t state);
const char* QpnsStatusTypeText(int32_t type);

class QpnsWrapper : public KV_webservice::IKVWebSocketSink {
 public:
  QpnsWrapper() = default;
  ~QpnsWrapper();
  QpnsWrapper(const QpnsWrapper&) = delete;
  QpnsWrapper& operator=(const QpnsWrapper&) = delete;

  // Registers the connection with the sink's web service and stores the sink.
  static void AttachSink(IQpnsWrapperSink* sink, QpnsWrapper* connection);

  // True when a connection attempt was started (whatever its outcome).
  int32_t DoSignOn(const QpnsTopicSet& topics, int32_t isReconnect);
  int32_t DoSignOff();
  int32_t Subscribe(QpnsSubRequest* request, Jvt::CStringW* requestId);
  // True when a reconnect is due now (counts the retry when it is).
  int32_t NeedReconnect();
  // The back-off in seconds for a retry count.
  static int64_t GetReconnectDelay(uint64_t retryCount);

  int32_t GetState() const { return state_; }
  int GetChannelId() const { return channelId_; }
  uint64_t GetRetryCount() const { return retryCount_; }
  int32_t IsRateLimited() const { return rateLimited_; }

  // The frames.
  static std::string ComposeLoginRequest(const QpnsLoginRequest& login, Jvt::CStringW* requestId);
  static std::string ComposeSubRequest(QpnsSubRequest* request, Jvt::CStringW* requestId);
  static std::string ComposePushDataAck(std::string* out, const std::string& pushId);
  static void ParseData(const std::string& text, QpnsFrame* frame);

  // The web-socket service's events for a channel.
  void OnConnect(int channelId, int result) override;
  void OnClose(int channelId, int result) override;
  void OnSend(int channelId, int result) override;
  void OnData(int channelId, const uint8_t* data, size_t size, int binary) override;
  void OnDataIndication(int channelId, const uint8_t* data, size_t length);

  // Takes a channel id as current without opening one (fuzz targets).
  void SetChannelForTesting(int id) { channelId_ = id; }
  // Draws the back-off's random numbers in place of q_rand (tests; empty: q_rand again).
  static void SetRandomForTesting(std::function<int()> draw);

 private:
  int32_t Connect(const Jvt::CStringW& url);
  int32_t CloseConnect();
  int32_t SendData(const uint8_t* data, size_t length);
  int32_t Login(const QpnsLoginRequest& login);
  void Dispatch(const QpnsFrame& frame);
  bool ForeignChannel(const char* where, int channelId) const;

  IQpnsWrapperSink* sink_ = nullptr;
  KV_webservice::IKVWebServiceMain* registeredWith_ = nullptr;  // where this is the socket sink
  QpnsTopicSet loginTopics_;
  int channelId_ = 0;  // the web-socket service's ids start at 1; 0 is none
  int32_t state_ = kQpnsClosed;
  int32_t signedOff_ = 0;
  int32_t rateLimited_ = 0;
  uint64_t retryCount_ = 0;
  int64_t signOnTime_ = 0;  // MM_Now at the last DoSignOn, in microseconds; 0 none
};

}  // namespace ns_qpns
