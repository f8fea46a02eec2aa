#include "tp/dns_provider.h"

#include <cstring>
#include <mutex>

#include "platform/net/net.h"
#include "platform/net/resolver.h"
#include "util/log.h"
#include "util/result.h"
#include "util/singleton.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"
#include "tp/resolve_observer.h"

namespace tqn {

namespace {

std::mutex g_dns_mu;
dns_provider_t* g_dns = nullptr;
bool g_dns_destroyed = false;

class dns_resolve_msg final : public msg_it {
 public:
  dns_resolve_msg(dns_provider_t* p, socket_ctx_t* ctx, thread_wrapper_t* caller, observer_it* o)
      : msg_it(1010), p_(p), ctx_(ctx), caller_(caller), observer_(o) {}
  void execute() override { p_->async_resolve_i(ctx_.get(), caller_.get(), observer_.get()); }

 private:
  dns_provider_t* p_;
  socket_ctx_ptr ctx_;
  ref_auto_ptr<thread_wrapper_t> caller_;
  ref_auto_ptr<observer_it> observer_;
};

class dns_observer_msg final : public msg_it {
 public:
  dns_observer_msg(socket_ctx_t* ctx, observer_it* o, plat::thread::thread_id lookup)
      : msg_it(1011), ctx_(ctx), observer_(o), lookup_(lookup) {}
  void execute() override {
    if (observer_) {
      if (observer_->cancelled()) {
        TQN_LOG_INFO("dns_observer_msg::on_message , m_observer.get() = "
                     << static_cast<const void*>(observer_.get()) << "has been canceled, this = "
                     << static_cast<const void*>(this) << "\n");
      } else {
        observer_->on_notify("dns_provider", reinterpret_cast<uintptr_t>(ctx_.get()));
      }
    }
    if (dns_provider_t* p = dns_provider_t::existing()) p->recycle(lookup_);
  }

 private:
  socket_ctx_ptr ctx_;
  ref_auto_ptr<observer_it> observer_;
  plat::thread::thread_id lookup_;
};

class dns_clear_msg_t final : public msg_it {
 public:
  explicit dns_clear_msg_t(dns_provider_t* p) : msg_it(1012), p_(p) {}
  void execute() override { (void)p_; }

 private:
  dns_provider_t* p_;
};

}  // namespace

dns_provider_t* dns_provider_t::instance() {
  std::lock_guard<std::mutex> hold(g_dns_mu);
  if (!g_dns && !g_dns_destroyed) {
    g_dns = new dns_provider_t();
    singleton_life_t::instance().add(&dns_provider_t::cleanup);
  }
  return g_dns;
}

dns_provider_t* dns_provider_t::existing() {
  std::lock_guard<std::mutex> hold(g_dns_mu);
  return g_dns;
}

void dns_provider_t::cleanup() {
  dns_provider_t* p;
  {
    std::lock_guard<std::mutex> hold(g_dns_mu);
    p = g_dns;
    g_dns = nullptr;
    g_dns_destroyed = true;
  }
  delete p;
}

void dns_provider_t::destroy_instance() {
  dns_provider_t* p;
  {
    std::lock_guard<std::mutex> hold(g_dns_mu);
    p = g_dns;
    g_dns = nullptr;
    g_dns_destroyed = false;
  }
  singleton_life_t::instance().remove(&dns_provider_t::cleanup);
  if (p) {
    p->stop();
    delete p;
  }
}

thread_wrapper_t* dns_provider_t::new_lookup_thread(size_t channel_size) {
  thread_mgr_t* mgr = thread_mgr_t::instance();
  if (!mgr) return nullptr;
  return mgr->create_thread(thread_type::dns, 0x1000002, channel_size, true, "orva.dns", 0);
}

dns_provider_t::dns_provider_t() { m_current = new_lookup_thread(0); }

dns_provider_t::~dns_provider_t() {
  thread_mgr_t* mgr = thread_mgr_t::existing();
  if (mgr) {
    for (auto& t : m_idle) mgr->remove_thread(t->os_thread_id());
    m_idle.clear();
    mgr->stop_thread(thread_type::dns);
  }
  m_cache.clear();
  m_current.reset();
}

int dns_provider_t::lookup(socket_ctx_t* ctx) {
  if (!ctx) return rc::invalid;
  auto_lock<const dns_provider_t> hold(*this);
  for (cache_entry& e : m_cache) {
    socket_ctx_t* c = e.ctx.get();
    if (!c->m_resolved) continue;
    if (c == ctx) return 0;
    if (c->m_host == ctx->m_host) {
      socket_ctx_t::merge_resolved(c, ctx);
      return 0;
    }
  }
  return rc::not_found;
}

void dns_provider_t::timer_work() {
  auto_lock<const dns_provider_t> hold(*this);
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    const uint32_t age = it->created.elapsed();
    if (it->ctx->m_resolved && age >= m_lifetime) {
      TQN_LOG_INFO("dns_provider_t::timer_work release dns item , it->second->m_host = "
                   << it->ctx->m_host << ":" << it->ctx->get_display_addr() << ", cached:" << age
                   << "ms, this = " << static_cast<const void*>(this) << "\n");
      it = m_cache.erase(it);
    } else {
      ++it;
    }
  }
}

int dns_provider_t::async_resolve(socket_ctx_t* ctx, observer_it* observer) {
  TQN_LOG_INFO("dns_provider_t::async_resolve , ctx = " << (ctx ? ctx->to_stream() : std::string("NULL"))
               << ", observer = " << static_cast<const void*>(observer)
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (!ctx) return rc::invalid;
  timer_work();
  if (lookup(ctx) == 0) return 0;
  thread_wrapper_t* caller = thread_wrapper_t::current();
  if (!caller) {
    thread_mgr_t* mgr = thread_mgr_t::existing();
    caller = mgr ? mgr->find_thread(plat::thread::current_id()) : nullptr;
  }
  if (!caller) return rc::not_init;
  auto_lock<const dns_provider_t> hold(*this);
  if (!m_current && !m_idle.empty()) {
    m_current = m_idle.front();
    m_idle.erase(m_idle.begin());
  }
  if (!m_current) m_current = new_lookup_thread(512);
  if (!m_current) {
    // No lookup thread can be had: the request fails through the observer, as a failed lookup.
    if (observer) {
      msg_it* m = new dns_observer_msg(nullptr, observer, 0);
      if (caller->enqueue_msg(m) != 0) m->release();
    }
    return rc::pending;
  }
  msg_it* m = new dns_resolve_msg(this, ctx, caller, observer);
  if (m_current->enqueue_msg(m) != 0) {
    m->release();
    if (observer) {
      msg_it* f = new dns_observer_msg(nullptr, observer, 0);
      if (caller->enqueue_msg(f) != 0) f->release();
    }
    m_current.reset();
    return rc::pending;
  }
  if (!m_idle.empty()) m_current.reset();
  else m_current = new_lookup_thread(512);
  return rc::pending;
}

int dns_provider_t::async_resolve_i(socket_ctx_t* ctx, thread_wrapper_t* caller, observer_it* observer) {
  TQN_LOG_INFO("dns_provider_t::async_resolve_i , ctx = " << static_cast<const void*>(ctx)
               << ", listener = " << static_cast<const void*>(caller) << ", observer = "
               << static_cast<const void*>(observer) << ", this = " << static_cast<const void*>(this) << "\n");
  if (!ctx) return rc::invalid;
  int r = lookup(ctx);
  if (r != 0) r = sync_resolve(ctx);
  const plat::thread::thread_id me = plat::thread::current_id();
  if (r != 0) {
    if (caller && observer) {
      msg_it* m = new dns_observer_msg(nullptr, observer, me);
      if (caller->enqueue_msg(m) != 0) m->release();
    }
    TQN_LOG_ERROR("dns_provider_t::async_resolve_i, ctx->m_host = " << ctx->m_host << ", rv = " << r
                  << ", get_last_errno() = " << plat::net::last_error()
                  << ", this = " << static_cast<const void*>(this) << "\n");
    return rc::resolve_failed;
  }
  if (caller && observer) {
    msg_it* m = new dns_observer_msg(ctx, observer, me);
    if (caller->enqueue_msg(m) != 0) m->release();
  }
  return 0;
}

int dns_provider_t::sync_resolve(socket_ctx_t* ctx) {
  if (!ctx) return rc::invalid;
  socket_ctx_ptr hold_ctx(ctx);
  if (lookup(ctx) == 0) return 0;
  tick_stamp_t started;
  std::vector<plat::net::resolved_address> answers;
  const int rv = plat::net::resolve(ctx->m_host.c_str(), &answers);
  if (rv != 0) {
    TQN_LOG_ERROR("dns_provider_t::sync_resolve failed, errno = " << plat::net::last_error()
                  << ", rv = " << rv << ", this = " << static_cast<const void*>(this) << "\n");
    return rc::resolve_failed;
  }
  if (answers.empty()) return rc::resolve_failed;
  auto fill = [ctx](socket_ctx_t* c, const plat::net::resolved_address& a) {
    c->m_family = a.family;
    c->m_addr_ver = a.family == AF_INET ? 1 : 2;
    c->m_addr_len = a.family == AF_INET ? 16 : 28;
    c->m_canon_name = a.canon_name.empty() ? ctx->m_host : a.canon_name;
    const uint16_t port = c->m_addr.v4.sin_port;  // the same offset in both forms
    if (a.family == AF_INET) {
      c->m_addr.v4.sin_family = AF_INET;
      c->m_addr.v4.sin_addr = reinterpret_cast<const sockaddr_in*>(&a.addr)->sin_addr;
    } else {
      c->m_addr.v6.sin6_family = AF_INET6;
      c->m_addr.v6.sin6_flowinfo = 0;
      c->m_addr.v6.sin6_addr = reinterpret_cast<const sockaddr_in6*>(&a.addr)->sin6_addr;
      c->m_addr.v6.sin6_scope_id = reinterpret_cast<const sockaddr_in6*>(&a.addr)->sin6_scope_id;
    }
    c->m_addr.v4.sin_port = port;
    c->m_resolved = true;
  };
  fill(ctx, answers[0]);
  for (size_t i = 1; i < answers.size(); ++i) {
    socket_ctx_ptr c(socket_ctx_t::from_text(ctx->m_addr_text, ctx->m_options, ctx->m_retries,
                                             ctx->m_outband_db));
    if (!c) break;
    c->m_host = ctx->m_host;
    c->m_port = ctx->m_port;
    c->m_addr.v4.sin_port = htons(ctx->m_port);
    fill(c.get(), answers[i]);
    if (socket_ctx_t::is_avaialbe(c.get(), ctx)) {
      TQN_LOG_WARNING("dns_provider_t::sync_resolve duplicate item, ctx = " << ctx->to_stream()
                      << ", cursor_ctx = " << c->to_stream() << ", this = " << static_cast<const void*>(this) << "\n");
      continue;
    }
    socket_ctx_t::add_ctx(c.get(), ctx);
  }
  TQN_LOG_INFO("dns_provider_t::sync_resolve used = " << started.elapsed() << ctx->to_stream()
               << ", this = " << static_cast<const void*>(this) << "\n");
  socket_ctx_ptr copy(socket_ctx_t::clone_chain(ctx));
  if (copy) {
    auto_lock<const dns_provider_t> hold(*this);
    m_cache.push_back({tick_stamp_t(), copy});
  }
  return 0;
}

void dns_provider_t::recycle(plat::thread::thread_id id) {
  if (id == 0) return;
  thread_mgr_t* mgr = thread_mgr_t::existing();
  if (!mgr) return;
  thread_wrapper_t* t = mgr->find_thread(id);
  if (!t) return;
  auto_lock<const dns_provider_t> hold(*this);
  if (m_idle.size() < kMaxIdle) {
    for (auto& i : m_idle)
      if (i.get() == t) return;
    if (m_current.get() == t) return;
    m_idle.emplace_back(t);
  } else {
    mgr->remove_thread(id);
  }
}

void dns_provider_t::stop() {
  thread_mgr_t* mgr = thread_mgr_t::existing();
  {
    auto_lock<const dns_provider_t> hold(*this);
    if (m_current) {
      dns_clear_msg_t* m = new dns_clear_msg_t(this);
      if (m_current->enqueue_msg(m) != 0) m->release();
      m_current.reset();
    }
    m_cache.clear();
  }
  std::vector<ref_auto_ptr<thread_wrapper_t>> idle;
  {
    auto_lock<const dns_provider_t> hold(*this);
    idle.swap(m_idle);
  }
  if (mgr) {
    for (auto& t : idle) mgr->remove_thread(t->os_thread_id());
    mgr->stop_thread(thread_type::dns);
  }
}

size_t dns_provider_t::idle_count() {
  auto_lock<const dns_provider_t> hold(*this);
  return m_idle.size();
}

size_t dns_provider_t::cache_size() {
  auto_lock<const dns_provider_t> hold(*this);
  return m_cache.size();
}

bool dns_provider_t::has_current() {
  auto_lock<const dns_provider_t> hold(*this);
  return static_cast<bool>(m_current);
}

int resolve_step(socket_ctx_t* remote, proxy_ctx_t* proxy, observer_it* observer,
                 socket_ctx_ptr* remote_out, proxy_ctx_ptr* proxy_out, uint32_t* pending) {
  if (proxy) {
    *remote_out = remote;
    *proxy_out = proxy;
  } else if (!remote->m_resolved) {
    *remote_out = remote;
    dns_provider_t* dns = dns_provider_t::instance();
    const int r = dns ? dns->async_resolve(remote, observer) : rc::not_init;
    if (r == rc::pending) ++*pending;
    else if (r != 0) return r;
  }
  return *pending ? rc::pending : 0;
}

}  // namespace tqn
