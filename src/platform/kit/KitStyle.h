#pragma once

// The application's style: the toolkit's own, except that the standard icons a first window needs (its menu
// bar's extension button, a search field's clear button) are read from their PNG drawings as PNG. Left to
// guess their format, Qt loads every image plugin it has, with the libraries they link, to ask each whether
// it reads them.
namespace KitStyle {

// Puts the style in place, once; before the first window is made, so that no widget is polished twice.
void install();

} // namespace KitStyle
