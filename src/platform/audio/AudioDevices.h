#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <mutex>

struct pa_context;
struct pa_time_event;
struct pa_threaded_mainloop;

// The sound server's outputs as the player needs to know them: whether there is a default one to play on,
// and word when the server's outputs change (one plugged in or out, the default changed, the server gone or
// back). One connection for the process, made on the first question; questions are answered from what the
// server last said, so only the first one (and the first after the server went away) waits for it.
class AudioDevices : public QObject
{
    Q_OBJECT

public:
    static AudioDevices &instance();

    // Whether the server has a default output now; false when no server answers.
    bool hasDefaultOutput();
    // The default output's description, as the server gives it ("" without one).
    QString defaultOutputDescription();

signals:
    // Emitted on the client library's thread; connect with the receiver's own thread as context.
    void outputsChanged();

private:
    AudioDevices() = default;
    ~AudioDevices() override;

    // With the client library's lock held (on its thread, or after taking it).
    void connectLocked(bool mayStartServer);
    void releaseLocked();
    void queryLocked();
    void answerLocked(bool hasDefault, const QString &description);
    void retryLaterLocked();
    static void contextChanged(pa_context *context, void *self);

    // Serialises questions, so that one connection is made.
    QMutex m_lock;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    // What follows is used under the client library's lock, on its thread or another; and under this one as
    // well, which the thread sanitizer sees (it sees into neither the library nor Qt's own recursive mutex). Recursive: a call into the
    // library may run one of the callbacks at once.
    std::recursive_mutex m_fields;
    bool m_answered = false;
    bool m_hasDefault = false;
    QString m_description;
    bool m_found = false;
    QString m_foundDescription;
    pa_time_event *m_retry = nullptr;
};
