#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

namespace Ui {
class LibraryViewController;
}

// The library tab: downloaded books and single files.
class LibraryViewController : public ViewController
{
    Q_OBJECT
public:
    explicit LibraryViewController(QObject *parent = nullptr);
    ~LibraryViewController() override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::LibraryViewController> ui;
};
