// The record store of the launch parameters: its two sections and every item key the module
// and the meeting process exchange, and the text form in which the process sends one item.
#pragma once

namespace conf_record {

// Items this module puts in for the meeting process.
inline constexpr wchar_t kSectionPT[] = L"lcp.record.section.pt";
// Items about the process's environment and the computer-audio state.
inline constexpr wchar_t kSectionConfAgent[] = L"lcp.record.section.confagent";

// Section "lcp.record.section.pt".
inline constexpr wchar_t kInitTime[] = L"recordkey.pt.init_time";
inline constexpr wchar_t kInitVideoAppTime[] = L"recordkey.pt.init_video_app_time";
inline constexpr wchar_t kJoinOrvaToken[] = L"recordkey.joinparam.orvatoken";
inline constexpr wchar_t kJoinQak[] = L"recordkey.joinparam.qak";
inline constexpr wchar_t kUserEventLog[] = L"recordkey.user.event.log";
inline constexpr wchar_t kUserProfileB64[] = L"recordkey.pt.user.profile.b64pb";
inline constexpr wchar_t kUserInputName[] = L"user_input_name";
inline constexpr wchar_t kJoinPageUss[] = L"jmp.uss";
inline constexpr wchar_t kJoinPageSource[] = L"jmp.source";
inline constexpr wchar_t kJoinPageNumberFromUI[] = L"jmp.is_cn_from_ui";
inline constexpr wchar_t kWebServiceCluster[] = L"key.ws.cluster";
inline constexpr wchar_t kDisableScreenShare[] = L"recordkey.config.disable_screen_share";
inline constexpr wchar_t kDisableChat[] = L"recordkey.config.disable_chat";
inline constexpr wchar_t kDisableFileTransfer[] = L"recordkey.config.disable_ft";
inline constexpr wchar_t kDisableLocalRecord[] = L"recordkey.config.disable_local_record";
inline constexpr wchar_t kDisableCloudRecord[] = L"recordkey.config.disable_cmr";
inline constexpr wchar_t kDisableSendVideo[] = L"recordkey.config.disable_send_video";
inline constexpr wchar_t kDisableRecvVideo[] = L"recordkey.config.disable_recv_video";
inline constexpr wchar_t kDisableVideo[] = L"recordkey.config.disable_video";
inline constexpr wchar_t kDisableAnnotation[] = L"recordkey.config.disable_annotation";
inline constexpr wchar_t kIsMultiJoin[] = L"recordkey.joinparam.is_multi_join";
inline constexpr wchar_t kRemindedRecordingConfUuids[] = L"reminded.recording.conf.uuids";
inline constexpr wchar_t kDefaultMuteAudio[] = L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO";
inline constexpr wchar_t kDefaultMuteVideo[] = L"PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO";
inline constexpr wchar_t kJoinRoomToken[] = L"recordkey.joinparam.roomtoken";
inline constexpr wchar_t kJoinDeviceId[] = L"recordkey.joinparam.deviceid";
inline constexpr wchar_t kJoinScheduleOption[] = L"recordkey.joinparam.scheduleoption";
inline constexpr wchar_t kSipVideoCallRequestId[] = L"sip.video.call.req.id";
// "1" start result due, "2" join result due, "0" reported.
inline constexpr wchar_t kSipVideoCallResultType[] = L"notify.sip.video.call.result.type";
inline constexpr wchar_t kNonce[] = L"nonce";

// Section "lcp.record.section.confagent".
inline constexpr wchar_t kAdminAlreadyIs[] = L"recordkey.admin.already_is";
inline constexpr wchar_t kAdminElevatorBroken[] = L"recordkey.admin.elevator.broken";
inline constexpr wchar_t kNetDscp[] = L"recordkey.net.dscp";
inline constexpr wchar_t kNetBandwidthEnable[] = L"recordkey.net.bandwidth.enable";
inline constexpr wchar_t kNetBandwidth[] = L"recordkey.net.bandwidth";
inline constexpr wchar_t kInComputerAudio[] = L"recordkey.in.computer.audio";

// The key/value update that carries one item: key, separator, value, separator, section.
inline constexpr wchar_t kAppRecordUpdateKey[] = L"com.orva.client.meet.apprecord";
inline constexpr wchar_t kRecordItemSeparator[] = L"__record__item__seperator__";

}  // namespace conf_record
