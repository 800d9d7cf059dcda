/*
 * Builds a "Debug" menu whose two submenus are emptied and refilled from the catalogue plist
 * whenever the menu is about to show. Choosing an entry stores the chosen book or song in the
 * shared state, Singleton for a book, AppDelegate and Singleton for a song, and then presents a
 * new player screen over the window's root controller. The storing comes before the screen is
 * built, so the choice is in place when its constructor runs.
 */
#include "PlayerDebugMenu.h"

#include "PlayStreamASong.h"
#include "PlayerDisplayRules.h"
#include "StreamingPlayerViewController.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/Singleton.h"
#include "platform/kit/Window.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

QList<AudiobookInfo> catalogueBooks()
{
    // Walks the keys by number, audiobook0 up to the map's size minus one, because QVariantMap
    // sorts its keys as text and would put audiobook10 before audiobook2. A gap in the numbering
    // gives an empty book.
    const QVariantMap root = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
    QList<AudiobookInfo> books;
    for (int i = 0; i < root.size(); ++i)
        books.append(root.value(QStringLiteral("audiobook%1").arg(i)).toMap());
    return books;
}

ViewController *presenter(Window *window)
{
    return window ? window->rootViewController() : nullptr;
}

void fill(QMenu *bookMenu, QMenu *trackMenu, QPointer<Window> window)
{
    bookMenu->clear();
    trackMenu->clear();
    for (const AudiobookInfo &book : catalogueBooks()) {
        const QString name = book.value(QStringLiteral("name")).toString();
        // The action fires long after this loop has ended, so the book is captured by value. The
        // window is a QPointer that turns null when the window is deleted; presenter() then
        // returns null and no screen is shown.
        bookMenu->addAction(name, [window, book] {
            Singleton::sharedVars()->setInfoAudioDictionary(book);
            PlayerDisplayRules::presentPlayer(presenter(window), new StreamingPlayerViewController);
        });
        QMenu *tracks = trackMenu->addMenu(name);
        const QVariantMap elements = book.value(QStringLiteral("elements")).toMap();
        for (int j = 0; j < elements.size(); ++j) {
            const SongInfo song = elements.value(QStringLiteral("song%1").arg(j)).toMap();
            tracks->addAction(song.value(QStringLiteral("name")).toString(), [window, book, song] {
                if (AppDelegate *delegate = AppDelegate::shared())
                    delegate->setUrlSong_PlayAsong(song);
                Singleton::sharedVars()->setLargeImageSong(
                    book.value(QStringLiteral("cover_large")).toString());
                Singleton::sharedVars()->setLyricsSong(song.value(QStringLiteral("lyrics")).toString());
                PlayerDisplayRules::presentPlayer(presenter(window), new PlayStreamASong);
            });
        }
    }
}

} // namespace

void PlayerDebugMenu::install(Window *window)
{
    if (!window)
        return;
    QMenu *debug = window->menuBar()->addMenu(QStringLiteral("Debug"));
    debug->setObjectName(QStringLiteral("debugMenu"));
    QMenu *books = debug->addMenu(QStringLiteral("Stream a Book"));
    QMenu *tracks = debug->addMenu(QStringLiteral("Stream a Track"));
    QPointer<Window> guard(window);
    // The catalogue is read when the menu opens, as the screens read it.
    QObject::connect(debug, &QMenu::aboutToShow, debug,
                     [books, tracks, guard] { fill(books, tracks, guard); });
}
