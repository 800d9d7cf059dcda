#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

class QFrame;
namespace Ui {
class AboutMeController;
}

// The about screen: one panel saying what the player is, where its files live and which version this is.
class AboutMeController : public ViewController
{
    Q_OBJECT
public:
    explicit AboutMeController(QObject *parent = nullptr);
    ~AboutMeController() override;

    QFrame *viewInfo() const;

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

protected:
    void loadView() override;

private:
    void placePanel(InterfaceOrientation orientation);

    std::unique_ptr<Ui::AboutMeController> ui;
};
