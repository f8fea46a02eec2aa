// The room's sink of Parlane's user-interface calls: it prints each call ("room: sink ..."),
// frees nothing and keeps no pointer it is given. The three asking places (the certificate
// prompt, the URL-action filter, the room-detection event) answer the room's switch
// "--room-sink-answer=N" (0 when absent).
#pragma once

class IKVPTAppSink;

namespace outside::room {

// The sink for the room's life; null until made.
IKVPTAppSink* MakePrintingSink(int answer);
void FreePrintingSink(IKVPTAppSink* sink);

// Registers the sink with the module's IKVPTAppAPI (place 15); its answer.
int RegisterPrintingSink(void* ptapp_api, IKVPTAppSink* sink);

}  // namespace outside::room
