// The typed fields of the launch parameters that a launch fills, by name (the meeting process
// reads them by the same names).
#pragma once

namespace conf_lcp {

inline constexpr char kAcceptPhoneCall[] = "accept_phone_call";
// Filled from the join's isAutoAccept, next to isAcceptPhoneCall in the field above.
inline constexpr char kJoinOption[] = "join_option";
inline constexpr char kJoinIdText[] = "join_id_text";
inline constexpr char kJoinText2[] = "join_text2";
inline constexpr char kJoinValue[] = "join_value";
inline constexpr char kJoinText3[] = "join_text3";
inline constexpr char kJoinUrl[] = "join_url";  // the meeting item's join record
// Written several times in one fill, and the last write wins: the account's name, then the meeting
// name or the saved one, then the name typed into the meeting item.
inline constexpr char kUserName[] = "user_name";
inline constexpr char kUserId[] = "user_id";
inline constexpr char kSnsId[] = "sns_id";
inline constexpr char kSnsType[] = "sns_type";
inline constexpr char kBigPictureUrl[] = "big_picture_url";
inline constexpr char kLocalPicturePath[] = "local_picture_path";
inline constexpr char kSmallPictureUrl[] = "small_picture_url";
// The account's address, or the one MakeSignedOutEmail builds when nobody is signed in.
inline constexpr char kEmail[] = "email";
inline constexpr char kAccountType[] = "account_type";
inline constexpr char kUserOption[] = "user_option";
inline constexpr char kUserOption2[] = "user_option2";
// This field and the next receive the same device id.
inline constexpr char kDeviceId[] = "device_id";
inline constexpr char kDeviceId2[] = "device_id2";
inline constexpr char kJoinTrackingCode[] = "join_tracking_code";
inline constexpr char kSystemDescription[] = "system_description";
inline constexpr char kNatResult[] = "nat_result";
inline constexpr char kPublicAddress[] = "public_address";
// Holds the text "true" or "false", unlike the numeric mapped_port, which is 0 when this is
// "false".
inline constexpr char kPortMapped[] = "port_mapped";
inline constexpr char kLocalAddress[] = "local_address";
inline constexpr char kExternalAddress[] = "external_address";
inline constexpr char kMappedPort[] = "mapped_port";
inline constexpr char kPingServer[] = "ping_server";
// The callee's name, or its jid when the name is blank; callee2 is the picture and callee3 the jid
// or phone number, as FillStartLaunchParameter lays them out.
inline constexpr char kCallee1[] = "callee1";
inline constexpr char kCallee2[] = "callee2";
inline constexpr char kCallee3[] = "callee3";
inline constexpr char kItemOrAppText[] = "item_or_app_text";
inline constexpr char kNotificationStatus[] = "notification_status";
// The index is appended in decimal, so the first field is end_point_0.
inline constexpr char kEndPointPrefix[] = "end_point_";  // 0 .. 17
inline constexpr char kMeetingNumber[] = "meeting_number";
inline constexpr char kOriginalMeetingNumber[] = "original_meeting_number";
inline constexpr char kMeetingOption[] = "meeting_option";
inline constexpr char kMeetingOption2[] = "meeting_option2";
// Counts all invitees, while invitee_text is set only for a single invitee with a phone number.
inline constexpr char kInviteeCount[] = "invitee_count";
inline constexpr char kInviteeText[] = "invitee_text";
inline constexpr char kInvitationMemo[] = "invitation_memo";
// The three flags encode the invite's kind: kind 1 gives 1, 0, 0; kind 2 gives 0, 1, 0; kind 3
// gives 0, 1, 1; other kinds give all zeros.
inline constexpr char kStartFlag1[] = "start_flag1";
inline constexpr char kStartFlag2[] = "start_flag2";
inline constexpr char kStartFlag3[] = "start_flag3";
// The second name field the parameters already hold (set by an earlier fill or update).
inline constexpr char kSecondUserName[] = "user_input_name";

}  // namespace conf_lcp
