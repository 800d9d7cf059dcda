#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

class QTextBrowser;
namespace Ui {
class ReadmoreViewController;
}

// The whole description of a book, over the screen that opened it.
class ReadmoreViewController : public ViewController
{
    Q_OBJECT
public:
    explicit ReadmoreViewController(QObject *parent = nullptr);
    ~ReadmoreViewController() override;

    QTextBrowser *textview() const;
    void handleBackScreen();

    void viewDidLoad() override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::ReadmoreViewController> ui;
};
