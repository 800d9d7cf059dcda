#include "DownloadViewController.h"

#include "app/RotationRule.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "ui_DownloadViewController.h"

DownloadViewController::DownloadViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::DownloadViewController>())
{
    setTitle(QStringLiteral("Download"));
    tabBarItem()->setImage(Images::named(QStringLiteral("download")));
}

DownloadViewController::~DownloadViewController() = default;

void DownloadViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

bool DownloadViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}
