#pragma once

class QWidget;

// What screen readers see of the kit's own drawn controls: the tab bar's tabs as page tabs, table rows as list
// items named by their texts, tables as lists, alerts as alert messages.
namespace Accessibility {

// Installs the kit's accessibility factory (once per process).
void install();

// Tells screen readers that an alert appeared.
void announceAlert(QWidget *alert);

} // namespace Accessibility
