/*
 * Builds a model, a coordinator and a context and ties them together, so that a test can pass the
 * struct wherever a context pointer is expected. The constructor only records failure, so check
 * `opened` before using the context.
 */
#pragma once

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/ModelDataCenter.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// The library store stack on a file of the test's own, as the application delegate builds it; `opened`
// says whether the file could be opened.
struct LibraryStore
{
    std::unique_ptr<ManagedObjectModel> model = std::make_unique<ManagedObjectModel>();
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context = std::make_unique<ManagedObjectContext>();
    bool opened = false;

    explicit LibraryStore(const QString &path, const QVariantMap &options = {})
    {
        ModelDataCenter::registerEntityClasses();
        // When the model does not load, `coordinator` stays null and `opened` false; the context
        // still exists, but without a coordinator.
        if (!model->loadFromFile(
                ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))))
            return;
        coordinator = std::make_unique<PersistentStoreCoordinator>(model.get());
        opened = coordinator->addPersistentStore(path, options);
        context->setPersistentStoreCoordinator(coordinator.get());
    }
    ~LibraryStore()
    {
        // Users go before what they use: the context, then its coordinator, and the model last, as
        // a member destroyed after this body.
        context.reset();
        coordinator.reset();
    }
    ManagedObjectContext *operator->() const { return context.get(); }
    operator ManagedObjectContext *() const { return context.get(); }
};

