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

// The most one downloaded file may hold when its server announces no length, in bytes (decimal text). Not
// registered at launch: absent or unreadable, the default applies.
inline constexpr char maximumDownloadBytes[] = "maximumDownloadBytes";
inline constexpr long long defaultMaximumDownloadBytes = 2LL << 30;

// The host the connectivity checks probe (a name or an address). Not registered at launch: absent or empty,
// the checks probe the server of a catalogue of the user's own, else the build's host.
inline constexpr char reachabilityHost[] = "reachabilityHost";

// Listening aids on top of the players; absent reads as the default ("NO", "1.0").
inline constexpr char resumePlayback[] = "resumePlayback";
inline constexpr char mediaKeysInAllPlayers[] = "mediaKeysInAllPlayers";
inline constexpr char playbackRate[] = "playbackRate";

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
