// parlane_test_runtime is the module's archives linked whole (kestrinptappmodule/CMakeLists.txt);
// a library needs one source of its own.
