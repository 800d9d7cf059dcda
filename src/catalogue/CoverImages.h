#pragma once

#include <QPixmap>
#include <QString>

// The cover images a catalogue names.
namespace CoverImages {

// With a catalogue file chosen, the image of that name beside the file comes first; then the bundled image of
// that name. A catalogue at a web address has its covers fetched from beside it, with a stand-in until then.
QPixmap coverImageNamed(const QString &name);

// Starts reading, in the background, the image coverImageNamed(name) will give, where it is a file here.
void prefetchCover(const QString &name);

} // namespace CoverImages
