#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

namespace Ui {
class DownloadViewController;
}

// The download tab: the download list and its progress.
class DownloadViewController : public ViewController
{
    Q_OBJECT
public:
    explicit DownloadViewController(QObject *parent = nullptr);
    ~DownloadViewController() override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::DownloadViewController> ui;
};
