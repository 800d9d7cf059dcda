#pragma once

#include "platform/net/Reachability.h"

// The connectivity checks the catalogue screens make at the moment of a user action, and the mobile-network
// guard built on them. Every answer comes from a fresh probe of the probed host (whose name is resolved
// again only when its last lookup is old; see Reachability).
namespace Connectivity {

// The host probed: the reachabilityHost setting; without one, the server a catalogue of the user's own names
// in its track addresses; else the build's host.
QString probedHost();
// Resolves the probed host's name ahead of the first check, so that the check need not wait for it.
void resolveProbedHostInBackground();
// True when the host can be reached at all.
bool checkNetWork();
// True exactly when the host is reached over a mobile network.
bool is3GNetWork();

enum class Guard
{
    NetworkOnly,      // streaming: refused only without a network
    RefuseMobileData, // downloads and the track play button: also refused on a mobile network when the user
                      // asked
};

// Shows the matching alert and returns false when the action must not run.
bool allowAction(Guard guard);

} // namespace Connectivity
