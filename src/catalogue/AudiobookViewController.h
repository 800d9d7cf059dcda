#pragma once

#include "platform/kit/ViewController.h"

#include <memory>

namespace Ui {
class AudiobookViewController;
}

// The catalogue tab: every book on offer, searchable by title.
class AudiobookViewController : public ViewController
{
    Q_OBJECT
public:
    explicit AudiobookViewController(QObject *parent = nullptr);
    ~AudiobookViewController() override;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

protected:
    void loadView() override;

private:
    std::unique_ptr<Ui::AudiobookViewController> ui;
};
