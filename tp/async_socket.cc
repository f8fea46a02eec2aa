#include "tp/async_socket.h"

#include <string>

#include "tp/async_socket_mt.h"
#include "tp/async_socket_st.h"
#include "tp/multi_socket.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

void async_socket_sink_it::on_connect_ex(int, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) {}

void async_socket_sink_it::on_error(int sys_err, int user_err, async_socket_it* socket) {
  TQN_LOG_WARNING("async_socket_sink_it::on_error, sys_err = " << sys_err << ", user_err = " << user_err
                  << ", socket = " << static_cast<const void*>(socket)
                  << ", this = " << static_cast<const void*>(this) << "\n");
}

int async_socket_sink_it::set_opt(int, void*) { return 0; }
int async_socket_sink_it::get_opt(int, void*) { return 0; }

thread_wrapper_t* network_thread(thread_wrapper_t* given) {
  if (given) return given;
  thread_mgr_t* mgr = thread_mgr_t::instance();
  if (!mgr) return nullptr;
  thread_wrapper_t* t = mgr->get_thread(thread_type::network);
  if (t) return t;
  return mgr->create_thread(thread_type::network, 0x1000001, 8192, true, "orva.network", -1);
}

async_socket_it* async_socket_it::new_instance(socket_ctx_t* ctx, thread_wrapper_t* thread) {
  if (!ctx) return nullptr;
  thread_wrapper_t* net = network_thread(thread);
  if (!net) return nullptr;
  if (net->flags() & (thread_flag::event | thread_flag::adopt)) return nullptr;
  if (!(net->flags() & thread_flag::socket)) return nullptr;
  thread_wrapper_t* me = thread_wrapper_t::current();
  if (!me) {
    thread_mgr_t* mgr = thread_mgr_t::existing();
    me = mgr ? mgr->find_thread(plat::thread::current_id()) : nullptr;
  }
  if (me != net && !me) return nullptr;
  auto make = [&](bool secondary) -> async_socket_it* {
    if (me == net) return new async_socket_st(ctx, net, secondary, nullptr);
    return new async_socket_mt(ctx, net, me, secondary, nullptr);
  };
  if (tp_flag::has(static_cast<uint32_t>(ctx->m_flags), tp_flag::multi)) {
    // One logical connection over m_multi_count parallel ones.
    auto* client = new multi_client_t(ctx);
    for (int i = 0; i < ctx->m_multi_count; ++i) client->add_socket(make(i != 0));
    return client;
  }
  return make(false);
}

async_socket_it* create_listen_socket(const char* address, async_socket_sink_it* sink, int backlog,
                                      thread_wrapper_t* thread) {
  socket_ctx_ptr ctx(socket_ctx_t::from_text(address ? address : "", 0, 0xFFFFFFFFu));
  if (!ctx) return nullptr;
  async_socket_it* s = async_socket_it::new_instance(ctx.get(), thread);
  if (!s) return nullptr;
  if (s->listen(sink, backlog) != 0) {
    s->dispose();
    return nullptr;
  }
  return s;
}

async_socket_it* create_connect_socket(const char* local, const char* remote, async_socket_sink_it* sink,
                                       unsigned time_wait, proxy_ctx_t* proxy, thread_wrapper_t* thread) {
  if (!remote) return nullptr;
  socket_ctx_ptr rctx(socket_ctx_t::from_text(remote, 0, 0xFFFFFFFFu));
  socket_ctx_ptr lctx;
  if (local) {
    lctx = socket_ctx_t::from_text(local, kOptBindLocal, 0xFFFFFFFFu);
  } else {
    std::string text = remote;
    const size_t sep = text.find("://");
    text = (sep == std::string::npos ? std::string() : text.substr(0, sep + 3)) + "0.0.0.0:0";
    lctx = socket_ctx_t::from_text(text, 0, 0xFFFFFFFFu);
  }
  if (!rctx || !lctx) return nullptr;
  async_socket_it* s = async_socket_it::new_instance(lctx.get(), thread);
  if (!s) return nullptr;
  const int r = s->connect(rctx.get(), sink, time_wait, proxy);
  // 17: the connection goes on (name resolution); the caller gets the socket.
  if (r != 0 && r != rc::pending) {
    s->dispose();
    return nullptr;
  }
  return s;
}

}  // namespace tqn
