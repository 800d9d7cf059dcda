/*
 * Shows the text that its opener left in AppDelegate as descriptionPass, and closes on the back
 * button. The text is read once, in viewDidLoad, so it must be set before this controller is
 * presented.
 */
#include "ReadmoreViewController.h"

#include "app/AppDelegate.h"
#include "ui_ReadmoreViewController.h"

ReadmoreViewController::ReadmoreViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::ReadmoreViewController>())
{
}

ReadmoreViewController::~ReadmoreViewController() = default;

void ReadmoreViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

// Null before loadView has built the form.
QTextBrowser *ReadmoreViewController::textview() const
{
    return isViewLoaded() ? ui->textview : nullptr;
}

void ReadmoreViewController::viewDidLoad()
{
    // The description is shown as plain text, whatever markup it may hold.
    ui->textview->setPlainText(AppDelegate::shared()->descriptionPass());
    connect(ui->backButton, &QPushButton::clicked, this, &ReadmoreViewController::handleBackScreen);
}

void ReadmoreViewController::handleBackScreen()
{
    dismissModalViewControllerAnimated(true);
}
