#pragma once

// The ids of the messages the room host sends a loaded module's client. The host and every
// module compare them as whole texts, so both sides take them from here.
namespace Jvt::HostMessage {

inline constexpr char kAfterInit[] = "com.Orva.app.mainboard.notifyAfterInit";
inline constexpr char kBeforeTerm[] = "com.Orva.app.mainboard.notifyBeforeTerm";
inline constexpr char kAppActive[] = "com.Orva.app.mainboard.appActive";
inline constexpr char kAppInActive[] = "com.Orva.app.mainboard.appInActive";
inline constexpr char kNetworkState[] = "com.Orva.app.mainboard.networkState";
inline constexpr char kAppEvent[] = "com.Orva.app.mainboard.appEvent";

}  // namespace Jvt::HostMessage
