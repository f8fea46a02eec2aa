/* The module loaded by plat_module_test. */
int platmod_add(int a, int b) { return a + b; }

static int g_counter;
int platmod_bump(void) { return ++g_counter; }
