"""Checks that libtqntp.so exports exactly the interface Parlane binds by name."""
import subprocess
import sys

WANT = {
    "tqn::socket_ctx_t::new_instance(signed char const*, unsigned int, unsigned int, tqn::msg_db_t*)",
    "tqn::socket_ctx_t::new_instance(signed char const*, unsigned short, unsigned int, unsigned int, unsigned int, tqn::msg_db_t*)",
    "tqn::proxy_ctx_t::new_instance(tqn::PROXY_TYPE, signed char const*, unsigned short, signed char const*, tqn::proxy_ctx_t*)",
    "tqn::async_socket_it::new_instance(tqn::socket_ctx_t*, tqn::thread_wrapper_t*)",
    "tqn::async_socket_sink_it::on_connect_ex(int, tqn::async_socket_it*, tqn::thread_wrapper_t*, tqn::socket_ctx_t*)",
    "tqn::async_socket_sink_it::on_error(int, int, tqn::async_socket_it*)",
    "tqn::async_socket_sink_it::set_opt(int, void*)",
    "tqn::async_socket_sink_it::get_opt(int, void*)",
    "tqn::tp_init(int, char const*, char const*, char const*, char const*, char const*, char const*, char const*, char const*, char const*, char const*)",
    "tqn::tp_uninit()",
    "tqn::tp_banner()",
    "tqn::get_wifi_ssid(unsigned int*, char*)",
}


def main():
    nm, lib = sys.argv[1], sys.argv[2]
    out = subprocess.run([nm, "-DC", "--defined-only", lib], check=True, capture_output=True,
                         text=True).stdout
    have = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWwDdBbRrVvi":
            have.add(parts[2])
    missing = WANT - have
    extra = have - WANT
    for name in sorted(missing):
        print("missing export:", name)
    for name in sorted(extra):
        print("unexpected export:", name)
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
