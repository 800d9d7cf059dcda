#pragma once

#include "ChapterControls.h"
#include "PlaybackCore.h"
#include "PlayerServices.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/VolumeView.h"
#include "platform/system/RemoteControl.h"

#include <QPointer>
#include <QString>
#include <memory>

class AudioStreamer;
class LevelMeterView;
class ListeningControls;
class NavigationBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTextEdit;
class QTimer;
class QWidget;

// The artist, title and album a stream announces in its metadata.
struct StreamMetadata
{
    QString artist;
    QString title;
    QString album;
    friend bool operator==(const StreamMetadata &, const StreamMetadata &) = default;
};

// What the two stream players have in common: one stream object at a time with its progress and level-meter
// timers, the play button whose image follows the stream's state, metadata, progress, seeking, remote-control
// events and the back button. The screens bind their own widgets and decide what to play.
class StreamPlayerController : public ViewController, public RemoteControlReceiver
{
    Q_OBJECT
public:
    static constexpr int timerIntervalMs = 100;
    static constexpr int spinDurationMs = 2000;
    static const QString rotationAnimationKey;

    explicit StreamPlayerController(QObject *parent = nullptr);
    ~StreamPlayerController() override;

    // Fields of an ICY metadata block: StreamTitle='artist - title - album';
    static StreamMetadata parseMetadata(const QString &text);

    AudioStreamer *streamer() const { return m_streamer.get(); }
    QTimer *progressUpdateTimer() const { return m_progressUpdateTimer.get(); }
    QTimer *levelMeterUpdateTimer() const { return m_levelMeterUpdateTimer.get(); }
    QString currentArtist() const { return m_currentArtist; }
    QString currentTitle() const { return m_currentTitle; }
    // The text the next stream object is made from.
    QString sourceUrl() const;

    QPushButton *button() const { return m_w.button; }
    QLabel *positionLabel() const { return m_w.positionLabel; }
    QLabel *labelTongThoiGian() const { return m_w.labelTongThoiGian; }
    QSlider *progressSlider() const { return m_w.progressSlider; }
    QWidget *activity() const { return m_w.activity; }
    QWidget *volumeSlider() const { return m_w.volumeSlider; }
    VolumeView *volumeView() const { return m_volumeView; }
    LevelMeterView *levelMeter() const { return m_w.levelMeter; }
    QLineEdit *metadataArtist() const { return m_w.metadataArtist; }
    QLineEdit *metadataTitle() const { return m_w.metadataTitle; }
    QLineEdit *metadataAlbum() const { return m_w.metadataAlbum; }
    QLineEdit *downloadSourceField() const { return m_w.downloadSourceField; }
    QTextEdit *textView() const { return m_w.textView; }
    QWidget *viewContainnerLyrics() const { return m_w.viewContainnerLyrics; }
    QPushButton *buttonSwitchLyrics() const { return m_w.buttonSwitchLyrics; }
    NavigationBar *navigationBar() const { return m_w.navigationBar; }
    // The progress slider's position in percent of the duration.
    double progressPercent() const;

    void createStreamer();
    void destroyStreamer();
    void createTimers(bool create);
    void setButtonImage(const QString &image);
    void spinButton();
    void playbackStateChanged();
    void metadataChanged(const QString &text);
    void updateProgress();
    void updateLevelMeters();
    static bool handleMoves(const QSlider *slider, int value);
    void sliderMoved();
    virtual void buttonPressed();
    virtual void switchToLyrics();
    void hanldeBackScreen();

    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void remoteControlReceivedWithEvent(RemoteControlEvent event) override;

    ListeningControls *listeningControls() const { return m_listening.get(); }
    ChapterControls *chapterControls() const { return m_chapters.get(); }

protected:
    // Takes the playback core for this screen; called once the form is bound.
    void beginPlayback(PlaybackCore::Kind kind, QWidget *rowStart, QWidget *rowEnd);
    void endPlayback();
    // The chapter strip, chapter list, slider marks and bookmarks; after beginPlayback. The screen, its view,
    // navigation bar and seek slider are filled in.
    void setUpChapters(ChapterControls::Anchors anchors);
    // A chapter step for the screen's next or previous button; false when the step is the track's.
    bool chapterStep(bool forward) const;
    // The playback core asks the screen for the next or the previous track of its list.
    virtual void transportNext() {}
    virtual void transportPrevious() {}
    // The core, when this screen holds it.
    PlaybackCore *heldCore() const;
    // The core this screen plays through, held or not; none once the application has ended.
    PlaybackCore *playbackCore() const { return m_services.core; }
    void publishTrack(const PlaybackCore::Track &track);
    struct Widgets
    {
        QPushButton *button = nullptr;
        QLabel *positionLabel = nullptr;
        QLabel *labelTongThoiGian = nullptr;
        QSlider *progressSlider = nullptr;
        QWidget *activity = nullptr;
        QWidget *volumeSlider = nullptr;
        LevelMeterView *levelMeter = nullptr;
        QLineEdit *metadataArtist = nullptr;
        QLineEdit *metadataTitle = nullptr;
        QLineEdit *metadataAlbum = nullptr;
        QLineEdit *downloadSourceField = nullptr;
        QTextEdit *textView = nullptr;
        QWidget *viewContainnerLyrics = nullptr;
        QPushButton *buttonSwitchLyrics = nullptr;
        NavigationBar *navigationBar = nullptr;
    };
    // Called by the screen once its form is set up: connects the shared widgets.
    void bindWidgets(const Widgets &widgets);
    // The shared widgets of a player's form; both players' forms name them alike.
    template <typename Form> static Widgets widgetsOf(const Form &ui)
    {
        return Widgets{ui.button,
                       ui.positionLabel,
                       ui.labelTongThoiGian,
                       ui.progressSlider,
                       ui.activity,
                       ui.volumeSlider,
                       ui.levelMeter,
                       ui.metadataArtist,
                       ui.metadataTitle,
                       ui.metadataAlbum,
                       ui.downloadSourceField,
                       ui.textView,
                       ui.viewContainnerLyrics,
                       ui.buttonSwitchLyrics,
                       ui.navigationBar};
    }
    // The image the play button takes when a press starts the stream.
    virtual QString imageOnPress() const;
    // A stream that played to its end has gone idle (not one that was stopped or failed).
    virtual void trackPlayedToEnd() {}
    void setSourceUrl(const QString &url);
    // Puts the system volume view into the volumeSlider placeholder.
    void installVolumeView();
    void closeKeyboard();
    // Start the stream object, when there is one.
    void startStream();
    void stopStream();
    // Stop the stream and destroy it, when one exists.
    void stopAndDestroyStreamer();
    static bool uiIsVisible();

private:
    PlayerServices m_services;
    void animationDidStop(bool finished);
    void applyMetadata(const StreamMetadata &metadata);

    Widgets m_w;
    std::unique_ptr<AudioStreamer> m_streamer;
    std::unique_ptr<QTimer> m_progressUpdateTimer;
    std::unique_ptr<QTimer> m_levelMeterUpdateTimer;
    QPointer<VolumeView> m_volumeView;
    QString m_currentArtist;
    QString m_currentTitle;
    // Tells metadata of an earlier stream object, still queued, from that of the current one.
    quint64 m_streamGeneration = 0;
    bool m_receivingRemoteEvents = false;
    bool m_playedToEnd = false;
    std::unique_ptr<ListeningControls> m_listening;
    std::unique_ptr<ChapterControls> m_chapters;
};
