#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

// The PulseAudio client functions the output and the device watch call.
#define HARKWELL_PULSE_FUNCTIONS(F)                                                                              \
    F(pa_context_connect)                                                                                        \
    F(pa_context_disconnect)                                                                                     \
    F(pa_context_errno)                                                                                          \
    F(pa_context_get_server_info)                                                                                \
    F(pa_context_get_sink_info_by_name)                                                                          \
    F(pa_context_get_state)                                                                                      \
    F(pa_context_new)                                                                                            \
    F(pa_context_set_state_callback)                                                                             \
    F(pa_context_set_subscribe_callback)                                                                         \
    F(pa_context_subscribe)                                                                                      \
    F(pa_context_unref)                                                                                          \
    F(pa_operation_get_state)                                                                                    \
    F(pa_operation_unref)                                                                                        \
    F(pa_stream_connect_playback)                                                                                \
    F(pa_stream_cork)                                                                                            \
    F(pa_stream_disconnect)                                                                                      \
    F(pa_stream_get_buffer_attr)                                                                                 \
    F(pa_stream_get_state)                                                                                       \
    F(pa_stream_new)                                                                                             \
    F(pa_stream_set_state_callback)                                                                              \
    F(pa_stream_set_underflow_callback)                                                                          \
    F(pa_stream_unref)                                                                                           \
    F(pa_stream_writable_size)                                                                                   \
    F(pa_stream_write)                                                                                           \
    F(pa_strerror)                                                                                               \
    F(pa_threaded_mainloop_free)                                                                                 \
    F(pa_threaded_mainloop_get_api)                                                                              \
    F(pa_threaded_mainloop_lock)                                                                                 \
    F(pa_threaded_mainloop_new)                                                                                  \
    F(pa_threaded_mainloop_signal)                                                                               \
    F(pa_threaded_mainloop_start)                                                                                \
    F(pa_threaded_mainloop_stop)                                                                                 \
    F(pa_threaded_mainloop_unlock)                                                                               \
    F(pa_threaded_mainloop_wait)

// PulseAudio's client library, opened the first time sound is played or an output looked for, rather than at
// start: it pulls in a dozen more shared objects (a sound-file library and its codecs among them) that the
// first screen has no use for. The functions are looked up once, under their own names; any thread may call
// them.
class PulseLibrary
{
public:
    // The library, loaded on the first call; nullptr (with the reason) when it cannot be loaded.
    static const PulseLibrary *load(QString *error = nullptr);
    // For code that runs only on what the library made, so after a load that succeeded.
    static const PulseLibrary &loaded();

#define HARKWELL_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    HARKWELL_PULSE_FUNCTIONS(HARKWELL_PULSE_POINTER)
#undef HARKWELL_PULSE_POINTER

private:
    PulseLibrary() = default;
};

// Shorthand for code that runs only on what the library made, so after a load that succeeded.
inline const PulseLibrary &pulse()
{
    return PulseLibrary::loaded();
}

// A threaded main loop's lock for as long as this lives; never taken in the loop's own callbacks, which hold it.
class PulseLock
{
public:
    explicit PulseLock(pa_threaded_mainloop *loop) : m_loop(loop) { pulse().pa_threaded_mainloop_lock(m_loop); }
    ~PulseLock() { pulse().pa_threaded_mainloop_unlock(m_loop); }
    PulseLock(const PulseLock &) = delete;
    PulseLock &operator=(const PulseLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};
