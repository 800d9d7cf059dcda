#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

namespace Ui {
class PlaylistViewController;
}

// The playlists tab: the user's named playlists.
class PlaylistViewController : public ViewController
{
    Q_OBJECT
public:
    explicit PlaylistViewController(QObject *parent = nullptr);
    ~PlaylistViewController() override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::PlaylistViewController> ui;
};
