#pragma once

#include "ChapterControls.h"
#include "PlaybackCore.h"
#include "PlayerServices.h"
#include "platform/audio/AudioFilePlayerDelegate.h"
#include "platform/kit/ViewController.h"
#include "platform/system/RemoteControl.h"

#include <QString>
#include <memory>
#include <optional>

class AudioFilePlayer;
class ListeningControls;
class NavigationBar;
class QLabel;
class QPushButton;
class QSlider;
class QTextEdit;
class QTimer;
class QWidget;

// What the two local players have in common: one audio player for a file on disk at a time, the 1.0 s display
// tick, the play button, the seek and volume sliders, the time labels, interruptions and the back button. The
// screens bind their own widgets and decide which file to play.
class LocalPlayerController : public ViewController,
                              public AudioFilePlayerDelegate,
                              public RemoteControlReceiver
{
    Q_OBJECT
public:
    static constexpr int displayIntervalMs = 1000;
    // The sliders count thousandths (milliseconds of the track, thousandths of the volume).
    static constexpr int sliderScale = 1000;

    explicit LocalPlayerController(QObject *parent = nullptr);
    ~LocalPlayerController() override;

    AudioFilePlayer *audioPlayer() const { return m_audioPlayer.get(); }
    QTimer *displayTimer() const { return m_displayTimer; }
    // Whether the audio was playing when the current interruption began.
    bool isterrupted() const { return m_isterrupted; }

    QPushButton *playButton() const { return m_w.playButton; }
    QSlider *timeMove() const { return m_w.timeMove; }
    QSlider *volume() const { return m_w.volume; }
    QLabel *labelTime() const { return m_w.labelTime; }
    QLabel *labelTongThoiGian() const { return m_w.labelTongThoiGian; }
    QPushButton *buttonSwitchLyrics() const { return m_w.buttonSwitchLyrics; }
    QWidget *viewContainnerLyrics() const { return m_w.viewContainnerLyrics; }
    QTextEdit *textView() const { return m_w.textView; }
    NavigationBar *navigationBar() const { return m_w.navigationBar; }

    // The seek slider in seconds: its value and its maximum.
    double timeMoveValue() const;
    double timeMoveMaximum() const;
    // The volume slider, 0.0 to 1.0.
    double volumeValue() const;
    // The image the play button shows, by its resource name.
    QString playButtonImage() const;

    virtual void play();
    virtual void updateTime();
    void changeVolumn();
    virtual void changeTimeWhenDragSlider();
    virtual void switchToLyrics() = 0;
    virtual void hanldeBackScreen();

    void audioPlayerBeginInterruption(AudioFilePlayer *player) override;
    void audioPlayerEndInterruption(AudioFilePlayer *player) override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void viewDidAppear(bool animated) override;

    ListeningControls *listeningControls() const { return m_listening.get(); }
    ChapterControls *chapterControls() const { return m_chapters.get(); }

    // With "Media Keys in All Players" on, the media keys' events go to the playback core.
    void remoteControlReceivedWithEvent(RemoteControlEvent event) override;

protected:
    // The playback core asks the screen for the next or the previous track of its list.
    virtual void transportNext() {}
    virtual void transportPrevious() {}
    // The core moved the position as asked (the media controls, the keyboard, the slider): the slider and the
    // labels follow.
    virtual void showSeek(double seconds);
    // The core, when this screen holds it.
    PlaybackCore *heldCore() const;
    // The core this screen plays through, held or not; none once the application has ended.
    PlaybackCore *playbackCore() const { return m_services.core; }
    // Takes the playback core for this screen; called once the form is bound.
    void beginPlayback(PlaybackCore::Kind kind, QWidget *rowStart, QWidget *rowEnd);
    void endPlayback();
    // The chapter strip, chapter list, slider marks and bookmarks; after beginPlayback. The screen, its view,
    // navigation bar and seek slider are filled in.
    void setUpChapters(ChapterControls::Anchors anchors);
    // A chapter step for the screen's next or previous button; false when the step is the track's.
    bool chapterStep(bool forward) const;
    // Tells the core what plays now.
    void publishTrack(const PlaybackCore::Track &track);
    struct Widgets
    {
        QPushButton *playButton = nullptr;
        QSlider *timeMove = nullptr;
        QSlider *volume = nullptr;
        QLabel *labelTime = nullptr;
        QLabel *labelTongThoiGian = nullptr;
        QPushButton *buttonSwitchLyrics = nullptr;
        QWidget *viewContainnerLyrics = nullptr;
        QTextEdit *textView = nullptr;
        NavigationBar *navigationBar = nullptr;
    };
    // Called by the screen once its form is set up: connects the shared widgets.
    void bindWidgets(const Widgets &widgets);
    template <typename Form> static Widgets widgetsOf(const Form &ui)
    {
        return Widgets{ui.playButton,
                       ui.timeMove,
                       ui.volume,
                       ui.labelTime,
                       ui.labelTongThoiGian,
                       ui.buttonSwitchLyrics,
                       ui.viewContainnerLyrics,
                       ui.textView,
                       ui.navigationBar};
    }

    // Stops and drops the audio player, when there is one.
    void discardAudioPlayer();
    // Makes the audio player for the file, with this screen as its delegate; false (logged) when the file
    // cannot be opened.
    bool openAudioPlayer(const QString &path);
    // Volume 1.0, the loop count (none: the player's own, which plays once), play, the display tick, the
    // pause image.
    void startPlaying(std::optional<int> loops);
    // Seek slider 0 to the duration at the position; volume slider 0 to 1.0 at the player's volume.
    void setUpSliders();
    void ensureDisplayTimer();
    void stopDisplayTimer();
    void setPlayButtonImage(const QString &name);
    // The audio output set to media playback and made active.
    static void activateAudioSession();
    bool isAudioPlaying() const;
    void setTimeMoveSeconds(double seconds);
    // False once the audio was paused or stopped here; the player's own flag goes false as soon as an
    // interruption begins, before this screen hears of it.
    bool m_playRequested = false;

private:
    PlayerServices m_services;
    Widgets m_w;
    std::unique_ptr<AudioFilePlayer> m_audioPlayer;
    QTimer *m_displayTimer = nullptr;
    bool m_isterrupted = false;
    std::unique_ptr<ListeningControls> m_listening;
    std::unique_ptr<ChapterControls> m_chapters;
    bool m_receivingRemoteEvents = false;
};
