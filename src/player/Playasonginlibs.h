#pragma once

#include "LocalPlayerController.h"

#include <memory>

namespace Ui {
class Playasonginlibs;
}

// Plays one downloaded file from the local disk, repeated without end: the track's title, the book's large
// cover with the lyrics behind a flip, the elapsed and total times, seeking and volume. Reads the path from
// AppDelegate urFileAny and the track from Singleton dicSongPassed (a library file row) or, when that is
// empty, from dicSongPassed2 and songPass (a book and one of its tracks) when its view loads.
class Playasonginlibs : public LocalPlayerController
{
    Q_OBJECT
public:
    explicit Playasonginlibs(QObject *parent = nullptr);
    ~Playasonginlibs() override;

    QLabel *imageCover() const;
    // The name of the cover image shown, empty while the layout's own content shows.
    QString coverImageName() const { return m_coverImageName; }

    void viewDidLoad() override;

    void loadviewDataSetView();
    void turnSong();
    void switchToLyrics() override;
    void hanldeBackScreen() override;

protected:
    void loadView() override;

private:
    void setCover(const QString &name);

    std::unique_ptr<Ui::Playasonginlibs> ui;
    QString m_coverImageName;
    PlaybackCore::Track m_nowPlaying;
};
