#pragma once

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define HARKWELL_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARKWELL_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifdef HARKWELL_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

namespace ProcessExit {

// Ends the process with `code` once main() has cleaned up after itself, without the static destructors of the
// libraries. Qt Multimedia 6.4 (which the audio output used to link) tore its PulseAudio engine down in one of
// them: it disconnected the engine's context without the mainloop lock while the mainloop thread still ran,
// and now and then PulseAudio aborted the process on that ("Assertion 'm->io_events_please_scan == 0'"),
// after everything was saved and closed. Kept: an exit that runs no library's teardown cannot meet another.
// Standard output and error are flushed first; a build with AddressSanitizer checks for leaks here, as it
// would have at exit.
[[noreturn]] inline void finish(int code)
{
    std::fflush(nullptr);
#ifdef HARKWELL_LEAK_CHECK_AT_EXIT
    // Ends the process with LeakSanitizer's exit code when something leaked.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

} // namespace ProcessExit
