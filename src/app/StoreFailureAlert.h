#pragma once

// The alert of a change the user asked for that the library store would not save, where the screen has no
// message of its own for it.
namespace StoreFailureAlert {

inline constexpr const char *message = "Cannot save the library";

void show();

} // namespace StoreFailureAlert
