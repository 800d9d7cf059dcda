#include "AppDelegate.h"

#include "catalogue/CatalogueChoice.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/ModelDataCenter.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

namespace {

const QString storeFileName = QStringLiteral("Harkwell.sqlite");

// What the user can act on, where the store knows it.
QString reasonText(const StoreError &error)
{
    switch (error.cause) {
    case StoreError::Cause::FolderNotWritable:
        return QStringLiteral("cannot write the library folder");
    case StoreError::Cause::FileNotWritable:
        return QStringLiteral("cannot write the library file");
    case StoreError::Cause::DiskFull:
        return QStringLiteral("the disk is full");
    default:
        return error.description;
    }
}

// The player cannot run without its library. Say why before going, in a dialog too when there is a screen to
// show it on, so that the window does not simply vanish.
[[noreturn]] void endForUnopenableStore(const QString &path, const StoreError &error)
{
    const QString reason = reasonText(error);
    qWarning().noquote() << QStringLiteral("Unresolved error %1, %2").arg(reason, error.userInfoText());
    // The cast gives null when the running application is not a widget one, and then no dialog can
    // be made. The two platforms excluded below draw no visible window, so a modal box there would
    // wait for a click that cannot come.
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString platform = application ? QGuiApplication::platformName() : QString();
    if (application && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::critical(
            nullptr, QStringLiteral("Tellaro Audiobooks HD"),
            QStringLiteral("The library file %1 cannot be opened:\n%2\n\nThe application will close.")
                .arg(QDir::toNativeSeparators(path), reason));
    }
    // _Exit runs no destructors or exit handlers and need not flush streams, so the reason logged
    // above is pushed out by hand first.
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

ManagedObjectContext *AppDelegate::managedObjectContext()
{
    if (m_managedObjectContext)
        return m_managedObjectContext;
    PersistentStoreCoordinator *coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    m_managedObjectContext = new ManagedObjectContext(this);
    m_managedObjectContext->setPersistentStoreCoordinator(coordinator);
    return m_managedObjectContext;
}

ManagedObjectModel *AppDelegate::managedObjectModel()
{
    if (m_managedObjectModel)
        return m_managedObjectModel;
    ModelDataCenter::registerEntityClasses();
    m_managedObjectModel = new ManagedObjectModel(this);
    QString error;
    // A failed load is only logged. The member is already set, so later calls return this same
    // model without trying the file again.
    if (!m_managedObjectModel->loadFromFile(
            ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd")), &error))
        qWarning().noquote() << "The library data model cannot be loaded:" << error;
    return m_managedObjectModel;
}

PersistentStoreCoordinator *AppDelegate::persistentStoreCoordinator()
{
    if (m_persistentStoreCoordinator)
        return m_persistentStoreCoordinator;
    auto *coordinator = new PersistentStoreCoordinator(managedObjectModel(), this);
    const QString path = QDir(applicationDocumentsDirectory()).filePath(storeFileName);
    // Checked (or made) on a worker; the first query waits for it, and a store that cannot be opened ends
    // the player there.
    coordinator->addPersistentStoreInBackground(path, {}, [path](const StoreError &error) {
        endForUnopenableStore(path, error);
    });
    m_persistentStoreCoordinator = coordinator;
    return m_persistentStoreCoordinator;
}

ModelDataCenter *AppDelegate::modelDataCenter()
{
    // The centre is built on the delegate's own context, which this call creates if nobody has
    // asked for it yet.
    if (!m_modelDataCenter)
        m_modelDataCenter = std::make_unique<ModelDataCenter>(managedObjectContext());
    return m_modelDataCenter.get();
}

QString AppDelegate::applicationDocumentsDirectory() const
{
    // Each catalogue has its own library; the bundled one's is the data folder itself.
    return CatalogueChoice::libraryFolder();
}
