#pragma once

class QWidget;
class TabBar;

// What screen readers see of the kit's own drawn controls: the tab bar's tabs as page tabs, table rows as list
// items named by their texts, tables as lists, alerts as alert messages, action sheets as dialogs.
namespace Accessibility {

// Installs the kit's accessibility factory (once per process).
void install();

// Tells screen readers that an alert appeared.
void announceAlert(QWidget *alert);

// Tells screen readers that a tab's spoken name (its title or badge) changed.
void tabChanged(TabBar *bar, int index);

} // namespace Accessibility
