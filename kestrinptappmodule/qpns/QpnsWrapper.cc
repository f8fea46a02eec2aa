#include "kestrinptappmodule/qpns/QpnsWrapper.h"

#include <mutex>
#include <utility>

#include "kestrinptappmodule/qpns/QpnsFrames.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "util/start.h"

namespace ns_qpns {

namespace {

// The back-off draws from the library's generator, never re-seeded: rooms that lost the
// server in the same second must not retry in step.
std::mutex g_drawLock;
std::function<int()>& Draw() {
  static std::function<int()> draw;
  return draw;
}

uint32_t Random() {
  std::function<int()> draw;
  {
    std::lock_guard<std::mutex> lock(g_drawLock);
    draw = Draw();
  }
  return static_cast<uint32_t>(draw ? draw() : tqn::q_rand());
}

int64_t NowUs() { return Jvt::Time::MM_Now().ToInternalValue(); }

}  // namespace

const char* QpnsWrapperStatusText(int32_t state) {
  switch (state) {
    case kQpnsConnecting: return "connecting";
    case kQpnsConnected: return "connected";
    case kQpnsConnectFailed: return "connect failed";
    case kQpnsLogining: return "logining";
    case kQpnsLogined: return "logined";
    case kQpnsLoginFailed: return "login failed";
    case kQpnsClosing: return "closing";
    case kQpnsClosed: return "closed";
    case kQpnsCloseFailed: return "close failed";
    default: return "unknown";
  }
}

const char* QpnsStatusTypeText(int32_t type) {
  switch (type) {
    case kQpnsStatusNone: return "none";
    case kQpnsStatusConnect: return "connect";
    case kQpnsStatusDisconnect: return "disconnect";
    default: return "unknow";
  }
}

void QpnsWrapper::SetRandomForTesting(std::function<int()> draw) {
  std::lock_guard<std::mutex> lock(g_drawLock);
  Draw() = std::move(draw);
}

QpnsWrapper::~QpnsWrapper() {
  // The web service keeps a pointer to this connection as its socket sink: take it back.
  if (registeredWith_ != nullptr) registeredWith_->SetWebSocketSink(nullptr);
  sink_ = nullptr;
}

void QpnsWrapper::AttachSink(IQpnsWrapperSink* sink, QpnsWrapper* connection) {
  if (connection == nullptr) return;
  if (sink == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::DoSignOn], IQpnsWrapperSink is null";
    return;
  }
  KV_webservice::IKVWebServiceAPI* ws = sink->GetWebService();
  if (KV_webservice::IKVWebServiceMain* sockets = ws != nullptr ? ws->GetMain() : nullptr) {
    if (connection->registeredWith_ != nullptr && connection->registeredWith_ != sockets) {
      connection->registeredWith_->SetWebSocketSink(nullptr);
    }
    sockets->SetWebSocketSink(connection);
    connection->registeredWith_ = sockets;
  }
  connection->sink_ = sink;
}

int32_t QpnsWrapper::DoSignOn(const QpnsTopicSet& topics, int32_t isReconnect) {
  JVT_LOG(1) << "[QpnsWrapper::DoSignOn], do sign on, current status:"
             << QpnsWrapperStatusText(state_) << ", is reconnect:" << isReconnect;
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::DoSignOn], IQpnsWrapperSink is null";
    return 0;
  }
  const Jvt::CStringW url = sink_->GetServerUrl();
  if (url.IsEmpty()) {
    JVT_LOG(3) << "[QpnsWrapper::DoSignOn], qpns sever is empty";
    return 0;
  }
  if (sink_->GetJid().IsEmpty()) {
    JVT_LOG(3) << "[QpnsWrapper::DoSignOn], my jid is empty";
    return 0;
  }
  if (sink_->GetResource().IsEmpty()) {
    JVT_LOG(3) << "[QpnsWrapper::DoSignOn], my resource is empty";
    return 0;
  }
  signedOff_ = 0;
  loginTopics_ = topics;
  signOnTime_ = NowUs();
  if (isReconnect != 0) CloseConnect();
  Connect(url);
  return 1;
}

int32_t QpnsWrapper::DoSignOff() {
  JVT_LOG(1) << "[QpnsWrapper::DoSignOff], do sign off";
  signedOff_ = 1;
  if (CloseConnect() == 0) {
    JVT_LOG(1) << "[QpnsWrapper::DoSignOff], close connect failed";
    return 0;
  }
  loginTopics_.clear();
  retryCount_ = 0;
  signOnTime_ = 0;
  return 1;
}

int32_t QpnsWrapper::Connect(const Jvt::CStringW& url) {
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::Connect], IQpnsWrapperSink is null";
    return 0;
  }
  KV_webservice::IKVWebServiceAPI* ws = sink_->GetWebService();
  if (ws == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::Connect], web service is null";
    return 0;
  }
  KV_webservice::IKVWebServiceMain* sockets = ws->GetMain();
  if (sockets == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::Connect], webSocketService is null";
    return 0;
  }
  int id = 0;
  if (sockets->OpenWebSocket(Jvt::WideToUTF8(url.view()), &id) != 0 && id != 0) {
    channelId_ = id;
    state_ = kQpnsConnecting;
    JVT_LOG(1) << "[QpnsWrapper::Connect], websocket channel id:" << id;
    return 1;
  }
  JVT_LOG(3) << "[QpnsWrapper::Connect], connect server fail, url " << url.GetLength()
             << " characters";
  state_ = kQpnsConnectFailed;
  return 0;
}

int32_t QpnsWrapper::CloseConnect() {
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::CloseConnect] IQpnsWrapperSink is null";
    return 0;
  }
  KV_webservice::IKVWebServiceAPI* ws = sink_->GetWebService();
  if (ws == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::CloseConnect], web service is null";
    return 0;
  }
  KV_webservice::IKVWebServiceMain* sockets = ws->GetMain();
  if (sockets == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::CloseConnect], webSocketService is null";
    return 0;
  }
  if (channelId_ != 0) {
    state_ = kQpnsClosing;
    if (sockets->CloseWebSocket(channelId_) == 0) {
      // The service no longer knows the channel (it ended already): nothing will report it.
      channelId_ = 0;
      state_ = kQpnsClosed;
    }
  } else {
    JVT_LOG(1) << "[QpnsWrapper::CloseConnect], web_socket_id_ is empty";
    state_ = kQpnsClosed;
  }
  return 1;
}

int32_t QpnsWrapper::SendData(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) {
    JVT_LOG(3) << "[QpnsWrapper::SendData], invalid data or length";
    return 0;
  }
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::SendData] IQpnsWrapperSink is null";
    return 0;
  }
  KV_webservice::IKVWebServiceAPI* ws = sink_->GetWebService();
  if (ws == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::SendData], web service is null";
    return 0;
  }
  KV_webservice::IKVWebServiceMain* sockets = ws->GetMain();
  if (sockets == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::SendData], webSocketService is null";
    return 0;
  }
  if (channelId_ == 0) {
    JVT_LOG(3) << "[QpnsWrapper::SendData], web_socket_id_ is empty";
    return 0;
  }
  return sockets->SendWebSocket(channelId_, data, length, 0) != 0 ? 1 : 0;
}

int32_t QpnsWrapper::Login(const QpnsLoginRequest& login) {
  Jvt::CStringW id;
  const std::string frame = ComposeLoginRequest(login, &id);
  if (SendData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()) != 0) {
    state_ = kQpnsLogining;
    return 1;
  }
  JVT_LOG(3) << "[QpnsWrapper::Login], send login data failed";
  state_ = kQpnsLoginFailed;
  return 0;
}

int32_t QpnsWrapper::Subscribe(QpnsSubRequest* request, Jvt::CStringW* requestId) {
  if (state_ != kQpnsLogined) {
    JVT_LOG(3) << "[QpnsWrapper::Subscribe], qpns is un-logined";
    return 0;
  }
  if (request == nullptr || request->topics.empty()) return 1;
  const std::string frame = ComposeSubRequest(request, requestId);
  return SendData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

bool QpnsWrapper::ForeignChannel(const char* where, int channelId) const {
  if (channelId == channelId_ && channelId != 0) return false;
  JVT_LOG(1) << "[QpnsWrapper::" << where << "], it is not current channel id:" << channelId;
  return true;
}

void QpnsWrapper::OnConnect(int channelId, int result) {
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::OnConnect], IQpnsWrapperSink is null";
    return;
  }
  if (ForeignChannel("OnConnect", channelId)) return;
  if (result != 0) {
    if (result == 429) rateLimited_ = 1;
    channelId_ = 0;
    state_ = kQpnsConnectFailed;
    JVT_LOG(3) << "[QpnsWrapper::OnConnect], channel id: " << channelId
               << ", connect failed with " << result;
    return;
  }
  state_ = kQpnsConnected;
  QpnsLoginRequest login;
  login.user = sink_->GetJid();
  login.token = sink_->GetToken();
  login.resource = sink_->GetResource();
  login.mail = sink_->GetMail();
  login.version = L"4.5.5375.1116";
  login.subs = loginTopics_;
  Login(login);
  loginTopics_.clear();
}

void QpnsWrapper::OnClose(int channelId, int result) {
  if (ForeignChannel("OnClose", channelId)) return;
  channelId_ = 0;
  state_ = result != 0 ? kQpnsCloseFailed : kQpnsClosed;
  if (sink_ != nullptr) sink_->OnStatus(kQpnsStatusDisconnect, result);
  JVT_LOG(1) << "[QpnsWrapper::OnClose], channel id: " << channelId << ", result: " << result;
}

void QpnsWrapper::OnSend(int channelId, int result) {
  if (ForeignChannel("OnSend", channelId)) return;
  JVT_LOG(1) << "[QpnsWrapper::OnSend], channel id: " << channelId << ", result: " << result;
}

void QpnsWrapper::OnData(int channelId, const uint8_t* data, size_t size, int) {
  OnDataIndication(channelId, data, size);
}

void QpnsWrapper::OnDataIndication(int channelId, const uint8_t* data, size_t length) {
  if (ForeignChannel("OnDataIndication", channelId)) return;
  if (data == nullptr || length == 0) {
    JVT_LOG(1) << "[QpnsWrapper::OnDataIndication], invalid parameter, length:" << length;
    return;
  }
  const std::string text(reinterpret_cast<const char*>(data), length);
  JVT_LOG(1) << "[QpnsWrapper::OnDataIndication], length:" << length << ", data:" << text;
  if (sink_ == nullptr) {
    JVT_LOG(3) << "[QpnsWrapper::OnDataIndication], IQpnsWrapperSink is null";
    return;
  }
  QpnsFrame frame;
  ParseData(text, &frame);
  Dispatch(frame);
}

void QpnsWrapper::Dispatch(const QpnsFrame& frame) {
  switch (frame.type) {
    case kQpnsFrameLoginAck:
      if (frame.result == 0) {
        state_ = kQpnsLogined;
        retryCount_ = 0;
      } else {
        state_ = kQpnsLoginFailed;
      }
      sink_->OnStatus(kQpnsStatusConnect, frame.result);
      break;
    case kQpnsFrameSubAck:
    case kQpnsFrameUnsubAck:
      sink_->OnSubTopic(Jvt::UTF8ToWide(frame.id), frame.result);
      break;
    case kQpnsFramePush: {
      // The server gets its acknowledgement before any callback runs.
      std::string ack;
      ComposePushDataAck(&ack, frame.id);
      SendData(reinterpret_cast<const uint8_t*>(ack.data()), ack.size());
      sink_->OnPushData(frame.category, frame.object);
      break;
    }
    default:
      break;
  }
}

int32_t QpnsWrapper::NeedReconnect() {
  if (signedOff_ != 0 || signOnTime_ == 0) return 0;
  if (state_ != kQpnsConnectFailed && state_ != kQpnsLoginFailed && state_ != kQpnsClosed &&
      state_ != kQpnsCloseFailed) {
    return 0;
  }
  const int64_t elapsed =
      (Jvt::Time::FromInternalValue(NowUs()) - Jvt::Time::FromInternalValue(signOnTime_))
          .InSeconds();
  if (rateLimited_ != 0) {
    rateLimited_ = 0;
    const int64_t wait = 30 + static_cast<int64_t>(Random() % 30);
    return elapsed < wait ? 0 : 1;
  }
  if (elapsed < 0) return 1;
  if (elapsed < GetReconnectDelay(retryCount_)) return 0;
  ++retryCount_;
  return 1;
}

int64_t QpnsWrapper::GetReconnectDelay(uint64_t retryCount) {
  const uint32_t r = Random();
  switch (retryCount) {
    case 0: return r % 5;
    case 1: return 5 + r % 5;
    case 2: return 10 + r % 20;
    case 3: return 30 + r % 30;
    case 4: return 60 + r % 60;
    default: return 120 + r % 60;
  }
}

}  // namespace ns_qpns
