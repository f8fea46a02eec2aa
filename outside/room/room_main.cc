#include "outside/room/module_host.h"

int main(int argc, char** argv) { return outside::room::RoomMain(argc, argv); }
