#include "CoverImages.h"

#include "CatalogueReader.h"
#include "platform/kit/Images.h"

QPixmap CoverImages::coverImageNamed(const QString &name)
{
    if (const QString folder = CatalogueReader::chosenCatalogueFolder(); !folder.isEmpty()) {
        const QPixmap beside = Images::namedInFolder(folder, name);
        if (!beside.isNull())
            return beside;
    }
    return Images::named(name);
}
