"""Checks that libtqnutil.so exports exactly the interface Parlane binds by name."""
import subprocess
import sys

WANT = {
    "tqn::thread_mutex_recursive::thread_mutex_recursive()",
    "tqn::thread_mutex_recursive::~thread_mutex_recursive()",
    "tqn::util_init(int, int, int, char const*, unsigned int, unsigned int)",
    "tqn::util_uninit(int)",
    "tqn::register_logger(int, char const*, int, tqn::log_it*, unsigned int)",
    "tqn::q_rand()",
    "tqn::msg_db_t::new_instance(unsigned int)",
    "tqn::msg_db_t::_read(void*, unsigned int, unsigned int*, bool)",
    "tqn::msg_db_t::_write(void const*, unsigned int, unsigned int*)",
    "tqn::msg_db_t::peek(void*, unsigned int, unsigned int) const",
    "tqn::msg_db_t::release()",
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
