// Result codes of the end-to-end message operations (encoding and decoding of message text,
// invitations): the messenger queues a message on 37 and asks for its key.
#pragma once

namespace ns_orva_messager {

enum E2ECodingResult {
  E2ECode_Done = 0,
  E2ECode_Failed = 1,
  E2ECode_NotInitialised = 3,
  E2ECode_BadArgument = 5,
  E2ECode_MyStateNotReady = 30,
  E2ECode_NoValidKey = 31,
  E2ECode_CryptoFailed = 33,
  E2ECode_KeyBeingFetched = 37,
};

// The form of `AES256_Encode` that message text uses (AES-256-GCM, docs/host-crypto.md).
constexpr int kE2EMessageCipherMode = 1;

}  // namespace ns_orva_messager
