/*
 * Keeps one connection to the PulseAudio server and the last answer about its default output, so
 * that a question on a live connection needs no round trip. Without one, the caller connects and
 * sleeps on the main loop until an answer is stored. On the loop's thread a ready context asks for
 * the default's name, then for that sink, and answerLocked stores the result, wakes the sleeper
 * and announces changes. Locks are taken in the order m_lock, main loop, m_fields; callbacks
 * already run under the main loop's lock.
 */
#include "AudioDevices.h"

#include "PulseLibrary.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/time.h>

namespace {

// After the server went away: how often a new connection is tried, so that its return is noticed.
constexpr int retrySeconds = 1;

} // namespace

AudioDevices &AudioDevices::instance()
{
    // Never destroyed: the client library's thread may still be answering while the process ends.
    static AudioDevices *const devices = [] {
        auto *made = new AudioDevices;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *devices;
}

AudioDevices::~AudioDevices() = default;

bool AudioDevices::hasDefaultOutput()
{
    // Held through the wait as well, so that a second caller cannot replace the context the first
    // one sleeps on.
    const QMutexLocker guard(&m_lock);
    if (!PulseLibrary::load())
        return false;
    if (!m_loop) {
        m_loop = pulse().pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pulse().pa_threaded_mainloop_start(m_loop);
    }
    const PulseLock locked(m_loop);
    std::unique_lock fields(m_fields);
    if (!m_context || !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(m_context))) {
        // The first question, or the first since the server went away: a fresh connection, waited for.
        releaseLocked();
        // releaseLocked has also cancelled a pending retry, which would otherwise fire later and
        // replace this connection.
        connectLocked(true);
    }
    // A signal only prompts another look: a ready context is not enough until its first answer is
    // in, while a failed or null one ends the wait.
    while (m_context) {
        const pa_context_state_t state = pulse().pa_context_get_state(m_context);
        if (!PA_CONTEXT_IS_GOOD(state) || (state == PA_CONTEXT_READY && m_answered))
            break;
        // The wait gives up the main loop's lock but not m_fields, which the callbacks need: kept,
        // it would block the very answer awaited.
        fields.unlock();
        pulse().pa_threaded_mainloop_wait(m_loop);
        fields.lock();
    }
    return m_context && pulse().pa_context_get_state(m_context) == PA_CONTEXT_READY && m_hasDefault;
}

QString AudioDevices::defaultOutputDescription()
{
    if (!hasDefaultOutput())
        return QString();
    const PulseLock locked(m_loop);
    const std::lock_guard fields(m_fields);
    return m_description;
}

void AudioDevices::connectLocked(bool mayStartServer)
{
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty())
        name = QByteArrayLiteral("Harkwell");
    m_context = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(m_loop), name.constData());
    if (!m_context)
        return;
    m_answered = false;
    pulse().pa_context_set_state_callback(m_context, &AudioDevices::contextChanged, this);
    pulse().pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *, pa_subscription_event_type_t event, uint32_t, void *self) {
            auto *me = static_cast<AudioDevices *>(self);
            const std::lock_guard fields(me->m_fields);
            const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                me->queryLocked();
        },
        this);
    // Tries to start a server only when asked by a caller, not on the retries in the background.
    if (pulse().pa_context_connect(m_context, nullptr, mayStartServer ? PA_CONTEXT_NOFLAGS : PA_CONTEXT_NOAUTOSPAWN,
                                   nullptr) < 0) {
        // The state callback may already have set a retry during the failed call; releaseLocked
        // drops it, so that one is pending afterwards.
        releaseLocked();
        retryLaterLocked();
    }
}

void AudioDevices::releaseLocked()
{
    // Comes before the context check because a retry can be pending without a context, after a
    // connection that failed at once.
    if (m_retry) {
        pulse().pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
    }
    if (!m_context)
        return;
    // Disconnecting changes the state, and with the callback still set that would count as a lost
    // server and schedule a retry.
    pulse().pa_context_set_state_callback(m_context, nullptr, nullptr);
    pulse().pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pulse().pa_context_disconnect(m_context);
    pulse().pa_context_unref(m_context);
    m_context = nullptr;
}

void AudioDevices::contextChanged(pa_context *context, void *self)
{
    auto *me = static_cast<AudioDevices *>(self);
    const std::lock_guard fields(me->m_fields);
    const pa_context_state_t state = pulse().pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Subscribed before asking, so that a change between the two still brings an event and a
        // new query.
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pulse().pa_context_subscribe(context, mask, nullptr, nullptr))
            pulse().pa_operation_unref(operation);
        me->queryLocked();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        me->answerLocked(false, QString());
        // The context is left alone inside its own callback; the timer releases it later.
        me->retryLaterLocked();
    }
    pulse().pa_threaded_mainloop_signal(me->m_loop, 0);
}

void AudioDevices::queryLocked()
{
    // The server's default output by name, then that output itself (a name may outlive its output).
    pa_operation *operation = pulse().pa_context_get_server_info(
        m_context,
        [](pa_context *context, const pa_server_info *info, void *self) {
            auto *me = static_cast<AudioDevices *>(self);
            const std::lock_guard fields(me->m_fields);
            if (!info || !info->default_sink_name || !*info->default_sink_name) {
                me->answerLocked(false, QString());
                return;
            }
            me->m_found = false;
            me->m_foundDescription.clear();
            pa_operation *sinkQuery = pulse().pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context *, const pa_sink_info *sink, int last, void *self) {
                    auto *me = static_cast<AudioDevices *>(self);
                    const std::lock_guard fields(me->m_fields);
                    if (sink) {
                        me->m_found = true;
                        me->m_foundDescription = QString::fromUtf8(sink->description ? sink->description : sink->name);
                    }
                    // The callback runs with the sink and then again with last set: positive at
                    // the end, negative on an error such as an unknown name. Only then is the
                    // result complete.
                    if (last != 0)
                        me->answerLocked(me->m_found, me->m_foundDescription);
                },
                me);
            if (sinkQuery)
                pulse().pa_operation_unref(sinkQuery);
            else
                me->answerLocked(false, QString());
        },
        this);
    // A query that could not be sent is answered too, or hasDefaultOutput would sleep on without a
    // signal.
    if (operation)
        pulse().pa_operation_unref(operation);
    else
        answerLocked(false, QString());
}

void AudioDevices::answerLocked(bool hasDefault, const QString &description)
{
    // Compared before the fields are overwritten. When a working server is lost, false is stored
    // and announced; failed retries answer false with m_answered unset and stay silent; the first
    // true answer is announced through firstAfterLoss, as on the very first connection.
    const bool changed = m_answered && (hasDefault != m_hasDefault || description != m_description);
    const bool firstAfterLoss = !m_answered && hasDefault && !m_hasDefault;
    m_hasDefault = hasDefault;
    m_description = description;
    m_answered = true;
    pulse().pa_threaded_mainloop_signal(m_loop, 0);
    // Emitted with the main loop's lock held, hence the need for receivers to connect queued.
    if (changed || firstAfterLoss)
        emit outputsChanged();
}

void AudioDevices::retryLaterLocked()
{
    if (m_retry)
        return;
    timeval when{};
    gettimeofday(&when, nullptr);
    when.tv_sec += retrySeconds;
    pa_mainloop_api *api = pulse().pa_threaded_mainloop_get_api(m_loop);
    m_retry = api->time_new(
        api, &when,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self) {
            auto *me = static_cast<AudioDevices *>(self);
            const std::lock_guard fields(me->m_fields);
            api->time_free(event);
            // Cleared before releaseLocked, which would otherwise free the event a second time.
            me->m_retry = nullptr;
            me->releaseLocked();
            me->connectLocked(false);
        },
        this);
}
