#pragma once

// Keys of the user-defaults store and the values registered at launch. Every value is text.
namespace SettingKeys {

inline constexpr char isLockSreen[] = "isLockSreen";
inline constexpr char orientation[] = "orientation";
inline constexpr char enableDownload3g[] = "enableDownload3g";
inline constexpr char enableAccelometer[] = "enableAccelometer";
// The catalogue file named by --catalogue, kept until another is named or --reset-catalogue is given; absent
// for the bundled catalogue. Not registered at launch.
inline constexpr char catalogueFile[] = "catalogueFile";
// The catalogue's web address, kept like catalogueFile (at most one of the two is set). Not registered at
// launch.
inline constexpr char catalogueAddress[] = "catalogueAddress";
// "YES" once the library found at the first start with a library per catalogue went to the catalogue then in
// use. Not registered at launch.
inline constexpr char libraryPerCatalogue[] = "libraryPerCatalogue";

// The most one downloaded file may hold, whether or not its server announces a length, in bytes (decimal text). Not
// registered at launch: absent or unreadable, the default applies.
inline constexpr char maximumDownloadBytes[] = "maximumDownloadBytes";
inline constexpr long long defaultMaximumDownloadBytes = 2LL << 30;

// The host the connectivity checks probe (a name or an address). Not registered at launch: absent or empty,
// the checks probe the server of a catalogue of the user's own, else the build's host.
inline constexpr char reachabilityHost[] = "reachabilityHost";

// Listening aids on top of the players; absent reads as the default ("NO", "1.0").
inline constexpr char resumePlayback[] = "resumePlayback";
inline constexpr char mediaKeysInAllPlayers[] = "mediaKeysInAllPlayers";
// The streaming book player goes on to the next track at a track's end ("NO" by default).
inline constexpr char playOn[] = "playOn";
// Pauses shortened, and a voice boost for quiet recordings, in every player ("NO" by default).
inline constexpr char skipSilence[] = "skipSilence";
inline constexpr char voiceBoost[] = "voiceBoost";
inline constexpr char playbackRate[] = "playbackRate";
// Downloads that drop or stall are tried again and resumed where they stopped; absent reads as "NO".
inline constexpr char resumeInterruptedDownloads[] = "resumeInterruptedDownloads";
// Seconds the skip buttons move by, decimal text; absent or not one of the choices reads as the default.
inline constexpr char skipBackSeconds[] = "skipBackSeconds";
inline constexpr char skipForwardSeconds[] = "skipForwardSeconds";
inline constexpr int defaultSkipBackSeconds = 15;
inline constexpr int defaultSkipForwardSeconds = 30;

inline constexpr char yes[] = "YES";
inline constexpr char no[] = "NO";
inline constexpr char portrait[] = "Por";
inline constexpr char landscape[] = "Lan";

// Registered one at a time, in this order, at every launch.
struct Default
{
    const char *key;
    const char *value;
};
inline constexpr Default launchDefaults[] = {
    {enableAccelometer, yes},
    {enableDownload3g, no},
    {isLockSreen, no},
    {orientation, portrait},
};

} // namespace SettingKeys
