// The share proxy's inputs from a sender. Mode 1 (default): deciphered command documents through
// on_process against a server with a password and the one-sender flag. Mode 2: deciphered data
// messages of every type through the dispatch of a data connection whose pipeline is built over
// recording doubles. Mode 3: random ciphertexts through both decipher front ends (the first
// byte picks the port).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/engine/content.h"
#include "skylent/server/asproxy_server.h"
#include "skylent/server/tests/asproxy_doubles.h"
#include "util/msg_db.h"

#ifndef ASPROXY_FUZZ_MODE
#define ASPROXY_FUZZ_MODE 1
#endif

namespace {

const uint8_t kFuzzKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqn::ref_auto_ptr<asproxy_server> server(new asproxy_server(nullptr));
  server->set_password("secret77");
  server->set_single_sender(1);
  server->set_crypto(kFuzzKey, sizeof kFuzzKey, kFuzzKey, sizeof kFuzzKey);
#if ASPROXY_FUZZ_MODE == 1
  tqn::ref_auto_ptr<asproxy_cmd_adaptor> cmd(new asproxy_cmd_adaptor(server.get()));
  cmd->on_process(reinterpret_cast<const char*>(data), size);
#elif ASPROXY_FUZZ_MODE == 2
  Pelam::SetDSSessionCreator(&asproxy_test::create_session);
  asproxy::set_playout_factory(&asproxy_test::create_engine, &asproxy_test::destroy_engine);
  tqn::ref_auto_ptr<asproxy_data_adaptor> d(new asproxy_data_adaptor(server.get()));
  if (size > 0 && (data[0] & 1)) d->build_pipeline(1, 1);
  if (size > 1) d->dispatch(data + 1, size - 1);
  d->on_lack_of_data();
  d->teardown_pipeline();
  asproxy_test::reset_log();
#else
  asproxy_test::null_socket socket;
  tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(size ? size : 1));
  if (m && size > 1) m->_write(data + 1, static_cast<uint32_t>(size - 1), nullptr);
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  if (size > 0 && (data[0] & 1)) {
    tqn::ref_auto_ptr<asproxy_cmd_adaptor> cmd(new asproxy_cmd_adaptor(server.get()));
    server->create_cmd_crypto_ctx(&enc, &dec);
    cmd->set_crypto(enc, dec);
    cmd->on_data_indicate(m, &socket, nullptr);
  } else {
    tqn::ref_auto_ptr<asproxy_data_adaptor> d(new asproxy_data_adaptor(server.get()));
    server->create_data_crypto_ctx(&enc, &dec);
    d->set_crypto(enc, dec);
    d->on_data_indicate(m, &socket, nullptr);
  }
  if (m) m->release();
#endif
  server->on_stop_server();
  return 0;
}
