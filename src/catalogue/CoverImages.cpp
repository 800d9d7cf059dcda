#include "CoverImages.h"

#include "CatalogueChoice.h"
#include "CatalogueReader.h"
#include "platform/kit/Images.h"

#include <QDir>
#include <QFileInfo>

QPixmap CoverImages::coverImageNamed(const QString &name)
{
    // A library book shown from its own rows names the cover copies kept in its download folder, and only
    // those: a catalogue does not reach files by path.
    if (QDir::isAbsolutePath(name)) {
        if (!QFileInfo(name).fileName().startsWith(QLatin1String("harkwell-cover")))
            return {};
        return Images::namedInFolder(QFileInfo(name).absolutePath(), QFileInfo(name).fileName());
    }
    if (const QString folder = CatalogueReader::chosenCatalogueFolder(); !folder.isEmpty()) {
        const QPixmap beside = Images::namedInFolder(folder, name);
        if (!beside.isNull())
            return beside;
    }
    const QPixmap bundled = Images::named(name);
    CatalogueChoice *choice = CatalogueChoice::shared();
    if (!bundled.isNull() || choice->kind() != CatalogueChoice::Kind::Address)
        return bundled;
    // The cover of a catalogue at an address is fetched from beside it into its kept folder, where the next
    // look finds it (CatalogueChoice::coverArrived says when); meanwhile, or when it cannot be had, the
    // player's own picture stands in.
    choice->fetchCover(name);
    return Images::named(QStringLiteral("harkwell"));
}

void CoverImages::prefetchCover(const QString &name)
{
    if (name.isEmpty())
        return;
    if (QDir::isAbsolutePath(name)) {
        if (QFileInfo(name).fileName().startsWith(QLatin1String("harkwell-cover")))
            Images::prefetchInFolder(QFileInfo(name).absolutePath(), QFileInfo(name).fileName());
        return;
    }
    if (const QString folder = CatalogueReader::chosenCatalogueFolder();
        !folder.isEmpty() && QFileInfo(QDir(folder).filePath(name)).isFile()) {
        Images::prefetchInFolder(folder, name);
        return;
    }
    Images::prefetch(name);
}
