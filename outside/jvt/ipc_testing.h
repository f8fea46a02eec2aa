// Test hooks of the IPC channel (off by default; tests only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "outside/jvt/ipc_channel.h"

namespace outside::jvt::testing {

// Puts channel sockets into `folder` instead of the per-user folder (empty: back to the
// default). With permissive the folder is made 0777 and sockets 0666, so that a process of
// another user reaches a socket and the server's own peer check is what refuses it.
void set_channel_folder(const std::string& folder, bool permissive);

// A channel on an already-connected stream socket (taken; no peer check): frames as on a
// served channel. Start it as any channel.
std::unique_ptr<tqn_ipc::CIPCChannelThread> make_connected_channel(int fd,
                                                                   tqn_ipc::Channel::Listener* listener);

// The channel's frame reader over a byte stream: hands each whole frame's message (owned) to
// on_msg; the number of messages, or -1 when the stream is broken (frames before the break
// are still handed over). A partial frame at the end is left unread.
int scan_frames(const uint8_t* data, size_t size, const std::function<void(Jvt::JvtMQ_Msg*)>& on_msg);

}  // namespace outside::jvt::testing
