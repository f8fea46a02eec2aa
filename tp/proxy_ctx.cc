#include "tp/proxy_ctx.h"

#include <new>

#include "util/log.h"
#include "util/result.h"

namespace tqn {

proxy_ctx_t* proxy_ctx_t::new_instance(PROXY_TYPE type, const signed char* host,
                                       unsigned short port, const signed char* authentication,
                                       proxy_ctx_t* chain) {
  proxy_ctx_t* p = new (std::nothrow) proxy_ctx_t();
  if (!p) return nullptr;
  p->m_type = type;
  p->m_host = host ? reinterpret_cast<const char*>(host) : "";
  p->m_port = port;
  p->m_authentication = authentication ? reinterpret_cast<const char*>(authentication) : "";
  if (!p->m_authentication.empty()) {
    TQN_LOG_INFO("proxy_ctx_t::proxy_ctx_t() with authentication *********, this = "
                 << static_cast<const void*>(p) << "\n");
  } else {
    TQN_LOG_INFO("proxy_ctx_t::proxy_ctx_t() without authentication, this = "
                 << static_cast<const void*>(p) << "\n");
  }
  if (chain) add_proxy(p, chain);
  return p;
}

proxy_ctx_t::~proxy_ctx_t() {
  proxy_ctx_t* next = m_next;
  proxy_ctx_t* prev = m_prev;
  m_next = nullptr;
  m_prev = nullptr;
  if (prev) prev->m_next = next;  // our reference on next moves to prev
  if (next) next->m_prev = prev;
  // Without a previous entry nobody takes the reference over: drop it (the rest of the chain
  // goes with it unless somebody else holds it).
  if (!prev && next) next->release();
}

int proxy_ctx_t::join_credentials(const char* username, const char* password, size_t max, std::string* out) {
  const std::string user = username ? username : "";
  if (user.find(':') != std::string::npos) return rc::invalid;
  std::string text = user;
  if (password) {
    text += ':';
    text += password;
  }
  if (text.size() > max) return rc::too_long;
  if (out) *out = std::move(text);
  return 0;
}

int proxy_ctx_t::set_authentication(const char* username, const char* password) {
  TQN_LOG_INFO("proxy_ctx_t::set_authentication username **** password ****, this = "
               << static_cast<const void*>(this) << "\n");
  const int r = join_credentials(username, password, 1023, &m_authentication);  // the text buffer's size
  if (r != 0) {
    TQN_LOG_ERROR("proxy_ctx_t::set_authentication refused, result = " << r << ", this = "
                  << static_cast<const void*>(this) << "\n");
  }
  return r;
}

proxy_ctx_t* proxy_ctx_t::get_first() {
  proxy_ctx_t* p = this;
  while (p->m_prev) p = p->m_prev;
  return p;
}

proxy_ctx_t* proxy_ctx_t::get_last() {
  proxy_ctx_t* p = this;
  while (p->m_next) p = p->m_next;
  return p;
}

int proxy_ctx_t::get_count() {
  int n = 0;
  for (proxy_ctx_t* p = get_first(); p; p = p->m_next) ++n;
  return n;
}

int proxy_ctx_t::add_proxy(proxy_ctx_t* entry, proxy_ctx_t* chain) {
  if (!entry) return rc::invalid;
  if (!chain) return rc::invalid;
  proxy_ctx_t* chain_first = chain->get_first();
  proxy_ctx_t* entry_first = entry->get_first();
  for (proxy_ctx_t* p = chain_first; p; p = p->m_next)
    if (p == entry) return rc::present;
  for (proxy_ctx_t* p = entry_first; p; p = p->m_next)
    if (p == chain) return rc::present;
  proxy_ctx_t* last = chain->get_last();
  entry->add_ref();
  last->m_next = entry;
  entry->m_prev = last;
  return 0;
}

std::string proxy_ctx_t::get_proxy() const {
  std::string s = m_host + ":" + std::to_string(m_port);
  if (s.size() > 1023) s.resize(1023);
  return s;
}

bool proxy_ctx_t::all_idle(proxy_ctx_t* entry) {
  for (proxy_ctx_t* p = entry; p; p = p->m_next)
    if (p->m_state != 0) return false;
  return true;
}

void proxy_ctx_t::reset_round(proxy_ctx_t* entry) {
  if (!entry) return;
  for (proxy_ctx_t* p = entry->get_first(); p; p = p->m_next)
    if (p->m_state == 0) p->m_state = 2;
}

}  // namespace tqn
