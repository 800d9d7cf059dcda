// Opens the application's library store in a process of its own, so that tests can watch it end or kill it.
//   store_helper documents     prints the documents folder
//   store_helper open          opens the store, prints "opened"
//   store_helper record KEY    records a book under KEY, prints "saved", then waits to be killed
#include "app/AppDelegate.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/ModelDataCenter.h"

#include <QApplication>
#include <QStandardPaths>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-store-helper"));
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = app.arguments();
    const QString command = arguments.value(1);

    AppDelegate delegate;
    if (command == QLatin1String("documents")) {
        say(delegate.applicationDocumentsDirectory());
        return 0;
    }
    if (command == QLatin1String("open")) {
        // The store is checked on a worker; its first use waits for the answer.
        ManagedObjectContext *context = delegate.managedObjectContext();
        if (!context || !context->persistentStoreCoordinator()->hasStore())
            return 2;
        say(QStringLiteral("opened"));
        return 0;
    }
    if (command == QLatin1String("record") && arguments.size() == 3) {
        if (!delegate.modelDataCenter()->insertLibsWithManagedObjectForTableLib(
                nullptr, arguments.at(2), QStringLiteral("Title"), QStringLiteral("Author"), QString(),
                QString(), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1000"))) {
            say(QStringLiteral("failed"));
            return 3;
        }
        say(QStringLiteral("saved"));
        return app.exec();
    }
    std::fputs("usage: store_helper documents | open | record KEY\n", stderr);
    return 64;
}
