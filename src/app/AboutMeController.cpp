/*
 * Builds the about screen from its form, fills in the version and two folder paths when the view
 * loads, and shifts the panel sideways to suit the orientation. Whether a rotation is allowed at
 * all is left to RotationRule.
 */
#include "AboutMeController.h"

#include "AppDelegate.h"
#include "Common.h"
#include "RotationRule.h"
#include "app/BuildSettings.h"
#include "platform/kit/Application.h"
#include "platform/kit/Images.h"
#include "ui_AboutMeController.h"

#include <QDir>

AboutMeController::AboutMeController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::AboutMeController>())
{
}

AboutMeController::~AboutMeController() = default;

void AboutMeController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

QFrame *AboutMeController::viewInfo() const
{
    // The form's widgets exist only after loadView has run setupUi, so callers must expect null
    // before that.
    return isViewLoaded() ? ui->viewInfo : nullptr;
}

void AboutMeController::viewDidLoad()
{
    setTitle(QStringLiteral("About Us"));
    ui->appIcon->setPixmap(Images::named(QStringLiteral("harkwell.png")));
    ui->versionLabel->setText(tr("Version %1").arg(QString::fromLatin1(BuildSettings::version)));
    const QString library =
        AppDelegate::shared() ? AppDelegate::shared()->applicationDocumentsDirectory() : QString();
    // Both paths go into a single arg call, so a "%2" occurring inside the first path is not taken
    // for a placeholder.
    ui->filesText->setText(tr("Your library: %1\nDownloaded audio: %2")
                               .arg(QDir::toNativeSeparators(library),
                                    QDir::toNativeSeparators(Common::getDocumentsDirectory())));
    placePanel(Application::shared()->statusBarOrientation());
}

bool AboutMeController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void AboutMeController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    placePanel(orientation);
}

void AboutMeController::placePanel(InterfaceOrientation orientation)
{
    // Only the left edge moves: the 384 wide panel spans 191 to 575 in portrait and 291 to 675
    // otherwise.
    ui->viewInfo->setGeometry(isPortrait(orientation) ? 191 : 291, 107, 384, 502);
}
