#pragma once

#include "SettingKeys.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QHash>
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
    // Defined in the source file, where the generated Ui class is complete; unique_ptr cannot
    // delete a type that is only declared.
    ~SettingViewController() override;

    TableView *tableview() const;
    Switch *lockOrientation() const { return m_lockOrientation; }
    Switch *allow3gnetwork() const { return m_allow3gnetwork; }
    // "Resume Playback" and "Media Keys in All Players", in rows below the other three.
    Switch *resumePlayback() const { return listeningSwitch(SettingKeys::resumePlayback); }
    Switch *mediaKeysInAllPlayers() const { return listeningSwitch(SettingKeys::mediaKeysInAllPlayers); }
    Switch *resumeInterruptedDownloads() const { return m_resumeInterruptedDownloads; }
    // The switch of a listening setting by its key, once its row was shown.
    Switch *listeningSwitch(const char *key) const { return m_listeningSwitches.value(QString::fromLatin1(key)); }
    // "Skip Back" and "Skip Forward": one segment per length offered.
    SegmentedControl *skipBackChooser() const { return m_skipBackChooser; }
    SegmentedControl *skipForwardChooser() const { return m_skipForwardChooser; }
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
    QHash<QString, QPointer<Switch>> m_listeningSwitches;
    QPointer<Switch> m_resumeInterruptedDownloads;
    QPointer<SegmentedControl> m_skipBackChooser;
    QPointer<SegmentedControl> m_skipForwardChooser;
    // The orientation the rows are laid out for; during a turn it is already the coming one.
    InterfaceOrientation m_toInterfaceOrientation = InterfaceOrientation::Portrait;
};
