#include "PlaylistViewController.h"

#include "app/RotationRule.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "ui_PlaylistViewController.h"

PlaylistViewController::PlaylistViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::PlaylistViewController>())
{
    setTitle(QStringLiteral("Playlist"));
    tabBarItem()->setImage(Images::named(QStringLiteral("playlist")));
}

PlaylistViewController::~PlaylistViewController() = default;

void PlaylistViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

bool PlaylistViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}
