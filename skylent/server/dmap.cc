#include "skylent/server/dmap.h"

#include <cstdio>
#include <cstring>

namespace {

enum value_type : uint8_t { k_uint, k_int, k_string, k_data, k_date, k_version, k_container, k_list_item, k_none };

struct entry_t {
  char code[4];
  value_type type;
  value_type item_type;  // the type of a listing's "mlit" items; k_none for all but five
  const char* name;
};

// Sorted by the four code bytes taken as unsigned bytes (binary search below).
constexpr entry_t kTable[] = {
    {{'a', 'b', 'a', 'l'}, k_container, k_string, "daap.browsealbumlisting"},
    {{'a', 'b', 'a', 'r'}, k_container, k_string, "daap.browseartistlisting"},
    {{'a', 'b', 'c', 'p'}, k_container, k_string, "daap.browsecomposerlisting"},
    {{'a', 'b', 'g', 'n'}, k_container, k_string, "daap.browsegenrelisting"},
    {{'a', 'b', 'p', 'l'}, k_uint, k_none, "daap.baseplaylist"},
    {{'a', 'b', 'r', 'o'}, k_container, k_none, "daap.databasebrowse"},
    {{'a', 'd', 'b', 's'}, k_container, k_none, "daap.databasesongs"},
    {{'a', 'e', 'A', 'D'}, k_container, k_none, "com.apple.itunes.adam-ids-array"},
    {{'a', 'e', 'A', 'I'}, k_uint, k_none, "com.apple.itunes.itms-artistid"},
    {{'a', 'e', 'C', 'D'}, k_data, k_none, "com.apple.itunes.flat-chapter-data"},
    {{'a', 'e', 'C', 'F'}, k_uint, k_none, "com.apple.itunes.cloud-flavor-id"},
    {{'a', 'e', 'C', 'I'}, k_uint, k_none, "com.apple.itunes.itms-composerid"},
    {{'a', 'e', 'C', 'K'}, k_uint, k_none, "com.apple.itunes.cloud-library-kind"},
    {{'a', 'e', 'C', 'M'}, k_uint, k_none, "com.apple.itunes.cloud-match-type"},
    {{'a', 'e', 'C', 'R'}, k_string, k_none, "com.apple.itunes.content-rating"},
    {{'a', 'e', 'C', 'S'}, k_uint, k_none, "com.apple.itunes.artworkchecksum"},
    {{'a', 'e', 'C', 'U'}, k_uint, k_none, "com.apple.itunes.cloud-user-id"},
    {{'a', 'e', 'C', 'd'}, k_uint, k_none, "com.apple.itunes.cloud-id"},
    {{'a', 'e', 'D', 'P'}, k_uint, k_none, "com.apple.itunes.drm-platform-id"},
    {{'a', 'e', 'D', 'R'}, k_uint, k_none, "com.apple.itunes.drm-user-id"},
    {{'a', 'e', 'D', 'V'}, k_uint, k_none, "com.apple.itunes.drm-versions"},
    {{'a', 'e', 'E', 'N'}, k_string, k_none, "com.apple.itunes.episode-num-str"},
    {{'a', 'e', 'E', 'S'}, k_uint, k_none, "com.apple.itunes.episode-sort"},
    {{'a', 'e', 'G', 'D'}, k_uint, k_none, "com.apple.itunes.gapless-enc-dr"},
    {{'a', 'e', 'G', 'E'}, k_uint, k_none, "com.apple.itunes.gapless-enc-del"},
    {{'a', 'e', 'G', 'H'}, k_uint, k_none, "com.apple.itunes.gapless-heur"},
    {{'a', 'e', 'G', 'I'}, k_uint, k_none, "com.apple.itunes.itms-genreid"},
    {{'a', 'e', 'G', 'R'}, k_uint, k_none, "com.apple.itunes.gapless-resy"},
    {{'a', 'e', 'G', 'U'}, k_uint, k_none, "com.apple.itunes.gapless-dur"},
    {{'a', 'e', 'G', 's'}, k_uint, k_none, "com.apple.itunes.can-be-genius-seed"},
    {{'a', 'e', 'H', 'C'}, k_uint, k_none, "com.apple.itunes.has-chapter-data"},
    {{'a', 'e', 'H', 'D'}, k_uint, k_none, "com.apple.itunes.is-hd-video"},
    {{'a', 'e', 'H', 'V'}, k_uint, k_none, "com.apple.itunes.has-video"},
    {{'a', 'e', 'K', '1'}, k_uint, k_none, "com.apple.itunes.drm-key1-id"},
    {{'a', 'e', 'K', '2'}, k_uint, k_none, "com.apple.itunes.drm-key2-id"},
    {{'a', 'e', 'M', 'C'}, k_uint, k_none, "com.apple.itunes.playlist-contains-media-type-count"},
    {{'a', 'e', 'M', 'K'}, k_uint, k_none, "com.apple.itunes.mediakind"},
    {{'a', 'e', 'M', 'X'}, k_string, k_none, "com.apple.itunes.movie-info-xml"},
    {{'a', 'e', 'M', 'k'}, k_uint, k_none, "com.apple.itunes.extended-media-kind"},
    {{'a', 'e', 'N', 'D'}, k_uint, k_none, "com.apple.itunes.non-drm-user-id"},
    {{'a', 'e', 'N', 'N'}, k_string, k_none, "com.apple.itunes.network-name"},
    {{'a', 'e', 'N', 'V'}, k_uint, k_none, "com.apple.itunes.norm-volume"},
    {{'a', 'e', 'P', 'C'}, k_uint, k_none, "com.apple.itunes.is-podcast"},
    {{'a', 'e', 'P', 'I'}, k_uint, k_none, "com.apple.itunes.itms-playlistid"},
    {{'a', 'e', 'P', 'P'}, k_uint, k_none, "com.apple.itunes.is-podcast-playlist"},
    {{'a', 'e', 'P', 'S'}, k_uint, k_none, "com.apple.itunes.special-playlist"},
    {{'a', 'e', 'R', 'D'}, k_uint, k_none, "com.apple.itunes.rental-duration"},
    {{'a', 'e', 'R', 'P'}, k_uint, k_none, "com.apple.itunes.rental-pb-start"},
    {{'a', 'e', 'R', 'S'}, k_uint, k_none, "com.apple.itunes.rental-start"},
    {{'a', 'e', 'R', 'U'}, k_uint, k_none, "com.apple.itunes.rental-pb-duration"},
    {{'a', 'e', 'R', 'f'}, k_uint, k_none, "com.apple.itunes.is-featured"},
    {{'a', 'e', 'S', 'E'}, k_uint, k_none, "com.apple.itunes.store-pers-id"},
    {{'a', 'e', 'S', 'F'}, k_uint, k_none, "com.apple.itunes.itms-storefrontid"},
    {{'a', 'e', 'S', 'G'}, k_uint, k_none, "com.apple.itunes.saved-genius"},
    {{'a', 'e', 'S', 'I'}, k_uint, k_none, "com.apple.itunes.itms-songid"},
    {{'a', 'e', 'S', 'N'}, k_string, k_none, "com.apple.itunes.series-name"},
    {{'a', 'e', 'S', 'P'}, k_uint, k_none, "com.apple.itunes.smart-playlist"},
    {{'a', 'e', 'S', 'U'}, k_uint, k_none, "com.apple.itunes.season-num"},
    {{'a', 'e', 'S', 'V'}, k_version, k_none, "com.apple.itunes.music-sharing-version"},
    {{'a', 'e', 'X', 'D'}, k_string, k_none, "com.apple.itunes.xid"},
    {{'a', 'e', 'c', 'p'}, k_string, k_none, "com.apple.itunes.collection-description"},
    {{'a', 'e', 'l', 's'}, k_uint, k_none, "com.apple.itunes.liked-state"},
    {{'a', 'e', 'm', 'i'}, k_container, k_none, "com.apple.itunes.media-info"},
    {{'a', 'e', 'm', 'l'}, k_container, k_none, "com.apple.itunes.media-list"},
    {{'a', 'g', 'a', 'c'}, k_uint, k_none, "daap.groupalbumcount"},
    {{'a', 'g', 'm', 'a'}, k_uint, k_none, "daap.groupmatchedqueryalbumcount"},
    {{'a', 'g', 'm', 'i'}, k_uint, k_none, "daap.groupmatchedqueryitemcount"},
    {{'a', 'g', 'r', 'p'}, k_string, k_none, "daap.songgrouping"},
    {{'a', 'p', 'l', 'y'}, k_container, k_none, "daap.databaseplaylists"},
    {{'a', 'p', 'r', 'm'}, k_uint, k_none, "daap.playlistrepeatmode"},
    {{'a', 'p', 'r', 'o'}, k_version, k_none, "daap.protocolversion"},
    {{'a', 'p', 's', 'm'}, k_uint, k_none, "daap.playlistshufflemode"},
    {{'a', 'p', 's', 'o'}, k_container, k_none, "daap.playlistsongs"},
    {{'a', 'r', 'i', 'f'}, k_container, k_none, "daap.resolveinfo"},
    {{'a', 'r', 's', 'v'}, k_container, k_none, "daap.resolve"},
    {{'a', 's', 'a', 'a'}, k_string, k_none, "daap.songalbumartist"},
    {{'a', 's', 'a', 'c'}, k_uint, k_none, "daap.songartworkcount"},
    {{'a', 's', 'a', 'i'}, k_uint, k_none, "daap.songalbumid"},
    {{'a', 's', 'a', 'l'}, k_string, k_none, "daap.songalbum"},
    {{'a', 's', 'a', 'r'}, k_string, k_none, "daap.songartist"},
    {{'a', 's', 'a', 's'}, k_uint, k_none, "daap.songalbumuserratingstatus"},
    {{'a', 's', 'b', 'k'}, k_uint, k_none, "daap.bookmarkable"},
    {{'a', 's', 'b', 'o'}, k_uint, k_none, "daap.songbookmark"},
    {{'a', 's', 'b', 'r'}, k_uint, k_none, "daap.songbitrate"},
    {{'a', 's', 'b', 't'}, k_uint, k_none, "daap.songbeatsperminute"},
    {{'a', 's', 'c', 'd'}, k_uint, k_none, "daap.songcodectype"},
    {{'a', 's', 'c', 'm'}, k_string, k_none, "daap.songcomment"},
    {{'a', 's', 'c', 'n'}, k_string, k_none, "daap.songcontentdescription"},
    {{'a', 's', 'c', 'o'}, k_uint, k_none, "daap.songcompilation"},
    {{'a', 's', 'c', 'p'}, k_string, k_none, "daap.songcomposer"},
    {{'a', 's', 'c', 'r'}, k_uint, k_none, "daap.songcontentrating"},
    {{'a', 's', 'c', 's'}, k_uint, k_none, "daap.songcodecsubtype"},
    {{'a', 's', 'c', 't'}, k_string, k_none, "daap.songcategory"},
    {{'a', 's', 'd', 'a'}, k_date, k_none, "daap.songdateadded"},
    {{'a', 's', 'd', 'b'}, k_uint, k_none, "daap.songdisabled"},
    {{'a', 's', 'd', 'c'}, k_uint, k_none, "daap.songdisccount"},
    {{'a', 's', 'd', 'k'}, k_uint, k_none, "daap.songdatakind"},
    {{'a', 's', 'd', 'm'}, k_date, k_none, "daap.songdatemodified"},
    {{'a', 's', 'd', 'n'}, k_uint, k_none, "daap.songdiscnumber"},
    {{'a', 's', 'd', 'p'}, k_date, k_none, "daap.songdatepurchased"},
    {{'a', 's', 'd', 'r'}, k_date, k_none, "daap.songdatereleased"},
    {{'a', 's', 'd', 't'}, k_string, k_none, "daap.songdescription"},
    {{'a', 's', 'e', 'd'}, k_uint, k_none, "daap.songextradata"},
    {{'a', 's', 'e', 'q'}, k_string, k_none, "daap.songeqpreset"},
    {{'a', 's', 'e', 's'}, k_uint, k_none, "daap.songexcludefromshuffle"},
    {{'a', 's', 'f', 'm'}, k_string, k_none, "daap.songformat"},
    {{'a', 's', 'g', 'n'}, k_string, k_none, "daap.songgenre"},
    {{'a', 's', 'g', 'p'}, k_uint, k_none, "daap.songgapless"},
    {{'a', 's', 'g', 'r'}, k_uint, k_none, "daap.supportsgroups"},
    {{'a', 's', 'h', 'p'}, k_uint, k_none, "daap.songhasbeenplayed"},
    {{'a', 's', 'k', 'd'}, k_date, k_none, "daap.songlastskipdate"},
    {{'a', 's', 'k', 'p'}, k_uint, k_none, "daap.songuserskipcount"},
    {{'a', 's', 'k', 'y'}, k_string, k_none, "daap.songkeywords"},
    {{'a', 's', 'l', 'c'}, k_string, k_none, "daap.songlongcontentdescription"},
    {{'a', 's', 'l', 'r'}, k_uint, k_none, "daap.songalbumuserrating"},
    {{'a', 's', 'l', 's'}, k_uint, k_none, "daap.songlongsize"},
    {{'a', 's', 'p', 'c'}, k_uint, k_none, "daap.songuserplaycount"},
    {{'a', 's', 'p', 'l'}, k_date, k_none, "daap.songdateplayed"},
    {{'a', 's', 'p', 'u'}, k_string, k_none, "daap.songpodcasturl"},
    {{'a', 's', 'r', 'i'}, k_uint, k_none, "daap.songartistid"},
    {{'a', 's', 'r', 's'}, k_uint, k_none, "daap.songuserratingstatus"},
    {{'a', 's', 'r', 'v'}, k_int, k_none, "daap.songrelativevolume"},
    {{'a', 's', 's', 'a'}, k_string, k_none, "daap.sortartist"},
    {{'a', 's', 's', 'c'}, k_string, k_none, "daap.sortcomposer"},
    {{'a', 's', 's', 'l'}, k_string, k_none, "daap.sortalbumartist"},
    {{'a', 's', 's', 'n'}, k_string, k_none, "daap.sortname"},
    {{'a', 's', 's', 'p'}, k_uint, k_none, "daap.songstoptime"},
    {{'a', 's', 's', 'r'}, k_uint, k_none, "daap.songsamplerate"},
    {{'a', 's', 's', 's'}, k_string, k_none, "daap.sortseriesname"},
    {{'a', 's', 's', 't'}, k_uint, k_none, "daap.songstarttime"},
    {{'a', 's', 's', 'u'}, k_string, k_none, "daap.sortalbum"},
    {{'a', 's', 's', 'z'}, k_uint, k_none, "daap.songsize"},
    {{'a', 's', 't', 'c'}, k_uint, k_none, "daap.songtrackcount"},
    {{'a', 's', 't', 'm'}, k_uint, k_none, "daap.songtime"},
    {{'a', 's', 't', 'n'}, k_uint, k_none, "daap.songtracknumber"},
    {{'a', 's', 'u', 'l'}, k_string, k_none, "daap.songdataurl"},
    {{'a', 's', 'u', 'r'}, k_uint, k_none, "daap.songuserrating"},
    {{'a', 's', 'v', 'c'}, k_uint, k_none, "daap.songprimaryvideocodec"},
    {{'a', 's', 'y', 'r'}, k_uint, k_none, "daap.songyear"},
    {{'a', 't', 'e', 'd'}, k_uint, k_none, "daap.supportsextradata"},
    {{'a', 'v', 'd', 'b'}, k_container, k_none, "daap.serverdatabases"},
    {{'c', 'a', 'a', 'r'}, k_uint, k_none, "dacp.availablerepeatstates"},
    {{'c', 'a', 'a', 's'}, k_uint, k_none, "dacp.availableshufflestates"},
    {{'c', 'a', 'c', 'i'}, k_container, k_none, "dacp.controlint"},
    {{'c', 'a', 'f', 'e'}, k_uint, k_none, "dacp.fullscreenenabled"},
    {{'c', 'a', 'f', 's'}, k_uint, k_none, "dacp.fullscreen"},
    {{'c', 'a', 'i', 'a'}, k_uint, k_none, "dacp.isactive"},
    {{'c', 'a', 'n', 'a'}, k_string, k_none, "dacp.nowplayingartist"},
    {{'c', 'a', 'n', 'g'}, k_string, k_none, "dacp.nowplayinggenre"},
    {{'c', 'a', 'n', 'l'}, k_string, k_none, "dacp.nowplayingalbum"},
    {{'c', 'a', 'n', 'n'}, k_string, k_none, "dacp.nowplayingname"},
    {{'c', 'a', 'n', 'p'}, k_uint, k_none, "dacp.nowplaying"},
    {{'c', 'a', 'n', 't'}, k_uint, k_none, "dacp.remainingtime"},
    {{'c', 'a', 'p', 'r'}, k_version, k_none, "dacp.protocolversion"},
    {{'c', 'a', 'p', 's'}, k_uint, k_none, "dacp.playerstate"},
    {{'c', 'a', 'r', 'p'}, k_uint, k_none, "dacp.repeatstate"},
    {{'c', 'a', 's', 'h'}, k_uint, k_none, "dacp.shufflestate"},
    {{'c', 'a', 's', 'p'}, k_container, k_none, "dacp.speakers"},
    {{'c', 'a', 's', 't'}, k_uint, k_none, "dacp.tracklength"},
    {{'c', 'a', 'v', 'c'}, k_uint, k_none, "dacp.volumecontrollable"},
    {{'c', 'a', 'v', 'e'}, k_uint, k_none, "dacp.visualizerenabled"},
    {{'c', 'a', 'v', 's'}, k_uint, k_none, "dacp.visualizer"},
    {{'c', 'e', 'J', 'C'}, k_uint, k_none, "com.apple.itunes.jukebox-client-vote"},
    {{'c', 'e', 'J', 'I'}, k_uint, k_none, "com.apple.itunes.jukebox-current"},
    {{'c', 'e', 'J', 'S'}, k_uint, k_none, "com.apple.itunes.jukebox-score"},
    {{'c', 'e', 'J', 'V'}, k_uint, k_none, "com.apple.itunes.jukebox-vote"},
    {{'c', 'e', 'Q', 'R'}, k_container, k_none, "com.apple.itunes.playqueue-contents-response"},
    {{'c', 'e', 'Q', 'a'}, k_string, k_none, "com.apple.itunes.playqueue-album"},
    {{'c', 'e', 'Q', 'g'}, k_string, k_none, "com.apple.itunes.playqueue-genre"},
    {{'c', 'e', 'Q', 'n'}, k_string, k_none, "com.apple.itunes.playqueue-name"},
    {{'c', 'e', 'Q', 'r'}, k_string, k_none, "com.apple.itunes.playqueue-artist"},
    {{'c', 'm', 'g', 't'}, k_container, k_none, "dmcp.getpropertyresponse"},
    {{'c', 'm', 'm', 'k'}, k_uint, k_none, "dmcp.mediakind"},
    {{'c', 'm', 'p', 'r'}, k_version, k_none, "dmcp.protocolversion"},
    {{'c', 'm', 's', 'r'}, k_uint, k_none, "dmcp.serverrevision"},
    {{'c', 'm', 's', 't'}, k_container, k_none, "dmcp.playstatus"},
    {{'c', 'm', 'v', 'o'}, k_uint, k_none, "dmcp.volume"},
    {{'f', '\x8D', 'c', 'h'}, k_uint, k_none, "dmap.haschildcontainers"},
    {{'i', 'p', 's', 'a'}, k_container, k_none, "dpap.slideshowadvancedoptions"},
    {{'i', 'p', 's', 'l'}, k_container, k_none, "dpap.slideshowoptions"},
    {{'m', 'b', 'c', 'l'}, k_container, k_none, "dmap.bag"},
    {{'m', 'c', 'c', 'r'}, k_container, k_none, "dmap.contentcodesresponse"},
    {{'m', 'c', 'n', 'a'}, k_string, k_none, "dmap.contentcodesname"},
    {{'m', 'c', 'n', 'm'}, k_uint, k_none, "dmap.contentcodesnumber"},
    {{'m', 'c', 'o', 'n'}, k_container, k_none, "dmap.container"},
    {{'m', 'c', 't', 'c'}, k_uint, k_none, "dmap.containercount"},
    {{'m', 'c', 't', 'i'}, k_uint, k_none, "dmap.containeritemid"},
    {{'m', 'c', 't', 'y'}, k_uint, k_none, "dmap.contentcodestype"},
    {{'m', 'd', 'b', 'k'}, k_uint, k_none, "dmap.databasekind"},
    {{'m', 'd', 'c', 'l'}, k_container, k_none, "dmap.dictionary"},
    {{'m', 'd', 's', 't'}, k_uint, k_none, "dmap.downloadstatus"},
    {{'m', 'e', 'd', 's'}, k_uint, k_none, "dmap.editcommandssupported"},
    {{'m', 'i', 'i', 'd'}, k_uint, k_none, "dmap.itemid"},
    {{'m', 'i', 'k', 'd'}, k_uint, k_none, "dmap.itemkind"},
    {{'m', 'i', 'm', 'c'}, k_uint, k_none, "dmap.itemcount"},
    {{'m', 'i', 'n', 'm'}, k_string, k_none, "dmap.itemname"},
    {{'m', 'l', 'c', 'l'}, k_container, k_container, "dmap.listing"},
    {{'m', 'l', 'i', 'd'}, k_uint, k_none, "dmap.sessionid"},
    {{'m', 'l', 'i', 't'}, k_list_item, k_none, "dmap.listingitem"},
    {{'m', 'l', 'o', 'g'}, k_container, k_none, "dmap.loginresponse"},
    {{'m', 'p', 'c', 'o'}, k_uint, k_none, "dmap.parentcontainerid"},
    {{'m', 'p', 'e', 'r'}, k_uint, k_none, "dmap.persistentid"},
    {{'m', 'p', 'r', 'o'}, k_version, k_none, "dmap.protocolversion"},
    {{'m', 'r', 'c', 'o'}, k_uint, k_none, "dmap.returnedcount"},
    {{'m', 'r', 'p', 'r'}, k_uint, k_none, "dmap.remotepersistentid"},
    {{'m', 's', 'a', 'l'}, k_uint, k_none, "dmap.supportsautologout"},
    {{'m', 's', 'a', 's'}, k_uint, k_none, "dmap.authenticationschemes"},
    {{'m', 's', 'a', 'u'}, k_uint, k_none, "dmap.authenticationmethod"},
    {{'m', 's', 'b', 'r'}, k_uint, k_none, "dmap.supportsbrowse"},
    {{'m', 's', 'd', 'c'}, k_uint, k_none, "dmap.databasescount"},
    {{'m', 's', 'e', 'x'}, k_uint, k_none, "dmap.supportsextensions"},
    {{'m', 's', 'i', 'x'}, k_uint, k_none, "dmap.supportsindex"},
    {{'m', 's', 'l', 'r'}, k_uint, k_none, "dmap.loginrequired"},
    {{'m', 's', 'm', 'a'}, k_uint, k_none, "dmap.machineaddress"},
    {{'m', 's', 'm', 'l'}, k_container, k_none, "dmap.speakermachinelist"},
    {{'m', 's', 'p', 'i'}, k_uint, k_none, "dmap.supportspersistentids"},
    {{'m', 's', 'q', 'y'}, k_uint, k_none, "dmap.supportsquery"},
    {{'m', 's', 'r', 's'}, k_uint, k_none, "dmap.supportsresolve"},
    {{'m', 's', 'r', 'v'}, k_container, k_none, "dmap.serverinforesponse"},
    {{'m', 's', 't', 'c'}, k_date, k_none, "dmap.utctime"},
    {{'m', 's', 't', 'm'}, k_uint, k_none, "dmap.timeoutinterval"},
    {{'m', 's', 't', 'o'}, k_int, k_none, "dmap.utcoffset"},
    {{'m', 's', 't', 's'}, k_string, k_none, "dmap.statusstring"},
    {{'m', 's', 't', 't'}, k_uint, k_none, "dmap.status"},
    {{'m', 's', 'u', 'p'}, k_uint, k_none, "dmap.supportsupdate"},
    {{'m', 't', 'c', 'o'}, k_uint, k_none, "dmap.specifiedtotalcount"},
    {{'m', 'u', 'd', 'l'}, k_container, k_none, "dmap.deletedidlisting"},
    {{'m', 'u', 'p', 'd'}, k_container, k_none, "dmap.updateresponse"},
    {{'m', 'u', 's', 'r'}, k_uint, k_none, "dmap.serverrevision"},
    {{'m', 'u', 't', 'y'}, k_uint, k_none, "dmap.updatetype"},
    {{'p', 'a', 's', 'p'}, k_string, k_none, "dpap.aspectratio"},
    {{'p', 'c', 'm', 't'}, k_string, k_none, "dpap.imagecomments"},
    {{'p', 'e', 'a', 'k'}, k_uint, k_none, "com.apple.itunes.photos.album-kind"},
    {{'p', 'e', 'e', 'd'}, k_date, k_none, "com.apple.itunes.photos.exposure-date"},
    {{'p', 'e', 'f', 'c'}, k_container, k_none, "com.apple.itunes.photos.faces"},
    {{'p', 'e', 'k', 'i'}, k_uint, k_none, "com.apple.itunes.photos.key-image-id"},
    {{'p', 'e', 'k', 'm'}, k_container, k_none, "com.apple.itunes.photos.key-image"},
    {{'p', 'e', 'm', 'd'}, k_date, k_none, "com.apple.itunes.photos.modification-date"},
    {{'p', 'f', 'a', 'i'}, k_container, k_none, "dpap.failureids"},
    {{'p', 'f', 'd', 't'}, k_container, k_none, "dpap.filedata"},
    {{'p', 'f', 'm', 't'}, k_string, k_none, "dpap.imageformat"},
    {{'p', 'h', 'g', 't'}, k_uint, k_none, "dpap.imagepixelheight"},
    {{'p', 'i', 'c', 'd'}, k_date, k_none, "dpap.creationdate"},
    {{'p', 'i', 'f', 's'}, k_uint, k_none, "dpap.imagefilesize"},
    {{'p', 'i', 'm', 'f'}, k_string, k_none, "dpap.imagefilename"},
    {{'p', 'l', 's', 'z'}, k_uint, k_none, "dpap.imagelargefilesize"},
    {{'p', 'p', 'r', 'o'}, k_version, k_none, "dpap.protocolversion"},
    {{'p', 'r', 'a', 't'}, k_uint, k_none, "dpap.imagerating"},
    {{'p', 'r', 'e', 't'}, k_container, k_none, "dpap.retryids"},
    {{'p', 'w', 't', 'h'}, k_uint, k_none, "dpap.imagepixelwidth"},
};

static_assert(sizeof kTable / sizeof kTable[0] == 250, "the content-code table has 250 entries");

int compare_code(const char* a, const uint8_t* b) { return std::memcmp(a, b, 4); }

const entry_t* find(const uint8_t* code) {
  size_t lo = 0, hi = sizeof kTable / sizeof kTable[0];
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = compare_code(kTable[mid].code, code);
    if (c == 0) return &kTable[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint64_t be_n(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_printable(uint8_t c) { return c >= 0x20 && c < 0x7f; }

// An unknown code's type from its bytes: a container when the payload starts like an item
// (four letters, then a length below the payload's), else a string when every byte is
// printable, else an unsigned integer.
value_type guess(const uint8_t* payload, uint32_t length) {
  if (length > 7 && is_letter(payload[0]) && is_letter(payload[1]) && is_letter(payload[2]) &&
      is_letter(payload[3]) && be32(payload + 4) < length) {
    return k_container;
  }
  for (uint32_t i = 0; i < length; ++i) {
    if (!is_printable(payload[i])) return k_uint;
  }
  return k_string;
}

int parse(const dmap_callbacks_t& cb, const uint8_t* data, size_t length, const entry_t* enclosing, int depth) {
  if (depth > kDmapMaxDepth) return -1;
  size_t at = 0;
  while (length - at > 7) {
    const uint8_t* item = data + at;
    const uint32_t size = be32(item + 4);
    if (size > length - at - 8) return -1;
    const uint8_t* payload = item + 8;
    char code[5];
    std::memcpy(code, item, 4);
    code[4] = 0;
    const entry_t* e = find(item);
    const char* name = e ? e->name : code;
    value_type type;
    if (!e) {
      type = guess(payload, size);
    } else if (e->type == k_list_item) {
      type = enclosing && enclosing->item_type != k_none ? enclosing->item_type : k_container;
    } else {
      type = e->type;
    }
    const auto* text = reinterpret_cast<const char*>(payload);
    switch (type) {
      case k_uint:
        if (size == 1 || size == 2 || size == 4) {
          if (cb.on_uint32) cb.on_uint32(cb.ctx, code, name, static_cast<uint32_t>(be_n(payload, size)));
        } else if (size == 8) {
          if (cb.on_uint64) cb.on_uint64(cb.ctx, code, name, be_n(payload, 8));
        } else if (cb.on_data) {
          cb.on_data(cb.ctx, code, name, text, size);
        }
        break;
      case k_int:
        if (size == 1) {
          if (cb.on_int32) cb.on_int32(cb.ctx, code, name, static_cast<int8_t>(payload[0]));
        } else if (size == 2) {
          if (cb.on_int32) cb.on_int32(cb.ctx, code, name, static_cast<int16_t>(be_n(payload, 2)));
        } else if (size == 4) {
          if (cb.on_int32) cb.on_int32(cb.ctx, code, name, static_cast<int32_t>(be32(payload)));
        } else if (size == 8) {
          if (cb.on_int64) cb.on_int64(cb.ctx, code, name, static_cast<int64_t>(be_n(payload, 8)));
        } else if (cb.on_data) {
          cb.on_data(cb.ctx, code, name, text, size);
        }
        break;
      case k_string:
        if (cb.on_string) cb.on_string(cb.ctx, code, name, text, size);
        break;
      case k_data:
        if (cb.on_data) cb.on_data(cb.ctx, code, name, text, size);
        break;
      case k_date:
        // A date is four bytes; any other length reports nothing.
        if (size == 4 && cb.on_date) cb.on_date(cb.ctx, code, name, be32(payload));
        break;
      case k_version:
        if (size >= 4 && cb.on_string) {
          char version[16];
          const int n = std::snprintf(version, sizeof version, "%u.%u", static_cast<unsigned>(be_n(payload, 2)),
                                      static_cast<unsigned>(be_n(payload + 2, 2)));
          cb.on_string(cb.ctx, code, name, version, static_cast<size_t>(n));
        }
        break;
      case k_container:
      default:
        if (cb.on_container_start) cb.on_container_start(cb.ctx, code, name);
        if (parse(cb, payload, size, e, depth + 1) != 0) return -1;
        if (cb.on_container_end) cb.on_container_end(cb.ctx, code, name);
        break;
    }
    at += 8 + size_t{size};
  }
  return at == length ? 0 : -1;
}

}  // namespace

int dmap_parse(const dmap_callbacks_t* callbacks, const void* data, size_t length) {
  if (!callbacks || !data) return -1;
  return parse(*callbacks, static_cast<const uint8_t*>(data), length, nullptr, 0);
}

size_t dmap_table_size() { return sizeof kTable / sizeof kTable[0]; }

bool dmap_table_entry(size_t i, char code[5], const char** name, int* type) {
  if (i >= dmap_table_size()) return false;
  if (code) {
    std::memcpy(code, kTable[i].code, 4);
    code[4] = 0;
  }
  if (name) *name = kTable[i].name;
  if (type) *type = kTable[i].type;
  return true;
}
