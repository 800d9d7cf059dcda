/*
 * Shows the settings as one table whose controls write to the user defaults as soon as they are
 * changed. Each row's control is made anew whenever its cell is asked for, reading its state from
 * the defaults or the player, so a reload is enough to bring the screen up to date. Rotation uses
 * this too: the coming orientation is noted, then the table reloads with controls at new
 * positions. The catalogue row goes another way: a text alert, an answer passed to
 * CatalogueChoice, and, if the catalogue changed, a second alert that restarts the player.
 */
#include "SettingViewController.h"

#include "AppDelegate.h"

#include "AboutMeController.h"
#include "RotationRule.h"
#include "SettingKeys.h"
#include "catalogue/CatalogueChoice.h"
#include "player/MediaKeyService.h"
#include "player/PlaybackCore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TableViewCell.h"
#include "ui_SettingViewController.h"

#include <QDir>
#include <QLineEdit>

namespace {
const QString cellIdentifier = QStringLiteral("UITableViewCell");
// The catalogue row has its own identifier because its cells have a second text line; under a
// shared one, a reused cell could come back in the wrong style.
const QString catalogueCellIdentifier = QStringLiteral("CatalogueCell");

// The listening switches, in rows below the three of the settings; each writes "YES" or "NO" under its key.
struct ListeningSwitch
{
    int row;
    const char *text;
    const char *key;
};
// This table is searched before the switch statement in the cell method, so a row number listed
// here must not be used by a case there: that case would never be reached.
constexpr ListeningSwitch listeningSwitches[] = {
    {3, "Resume Playback", SettingKeys::resumePlayback},
    {4, "Media Keys in All Players", SettingKeys::mediaKeysInAllPlayers},
    {7, "Play On", SettingKeys::playOn},
    {8, "Skip Silence", SettingKeys::skipSilence},
    {9, "Voice Boost", SettingKeys::voiceBoost},
};
constexpr int skipBackRow = 5;
constexpr int skipForwardRow = 6;
// The download switch, then the catalogue in use, last.
constexpr int resumeDownloadsRow = 10;
constexpr int catalogueRow = 11;
// Rows count from 0, so a last row of 11 makes 12 rows. A row added after the catalogue would need
// this changed too.
constexpr int rowCount = catalogueRow + 1;
// A chooser ends where a switch ends.
constexpr int segmentWidth = 50;
// Used to line up right edges. A chooser of three segments is 150 wide; upright, it starts at 580
// + 94 - 150 = 524 and ends at 674, where a switch starting at 580 ends.
constexpr int switchWidth = 94;
// Both alerts report to the same click handler, which tells them apart by these tags.
constexpr int askCatalogueTag = 1;
constexpr int restartTag = 2;
} // namespace

SettingViewController::SettingViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::SettingViewController>())
{
    setTitle(QStringLiteral("Setting"));
    tabBarItem()->setImage(Images::named(QStringLiteral("setting")));
}

SettingViewController::~SettingViewController() = default;

void SettingViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

TableView *SettingViewController::tableview() const
{
    // The form's table exists only once setupUi() has run, so before the view is loaded the answer
    // is null and callers must check for it.
    return isViewLoaded() ? ui->tableview : nullptr;
}

void SettingViewController::viewDidLoad()
{
    // Set before the first reload, because the cells place their controls by this value.
    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    ui->tableview->setStyle(TableView::Style::Grouped);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    ui->tableview->reloadData();
}

bool SettingViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void SettingViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    // Controls get their position only when a cell is built, so the orientation to come is stored
    // first and the reload then rebuilds the rows for it.
    m_toInterfaceOrientation = orientation;
    ui->tableview->reloadData();
}

int SettingViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    // The three rows of the settings, then the listening and download settings and the catalogue below them.
    return rowCount;
}

TableViewCell *SettingViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                     const IndexPath &indexPath)
{
    // The catalogue row leaves here, before the shared cells are touched. The listening switches
    // come next, from their table, and the remaining rows are handled by the switch statement.
    if (indexPath.row == catalogueRow)
        return catalogueCell(tableView);
    TableViewCell *cell = tableView->dequeueReusableCellWithIdentifier(cellIdentifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::Style::Default, cellIdentifier);
        QFont font(QStringLiteral("Lucida Grande"));
        font.setPointSize(15);
        cell->textLabel()->setFont(font);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
    }
    // A reused row may still hold the switch of another row.
    for (QWidget *old : cell->contentView()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only the controls this method adds are taken out; the cell's own labels are direct
        // children too and must stay.
        if (!qobject_cast<Switch *>(old) && !qobject_cast<SegmentedControl *>(old))
            continue;
        old->hide();
        old->setParent(nullptr);
        // Deletion waits for the event loop, so the old control is hidden and detached first;
        // otherwise it would still lie in the row beside the new one.
        old->deleteLater();
    }
    // A reused cell may come from the "Contact Us" row and still carry its arrow.
    cell->setAccessoryType(TableViewCell::AccessoryType::None);

    const QPoint switchPosition = isPortrait(m_toInterfaceOrientation) ? QPoint(580, 7) : QPoint(820, 7);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    for (const ListeningSwitch &entry : listeningSwitches) {
        if (entry.row != indexPath.row)
            continue;
        cell->textLabel()->setText(QString::fromLatin1(entry.text));
        const QString key = QString::fromLatin1(entry.key);
        auto *toggle = new Switch(cell->contentView());
        toggle->setObjectName(key);
        toggle->setAccessibleName(cell->textLabel()->text());
        toggle->move(switchPosition);
        // The state is set before the connection is made, so building a row cannot write to the
        // defaults through the handler.
        toggle->setOn(defaults.boolForKey(key));
        // The key is captured by value, since the handler runs long after this method has
        // returned. Every listening switch has the media key service look again, not just the one
        // for media keys.
        connect(toggle, &Switch::valueChanged, this, [key](bool on) {
            UserDefaults &store = UserDefaults::standardUserDefaults();
            store.setObject(QString::fromLatin1(on ? SettingKeys::yes : SettingKeys::no), key);
            store.synchronize();
            if (AppDelegate *delegate = AppDelegate::shared())
                delegate->mediaKeyService()->update();
        });
        toggle->show();
        // The listening switches share one container, found by setting key, where the other rows
        // have a member each.
        m_listeningSwitches.insert(key, toggle);
        return cell;
    }
    switch (indexPath.row) {
    case 0: {
        cell->textLabel()->setText(QStringLiteral("Lock Rotation"));
        auto *lock = new Switch(cell->contentView());
        lock->setAccessibleName(cell->textLabel()->text());
        lock->setObjectName(QStringLiteral("lockOrientation"));
        lock->move(switchPosition);
        lock->setOn(defaults.boolForKey(QString::fromLatin1(SettingKeys::isLockSreen)));
        connect(lock, &Switch::valueChanged, this, &SettingViewController::handleLockScreen);
        lock->show();
        m_lockOrientation = lock;
        break;
    }
    case 1: {
        cell->textLabel()->setText(QStringLiteral("Download via 3G Connection"));
        auto *allow = new Switch(cell->contentView());
        allow->setAccessibleName(cell->textLabel()->text());
        allow->setObjectName(QStringLiteral("allow3gnetwork"));
        allow->move(switchPosition);
        allow->setOn(defaults.boolForKey(QString::fromLatin1(SettingKeys::enableDownload3g)));
        connect(allow, &Switch::valueChanged, this, &SettingViewController::handleAllow3gSwitchSetting);
        allow->show();
        m_allow3gnetwork = allow;
        break;
    }
    case skipBackRow:
    case skipForwardRow: {
        const bool back = indexPath.row == skipBackRow;
        cell->textLabel()->setText(back ? QStringLiteral("Skip Back") : QStringLiteral("Skip Forward"));
        const QList<int> &choices = back ? PlaybackCore::skipBackChoices() : PlaybackCore::skipForwardChoices();
        const char *key = back ? SettingKeys::skipBackSeconds : SettingKeys::skipForwardSeconds;
        QStringList items;
        for (int seconds : choices)
            items << QStringLiteral("%1 s").arg(seconds);
        auto *chooser = new SegmentedControl(items, cell->contentView());
        chooser->setObjectName(back ? QStringLiteral("skipBackChooser") : QStringLiteral("skipForwardChooser"));
        chooser->setAccessibleName(cell->textLabel()->text());
        const int width = segmentWidth * int(choices.size());
        // The right edge is fixed and the width grows with the number of choices, so a longer
        // chooser reaches further left.
        chooser->setGeometry(switchPosition.x() + switchWidth - width, switchPosition.y(), width, 30);
        // The selection is an index, not a number of seconds: with choices 10, 15 and 30, a length
        // of 15 selects segment 1. A length not among them gives -1.
        chooser->setSelectedSegmentIndex(int(choices.indexOf(back ? PlaybackCore::skipBackLength()
                                                                  : PlaybackCore::skipForwardLength())));
        // The list is copied into the handler although it is a reference here, so the index is
        // looked up in the same choices the segments were made from.
        connect(chooser, &SegmentedControl::valueChanged, this, [key, choices](int index) {
            UserDefaults &store = UserDefaults::standardUserDefaults();
            // Stored as decimal text, such as "30". An index outside the list makes value() give 0
            // instead of reading past the end.
            store.setObject(QString::number(choices.value(index)), QString::fromLatin1(key));
            store.synchronize();
        });
        chooser->show();
        (back ? m_skipBackChooser : m_skipForwardChooser) = chooser;
        break;
    }
    case resumeDownloadsRow: {
        cell->textLabel()->setText(QStringLiteral("Resume Interrupted Downloads"));
        const QString key = QString::fromLatin1(SettingKeys::resumeInterruptedDownloads);
        auto *toggle = new Switch(cell->contentView());
        toggle->setObjectName(QStringLiteral("resumeInterruptedDownloads"));
        toggle->setAccessibleName(cell->textLabel()->text());
        toggle->move(switchPosition);
        toggle->setOn(defaults.boolForKey(key));
        // Read as each download starts.
        connect(toggle, &Switch::valueChanged, this, [key](bool on) {
            UserDefaults &store = UserDefaults::standardUserDefaults();
            store.setObject(QString::fromLatin1(on ? SettingKeys::yes : SettingKeys::no), key);
            store.synchronize();
        });
        toggle->show();
        m_resumeInterruptedDownloads = toggle;
        break;
    }
    // Row 2 is the only one left for this branch: 0 and 1 have cases, 3 to 10 are listening, skip
    // and download rows, and 11 returned at the top. A new row without its own branch would show
    // up as a second "Contact Us".
    default:
        cell->textLabel()->setText(QStringLiteral("Contact Us"));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        break;
    }
    return cell;
}

void SettingViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // This 2 must stay in step with the row that falls to the default branch of the cell method.
    // Without a navigation controller there is nowhere to push the screen, and the tap does
    // nothing.
    if (indexPath.row == 2 && navigationController())
        navigationController()->pushViewController(new AboutMeController, true);
    if (indexPath.row == catalogueRow)
        askForCatalogue();
    // Done for every row, so that the grey highlight does not stay behind, also on rows whose tap
    // has no other effect.
    tableView->deselectRowAtIndexPath(indexPath, true);
}

TableViewCell *SettingViewController::catalogueCell(TableView *tableView)
{
    TableViewCell *cell = tableView->dequeueReusableCellWithIdentifier(catalogueCellIdentifier);
    if (!cell) {
        cell = new TableViewCell(TableViewCell::Style::Subtitle, catalogueCellIdentifier);
        QFont font(QStringLiteral("Lucida Grande"));
        font.setPointSize(15);
        cell->textLabel()->setFont(font);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
        // Set once, at creation: cells with this identifier serve no other row, so nothing needs
        // resetting on reuse.
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
    }
    cell->textLabel()->setText(QStringLiteral("Catalogue"));
    // An empty text means the bundled catalogue, here as in the alert's field and in the choice
    // itself.
    const QString inUse = CatalogueChoice::shared()->inUse();
    cell->detailTextLabel()->setText(inUse.isEmpty() ? QStringLiteral("Bundled catalogue")
                                                     : QDir::toNativeSeparators(inUse));
    return cell;
}

void SettingViewController::askForCatalogue()
{
    auto *ask =
        new AlertView(QStringLiteral("Catalogue"),
                      QStringLiteral("A web address (http or https) or a catalogue file. Leave it empty "
                                     "for the bundled catalogue."),
                      this, QStringLiteral("Cancel"), {QStringLiteral("Use")});
    ask->setAlertViewStyle(AlertView::Style::PlainTextInput);
    ask->setTag(askCatalogueTag);
    ask->show();
    // The field is made when the alert shows.
    if (QLineEdit *field = ask->textFieldAtIndex(0))
        field->setText(CatalogueChoice::shared()->inUse());
}

void SettingViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    if (alertView->tag() == restartTag) {
        // The restart alert has a single button, so its index is not looked at: closing it by a
        // click restarts the player.
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->restartWithChosenCatalogue();
        return;
    }
    // Index 1 is "Use", the button after "Cancel"; anything else leaves the catalogue as it is.
    if (alertView->tag() != askCatalogueTag || buttonIndex != 1)
        return;
    // Taken before the choice is made; afterwards inUse() may already name the new catalogue and
    // there would be nothing to compare with.
    const QString before = CatalogueChoice::shared()->inUse();
    // The answer comes through a callback, which may find this screen gone; the QPointer is null
    // then and the callback stops.
    const QPointer<SettingViewController> self(this);
    const QLineEdit *field = alertView->textFieldAtIndex(0);
    // An empty field, or none at all, passes an empty text, which asks for the bundled catalogue.
    CatalogueChoice::shared()->choose(field ? field->text() : QString(), [self,
                                                                          before](const QString &refused) {
        if (!self)
            return;
        // A text here is the reason for a refusal, shown as it is; an empty one means the choice
        // was accepted.
        if (!refused.isEmpty()) {
            (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), refused, nullptr, QStringLiteral("OK")))
                ->show();
            return;
        }
        const QString after = CatalogueChoice::shared()->inUse();
        if (self->tableview())
            self->tableview()->reloadData();
        // Choosing the catalogue already in use needs no restart: its library is the one that is
        // open.
        if (after == before)
            return;
        // Each catalogue has its own library, opened at start.
        auto *restart = new AlertView(QStringLiteral("Tellaro Audiobooks HD"),
                                      QStringLiteral("The player starts again with %1 and its library.")
                                          .arg(after.isEmpty() ? QStringLiteral("the bundled catalogue")
                                                               : QDir::toNativeSeparators(after)),
                                      self, QStringLiteral("OK"));
        // The tag leads the click on this alert to the restart branch of the handler above.
        restart->setTag(restartTag);
        restart->show();
    });
}

void SettingViewController::handleLockScreen(bool on)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults({{QString::fromLatin1(SettingKeys::isLockSreen),
                                QString::fromLatin1(on ? SettingKeys::yes : SettingKeys::no)}});
    defaults.synchronize();
    // The orientation is recorded at every flip of the switch, on or off, as the status bar has it
    // at that moment: "Por" when upright, "Lan" otherwise.
    const bool upright = isPortrait(Application::shared()->statusBarOrientation());
    defaults.registerDefaults(
        {{QString::fromLatin1(SettingKeys::orientation),
          QString::fromLatin1(upright ? SettingKeys::portrait : SettingKeys::landscape)}});
    defaults.synchronize();
}

void SettingViewController::handleAllow3gSwitchSetting(bool on)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Written as "YES" or "NO" text, which boolForKey() reads back when the row is next built.
    defaults.setObject(QString::fromLatin1(on ? SettingKeys::yes : SettingKeys::no),
                       QString::fromLatin1(SettingKeys::enableDownload3g));
    defaults.synchronize();
}
