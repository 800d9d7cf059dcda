#include "AudiobookViewController.h"

#include "app/RotationRule.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "ui_AudiobookViewController.h"

AudiobookViewController::AudiobookViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::AudiobookViewController>())
{
    setTitle(QStringLiteral("Online"));
    tabBarItem()->setImage(Images::named(QStringLiteral("online")));
}

AudiobookViewController::~AudiobookViewController() = default;

void AudiobookViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

bool AudiobookViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}
