#pragma once

class QAbstractSlider;
class QString;
class QWidget;
class TabBar;

// What screen readers see of the kit's own drawn controls: the tab bar's tabs as page tabs, table rows as list
// items named by their texts, tables as lists, alerts as alert messages, action sheets as dialogs, the segments
// of a segmented control as radio buttons, sliders with the value text their screen gives them.
namespace Accessibility {

// Installs the kit's accessibility factory (once per process).
void install();

// Tells screen readers that an alert appeared.
void announceAlert(QWidget *alert);

// What a screen reader says for a slider's value ("0:31 of 0:32") in place of its bare number; an empty text
// goes back to the number.
void setSpokenValue(QAbstractSlider *slider, const QString &text);

// Tells screen readers that a tab's spoken name (its title or badge) changed.
void tabChanged(TabBar *bar, int index);

} // namespace Accessibility
