#pragma once

#include "StreamPlayerController.h"

#include <memory>

namespace Ui {
class PlayStreamASong;
}

class QLabel;

// Streams one catalogue track from its URL: the book's large cover with the track's lyrics behind a flip, the
// play button, progress, seeking, volume, the level meter and the stream's metadata. Reads the track from
// AppDelegate urlSong_PlayAsong and the cover and lyrics from Singleton when its view loads, and starts it.
class PlayStreamASong : public StreamPlayerController
{
    Q_OBJECT
public:
    explicit PlayStreamASong(QObject *parent = nullptr);
    ~PlayStreamASong() override;

    QLabel *imageCover() const;

    void viewDidLoad() override;
    void switchToLyrics() override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::PlayStreamASong> ui;
};
