// The room application's Skylent side: `room --skylent[=PATH] [options]` starts Skylent (or
// attaches to a running one), serves its callback interface, drives a receiver instance over
// local RPC, prints every message and data block in plain words, and reads the pictures and
// sound Skylent hands over through the shared sections.
//
//   --skylent[=PATH]     the skylent program (default: beside the room program, else the build
//                        tree's skylent/app/skylent)
//   --attach=PID         drive a running Skylent instead of starting one
//   --instance=N         the instance id passed to create (default 1)
//   --name=TEXT          receiver name (capability 48)
//   --password=TEXT      password (capability 49; printed as its length only)
//   --pass-type=N        0 none, 1 the password above, 2 on-screen passcode (capability 50)
//   --window-mode=N      32 windowed, 33 room display (capability 53)
//   --push-pictures      hand pictures over (capability 57)
//   --push-sound         hand sound over (start flag bit 1)
//   --create-only        make the instance (and set its capabilities) without starting it
//   --section=NAME       the room names (and makes) the picture section (capability 58)
//   --flags=N            start flags (default 0; bit 0: not advertised until published)
//   --out=DIR            where the latest picture (I420 and PNG) and the sound (WAV) go
//   --publish            asks Skylent to advertise on the host's own bus: real rooms only
//   --answer=MSG:VALUE   answer callback message MSG with VALUE (1 or -9999: not delivered)
//   --caps=CODE:HEX      one more capability with raw bytes (repeatable, after the others)
//   --until=MSG          end after message MSG arrived (repeatable: all of them)
//   --render-window=X,Y,W,H  once a sender shows pictures, ask Skylent for a window of its own
//                        at that screen rectangle showing the sender's pictures (added, then
//                        attached to the player; removing it detaches it), removed again
//                        before the instance stops
//   --frames=FILE        the `ffmpeg -f framemd5` list of the clip the sender shows: at the end
//                        the room says how many pictures arrived, how many are frames of the
//                        clip, whether every one is, in the clip's order, and whether the last
//                        is the clip's last
//
// Once started, SIGUSR2 publishes the receiver (publish 1) and SIGUSR1 withdraws it (publish 0).
// Ctrl-C (or --until) stops and destroys the instance, sets the exit event and waits for
// Skylent's end. Exit code 0 when everything went as asked.
#pragma once

namespace outside::room {

// True when the command line asks for the Skylent side.
bool WantsSkylent(int argc, char** argv);
int SkylentRoomMain(int argc, char** argv);

}  // namespace outside::room
