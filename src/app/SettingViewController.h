#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QPointer>
#include <memory>

namespace Ui {
class SettingViewController;
}

// The settings tab: the rotation lock, the mobile-network download switch and the way to the about screen.
class SettingViewController : public ViewController,
                              public TableViewDataSource,
                              public TableViewDelegate,
                              public AlertViewDelegate
{
    Q_OBJECT
public:
    explicit SettingViewController(QObject *parent = nullptr);
    ~SettingViewController() override;

    TableView *tableview() const;
    Switch *lockOrientation() const { return m_lockOrientation; }
    Switch *allow3gnetwork() const { return m_allow3gnetwork; }
    // "Resume Playback" and "Media Keys in All Players", in rows below the other three.
    Switch *resumePlayback() const { return m_resumePlayback; }
    Switch *mediaKeysInAllPlayers() const { return m_mediaKeysInAllPlayers; }
    Switch *resumeInterruptedDownloads() const { return m_resumeInterruptedDownloads; }
    InterfaceOrientation toInterfaceOrientation() const { return m_toInterfaceOrientation; }

    void handleLockScreen(bool on);
    void handleAllow3gSwitchSetting(bool on);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

protected:
    void loadView() override;

private:
    // The "Catalogue" row below the others: the catalogue in use, and a tap to enter another.
    TableViewCell *catalogueCell(TableView *tableView);
    void askForCatalogue();

    std::unique_ptr<Ui::SettingViewController> ui;
    QPointer<Switch> m_lockOrientation;
    QPointer<Switch> m_allow3gnetwork;
    QPointer<Switch> m_resumePlayback;
    QPointer<Switch> m_mediaKeysInAllPlayers;
    QPointer<Switch> m_resumeInterruptedDownloads;
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
};
