// The join parameters of a pairing-code request, filled by the application from the running
// conference.
#pragma once

namespace KV_webservice {
struct PairingJoinParams;
}  // namespace KV_webservice

// Copies the running conference's meeting id, join link and shown name, and its launch records'
// join token and access key ("recordkey.joinparam.orvatoken" and "recordkey.joinparam.qak" of
// "lcp.record.section.pt") into the record; what is missing stays as it was.
void FillPairingJoinParams(KV_webservice::PairingJoinParams* record);
