// The share proxy's command connection: enciphered XML documents, one per packet-layer message.
#include <openssl/crypto.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/print_message.h"
#include "skylent/server/asproxy_server.h"
#include "util/msg_db.h"
#include "util/thread/tick.h"

#define ASP_CMD_LOG(fn, ...) print_message("server/asproxy_server", fn, 1, __VA_ARGS__)

namespace {

tinyxml2::XMLElement* asp_protocol_element(tinyxml2::XMLDocument* doc, const char* cmd) {
  tinyxml2::XMLElement* root = doc->NewElement("protocol");
  root->SetAttribute("name", "asp");
  root->SetAttribute("ver", 1);
  root->SetAttribute("cmd", cmd);
  doc->InsertEndChild(root);
  return root;
}

void asp_add_ele(tinyxml2::XMLElement* parent, const char* name, const std::string& value) {
  tinyxml2::XMLElement* e = parent->GetDocument()->NewElement("ele");
  e->SetAttribute("name", name);
  e->SetAttribute("value", value.c_str());
  parent->InsertEndChild(e);
}

// An attribute value or name as the senders read it: the five predefined entities, and control
// characters as hexadecimal character references.
void asp_encode(const char* text, std::string* out) {
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&apos;"; break;
      default:
        if (c < 32) {
          char ref[8];
          std::snprintf(ref, sizeof ref, "&#x%02X;", c);
          *out += ref;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
}

// The senders compare documents byte for byte: no indentation and no line breaks, a space
// before "/>", and a value holding a double quote between single quotes. The documents this
// channel builds hold elements and attributes only.
void asp_print_element(const tinyxml2::XMLElement* e, std::string* out) {
  *out += '<';
  *out += e->Name();
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    const char quote = std::strchr(a->Value(), '"') ? '\'' : '"';
    *out += ' ';
    asp_encode(a->Name(), out);
    *out += '=';
    *out += quote;
    asp_encode(a->Value(), out);
    *out += quote;
  }
  const tinyxml2::XMLElement* child = e->FirstChildElement();
  if (!child) {
    *out += " />";
    return;
  }
  *out += '>';
  for (; child; child = child->NextSiblingElement()) asp_print_element(child, out);
  *out += "</";
  *out += e->Name();
  *out += '>';
}

std::string asp_print(const tinyxml2::XMLDocument& doc) {
  std::string out;
  for (const tinyxml2::XMLElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement())
    asp_print_element(e, &out);
  return out;
}

// The attribute as an integer read as "%d" reads it (leading white space, a sign, the digits up
// to the first other character): 0 when missing, not a number or out of range.
int32_t asp_int_attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* text = e->Attribute(name);
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The redacted form of a document for the log: the pwd attribute's value never appears.
std::string asp_redacted(const std::string& text) {
  std::string out = text;
  size_t pos = 0;
  while ((pos = out.find("pwd=", pos)) != std::string::npos) {
    const size_t q = pos + 4;
    if (q >= out.size() || (out[q] != '"' && out[q] != '\'')) {
      pos = q;
      continue;
    }
    const size_t end = out.find(out[q], q + 1);
    const size_t stop = end == std::string::npos ? out.size() : end + 1;
    out.replace(pos, stop - pos, "pwd=\"<redacted>\"");
    pos += 16;
  }
  return out;
}

}  // namespace

asproxy_cmd_adaptor::asproxy_cmd_adaptor(asproxy_server* server) : created_ms(tqn::get_tick()), server_(server) {}

asproxy_cmd_adaptor::~asproxy_cmd_adaptor() {
  EVP_CIPHER_CTX_free(encrypt_ctx_);
  EVP_CIPHER_CTX_free(decrypt_ctx_);
  OPENSSL_cleanse(password_.data(), password_.size());
}

void* asproxy_cmd_adaptor::query_it(uint32_t iid, int version) {
  if (iid == tqn::kIidMain && version == tqn::kIidMainVersion) return static_cast<tqn::async_socket_sink_it*>(this);
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

void asproxy_cmd_adaptor::set_crypto(EVP_CIPHER_CTX* encrypt, EVP_CIPHER_CTX* decrypt) {
  encrypt_ctx_ = encrypt;
  decrypt_ctx_ = decrypt;
}

void asproxy_cmd_adaptor::on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t*) {
  if (result != 0 || !socket) return;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    socket_ = socket;
    tqn::socket_ctx_t* remote = nullptr;
    if (socket->get_opt(tqn::sock_opt::remote_ctx, &remote) == 0 && remote) peer_ip = remote->format_numeric_addr();
  }
  server_->on_connect(this, socket);
  send_nego();
}

void asproxy_cmd_adaptor::on_close(int, tqn::async_socket_it*) {
  tqn::ref_auto_ptr<asproxy_cmd_adaptor> keep(this);
  ASP_CMD_LOG("asproxy_cmd_adaptor::on_close", "asproxy_cmd_adaptor::on_close");
  server_->on_close(this);
}

void asproxy_cmd_adaptor::close() {
  tqn::async_socket_ptr s;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    s = socket_;
    socket_.reset();
  }
  ASP_CMD_LOG("asproxy_cmd_adaptor::close", "asproxy_cmd_adaptor::close: %p", static_cast<void*>(s.get()));
  if (s) {
    s->set_sink(nullptr);
    s->close(0);
  }
}

int asproxy_cmd_adaptor::on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t*) {
  if (!data) return 2;
  if (!socket) return 25;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    if (dead) return 0;
  }
  tqn::ref_auto_ptr<asproxy_cmd_adaptor> keep(this);
  const uint32_t n = data->total_length();
  std::vector<uint8_t> plain(n);
  if (n && data->peek(plain.data(), n, 0) != 0) return 0;
  if (decrypt_ctx_) {
    recv_buffer_.resize(n + 16);
    int out = 0;
    if (EVP_DecryptUpdate(decrypt_ctx_, recv_buffer_.data(), &out, plain.data(), static_cast<int>(n)) != 1) {
      ASP_CMD_LOG("asproxy_cmd_adaptor::on_data_indicate", "asproxy_cmd_adaptor::on_data_indicate EVP_DecryptUpdate failed!");
      return 0;
    }
    on_process(reinterpret_cast<const char*>(recv_buffer_.data()), static_cast<size_t>(out));
  } else {
    on_process(reinterpret_cast<const char*>(plain.data()), plain.size());
  }
  return 0;
}

void asproxy_cmd_adaptor::on_process(const char* data, size_t length) {
  const std::string text = data ? std::string(data, strnlen(data, length)) : std::string();
  ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process %s", asp_redacted(text).c_str());
  if (!asproxy::command_text_acceptable(text.data(), text.size())) {
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process doc.Parse failed. %s",
                "document too large or too deeply nested");
    return;
  }
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process doc.Parse failed. %s",
                doc.ErrorStr());
    return;
  }
  tinyxml2::XMLElement* protocol = doc.FirstChildElement("protocol");
  if (!protocol) {
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process can not find protocol");
    return;
  }
  const char* name = protocol->Attribute("name");
  if (!name || std::strcmp(name, "asp") != 0) {
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process protocol mismatch. %s",
                name ? name : "");
    return;
  }
  const int32_t ver = asp_int_attribute(protocol, "ver");
  if (ver == 0) {
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "asproxy_cmd_adaptor::on_process protocol version mismatch. %u", 0u);
    return;
  }
  const char* cmd = protocol->Attribute("cmd");
  if (!cmd) return;
  if (std::strcmp(cmd, "negotiate") == 0) {
    process_negotiate(protocol);
  } else if (std::strcmp(cmd, "authenticate") == 0) {
    process_authenticate(protocol);
  } else if (std::strcmp(cmd, "bye") == 0) {
    uint8_t auth = 0;
    {
      std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
      auth = authenticated;
    }
    ASP_CMD_LOG("asproxy_cmd_adaptor::on_process", "on process bye: %d", auth);
    server_->bye_adaptor(this, "echo", false, 0);
  }
}

bool asproxy_cmd_adaptor::codec_check(const std::string& offered) const {
  // Each item is the text before a ";"; text after the last ";" is not an item.
  size_t start = 0;
  size_t semi;
  while ((semi = offered.find(';', start)) != std::string::npos) {
    const std::string item = offered.substr(start, semi - start);
    for (const std::string& c : supported_codecs_)
      if (c == item) return true;
    start = semi + 1;
  }
  return false;
}

void asproxy_cmd_adaptor::process_negotiate(void* element) {
  auto* protocol = static_cast<tinyxml2::XMLElement*>(element);
  uint8_t audio = 0;
  int32_t profile = 0;
  int32_t ext = 0;
  std::string codecs;
  for (tinyxml2::XMLElement* e = protocol->FirstChildElement("ele"); e; e = e->NextSiblingElement("ele")) {
    const char* n = e->Attribute("name");
    if (!n) continue;
    if (std::strcmp(n, "share audio") == 0) {
      audio = asp_int_attribute(e, "value") == 1 ? 1 : 0;
    } else if (std::strcmp(n, "as profile") == 0) {
      profile = asp_int_attribute(e, "value");
    } else if (std::strcmp(n, "audio codec") == 0) {
      const char* v = e->Attribute("value");
      codecs = v ? v : "";
    } else if (std::strcmp(n, "ext ver") == 0) {
      ext = asp_int_attribute(e, "value");
    }
  }
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    share_audio = audio;
    as_profile = profile;
    ext_ver = ext;
  }
  if (audio != 0 && !codec_check(codecs)) {
    server_->bye_adaptor(this, "unsupport audio codec", false, 0);
    return;
  }
  password_ = server_->password();
  if (!password_.empty()) {
    send_authenticate();
    return;
  }
  accept_sender();
}

void asproxy_cmd_adaptor::process_authenticate(void* element) {
  auto* protocol = static_cast<tinyxml2::XMLElement*>(element);
  const char* pwd = protocol->Attribute("pwd");
  const std::string reply = pwd ? pwd : "";
  // The whole password, compared in constant time; short passwords never match.
  const bool match = reply.size() > 5 && reply.size() == password_.size() &&
                     CRYPTO_memcmp(reply.data(), password_.data(), reply.size()) == 0;
  if (match) {
    accept_sender();
  } else {
    send_reauthenticate();
  }
}

void asproxy_cmd_adaptor::accept_sender() {
  int32_t ext = 0;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    ext = ext_ver;
  }
  if (ext == 0) server_->new_client_incoming(this);
  else server_->new_client_incoming_1(this);
}

int asproxy_cmd_adaptor::send(const std::string& text) {
  tqn::async_socket_ptr s;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    s = socket_;
  }
  if (!s) return 9;
  const size_t n = text.size() + 1;
  std::lock_guard<std::mutex> g(send_mu_);
  const uint8_t* out = reinterpret_cast<const uint8_t*>(text.c_str());
  if (encrypt_ctx_) {
    send_buffer_.resize(n + 16);
    int len = 0;
    if (EVP_EncryptUpdate(encrypt_ctx_, send_buffer_.data(), &len, out, static_cast<int>(n)) != 1) {
      ASP_CMD_LOG("asproxy_cmd_adaptor::send", "asproxy_cmd_adaptor::send EVP_EncryptUpdate failed!");
      return 999;
    }
    out = send_buffer_.data();
  }
  tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n));
  if (!m) return 999;
  m->_write(out, static_cast<uint32_t>(n), nullptr);
  tqn::async_socket_param_t param;
  param.m_send_len = static_cast<uint32_t>(n);
  const int r = s->send(m, &param);
  m->release();
  return r;
}

int asproxy_cmd_adaptor::send_nego() {
  uint32_t cores = 0, hw = 0;
  int32_t ghz = 0;
  server_->machine_info(&cores, &ghz, &hw);
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "negotiate");
  tinyxml2::XMLElement* node = doc.NewElement("node");
  node->SetAttribute("name", "device info");
  asp_add_ele(node, "cpu num", std::to_string(cores));
  asp_add_ele(node, "cpu freqx100", std::to_string(ghz));
  asp_add_ele(node, "hw info type", std::to_string(hw));
  root->InsertEndChild(node);
  asp_add_ele(root, "as profile", "3");
  std::string codecs;
  for (const std::string& c : supported_codecs_) codecs += c + ";";
  asp_add_ele(root, "audio codec", codecs);
  asp_add_ele(root, "client ver", "4.5.5375.1116");
  asp_add_ele(root, "ext ver", "1");
  const std::string text = asp_print(doc);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_nego", "asproxy_cmd_adaptor::send_nego %s", text.c_str());
  return send(text);
}

int asproxy_cmd_adaptor::send_authenticate() {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "authenticate");
  root->SetAttribute("pwd", "");
  const std::string text = asp_print(doc);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_authenticate", "asproxy_cmd_adaptor::send_authenticate %s", text.c_str());
  return send(text);
}

int asproxy_cmd_adaptor::send_reauthenticate() {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "reauthenticate");
  root->SetAttribute("pwd", "");
  const std::string text = asp_print(doc);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_reauthenticate", "asproxy_cmd_adaptor::send_reauthenticate %s",
              text.c_str());
  return send(text);
}

int asproxy_cmd_adaptor::send_welcome() {
  const std::string token = server_->next_bind_token();
  int32_t profile = 0;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    bind_token = token;
    profile = as_profile;
  }
  int32_t width = 0, height = 0;
  server_->screen_size(&width, &height);
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "welcome");
  asp_add_ele(root, "data ip", "");
  asp_add_ele(root, "data port", std::to_string(asproxy::kDataPort));
  asp_add_ele(root, "bind token", token);
  asp_add_ele(root, "asdata ssrc", std::to_string(asproxy::kAsDataSsrc));
  asp_add_ele(root, "adata ssrc", std::to_string(asproxy::kAudioSsrc));
  asp_add_ele(root, "as profile", std::to_string(static_cast<uint32_t>(profile) <= 3 ? profile : 3));
  asp_add_ele(root, "srn rsln", std::to_string(width) + "," + std::to_string(height) + ",");
  const std::string text = asp_print(doc);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_welcome", "asproxy_cmd_adaptor::send_welcome %s", text.c_str());
  return send(text);
}

int asproxy_cmd_adaptor::send_bye(const std::string& reason, bool permit) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "bye");
  root->SetAttribute("reason", reason.c_str());
  if (permit) root->SetAttribute("permit", server_->permit().c_str());
  const std::string text = asp_print(doc);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_bye", "asproxy_cmd_adaptor::send_bye %s", text.c_str());
  return send(text);
}

std::string asproxy_cmd_adaptor::monitor_text(int32_t cpu) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = asp_protocol_element(&doc, "monitor");
  asp_add_ele(root, "cpu", std::to_string(cpu));
  return asp_print(doc);
}

int asproxy_cmd_adaptor::send_monitor(int32_t cpu) {
  const std::string text = monitor_text(cpu);
  ASP_CMD_LOG("asproxy_cmd_adaptor::send_monitor", "asproxy_cmd_adaptor::send_monitor %s", text.c_str());
  return send(text);
}
