#include "LibraryViewController.h"

#include "app/RotationRule.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "ui_LibraryViewController.h"

LibraryViewController::LibraryViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::LibraryViewController>())
{
    setTitle(QStringLiteral("Library"));
    tabBarItem()->setImage(Images::named(QStringLiteral("library")));
}

LibraryViewController::~LibraryViewController() = default;

void LibraryViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

bool LibraryViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}
