#include "skylent/server/tests/scripted_protocol.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "skylent/server/server_protocol.h"
#include "tools/testing/hex.h"

namespace skylent_test {

namespace {
std::string header(const tqn::header_map_t& h, const char* key) {
  auto it = h.find(key);
  return it == h.end() ? std::string() : it->second;
}
}  // namespace

int scripted_protocol::attach(const tqn::header_map_t*, liveplay_it*, intptr_t) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->attached = true;
  return 0;
}

int scripted_protocol::detach() {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->detached = true;
  return 0;
}

int scripted_protocol::handle_request(tqn::transport_t* transport, const char*, int32_t, char* out,
                                      int32_t* out_length) {
  tqn::header_map_t* h = nullptr;
  if (!transport || transport->get_opt(0, &h) != 0 || !h) return air_result::failure;
  const std::string line = header(*h, "MOTHEDS");
  int result = 0;
  const size_t at = line.find("/r");
  if (at != std::string::npos) result = std::atoi(line.c_str() + at + 2);
  const bool rtsp = line.find("RTSP/1.0") != std::string::npos;
  {
    std::lock_guard<std::mutex> hold(mu_);
    if (!header(*h, "X-Torn").empty()) torn_ = std::atoi(header(*h, "X-Torn").c_str());
    if (!header(*h, "X-Session").empty()) session_ = header(*h, "X-Session");
    if (!header(*h, "X-Reverse").empty()) reverse_session_ = header(*h, "X-Reverse");
    const std::string key = header(*h, "X-Key");
    if (key.size() == 64) {
      const std::vector<uint8_t> k = tqn::test::from_hex(key);
      if (k.size() == 32) {
        std::memcpy(key_, k.data(), 32);
        has_key_ = true;
      }
    }
  }
  {
    std::lock_guard<std::mutex> hold(rec_->mu);
    rec_->results.push_back(result);
    if (header(*h, "X-Auth") == "1") rec_->authorized = true;
    // A pair-verify that proves the remembered key authorises, as the real object does.
    if (rec_->has_remembered_key && has_key_ && std::memcmp(rec_->remembered_key, key_, 32) == 0)
      rec_->authorized = true;
  }
  const int n = std::snprintf(out, static_cast<size_t>(*out_length), "%s 200 OK\r\nX-R: %d\r\nContent-Length: 0\r\n\r\n",
                              rtsp ? "RTSP/1.0" : "HTTP/1.1", result);
  *out_length = n;
  return result;
}

void scripted_protocol::set_authorized(bool authorized) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->authorized = authorized;
  ++rec_->authorized_sets;
}
void scripted_protocol::get_authorized(bool* authorized) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  if (authorized) *authorized = rec_->authorized;
}
void scripted_protocol::set_password(const std::string& password) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->password = password;
}
void scripted_protocol::get_session_id(std::string* out) {
  std::lock_guard<std::mutex> hold(mu_);
  *out = session_;
}
void scripted_protocol::get_reverse_session_id(std::string* out) {
  std::lock_guard<std::mutex> hold(mu_);
  *out = reverse_session_;
}
void scripted_protocol::get_reverse_request(const char** data, int32_t* length) {
  static const char kReverse[] = "POST /event HTTP/1.1\r\nX-Reverse-Event: 1\r\nContent-Length: 0\r\n\r\n";
  *data = kReverse;
  *length = static_cast<int32_t>(sizeof kReverse - 1);
}
void scripted_protocol::set_ports(const air_ports_t& ports) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->ports = ports;
  ++rec_->ports_set;
}
int scripted_protocol::on_mirror_data(const char* data, int32_t length) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  const std::string bytes(data, static_cast<size_t>(length));
  if (bytes.find("REFUSE") != std::string::npos) return air_mirror_refused;
  rec_->mirror_bytes += bytes;
  return 0;
}
int scripted_protocol::on_audio_packet(const char* data, int32_t length) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->audio_packets.emplace_back(data, static_cast<size_t>(length));
  return 0;
}
int scripted_protocol::get_torn_down_stream() {
  std::lock_guard<std::mutex> hold(mu_);
  return torn_;
}
void scripted_protocol::set_mobile_display_size(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->mobile_width = width;
  rec_->mobile_height = height;
}
void scripted_protocol::set_desktop_display_size(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->desktop_width = width;
  rec_->desktop_height = height;
}
bool scripted_protocol::get_verified_sender_key(uint8_t* key) {
  std::lock_guard<std::mutex> hold(mu_);
  if (!has_key_) return false;
  if (key) std::memcpy(key, key_, 32);
  return true;
}
void scripted_protocol::set_remembered_sender_key(const uint8_t* key) {
  std::lock_guard<std::mutex> hold(rec_->mu);
  rec_->has_remembered_key = key != nullptr;
  if (key) std::memcpy(rec_->remembered_key, key, 32);
}

script_factory::script_factory() { sk_set_protocol_factory(&script_factory::make, this); }
script_factory::~script_factory() { sk_set_protocol_factory(nullptr, nullptr); }

if_air_protocol* script_factory::make(void* self) {
  auto* f = static_cast<script_factory*>(self);
  auto rec = std::make_shared<script_record>();
  std::lock_guard<std::mutex> hold(f->mu_);
  rec->id = static_cast<int>(f->records_.size());
  f->records_.push_back(rec);
  return new scripted_protocol(rec);
}

std::vector<std::shared_ptr<script_record>> script_factory::records() {
  std::lock_guard<std::mutex> hold(mu_);
  return records_;
}
size_t script_factory::made() {
  std::lock_guard<std::mutex> hold(mu_);
  return records_.size();
}
std::shared_ptr<script_record> script_factory::last() {
  std::lock_guard<std::mutex> hold(mu_);
  return records_.empty() ? nullptr : records_.back();
}

int32_t recording_server_sink::on_server_msg(int32_t id, int32_t type, void* data, int32_t length) {
  event_t e{id, type, {}};
  if (id == sk_event::password_mode && data && length == 4) *static_cast<int32_t*>(data) = password_mode;
  if (id == sk_event::failure_text && data) {
    const char16_t* text = static_cast<const char16_t*>(data);
    for (int i = 0; i < length && text[i]; ++i) e.data.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  } else if (id == sk_event::metadata && data) {
    const char* const* texts = static_cast<const char* const*>(data);
    e.data = std::string(texts[0]) + "|" + texts[1] + "|" + texts[2];
  } else if (data && length > 0 && id != sk_event::password_mode) {
    e.data.assign(static_cast<const char*>(data), static_cast<size_t>(length));
  }
  {
    std::lock_guard<std::mutex> hold(mu_);
    events_.push_back(e);
  }
  if (hook) hook(id, type);
  return 0;
}

std::vector<recording_server_sink::event_t> recording_server_sink::events() {
  std::lock_guard<std::mutex> hold(mu_);
  return events_;
}
size_t recording_server_sink::count(int32_t id) {
  std::lock_guard<std::mutex> hold(mu_);
  size_t n = 0;
  for (const auto& e : events_) n += e.id == id;
  return n;
}
void recording_server_sink::clear() {
  std::lock_guard<std::mutex> hold(mu_);
  events_.clear();
}

}  // namespace skylent_test
