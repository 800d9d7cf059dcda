#pragma once

#include "app/AppDelegate.h"
#include "catalogue/AudiobookInfo.h"

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class LibraryViewController;
class LibraryTableViewCell;
class ManagedObjectContext;
class TableView;
class TableViewCell;

// A library on a real store file and real audio files copied from the sample content, recorded as the
// download screen records them, and the application launched on it with the Library tab shown.
class LibraryFixture
{
public:
    LibraryFixture();
    ~LibraryFixture();

    // A fresh store, folders, settings and hand-over values, and the sample catalogue.
    void reset();
    // Tears the application down and runs pending deletions.
    void tearDown();

    void useCatalogue(const QVariantMap &catalogue);
    const QVariantMap &catalogue() const { return m_catalogue; }
    AudiobookInfo book(int index) const;
    SongInfo track(int book, int index) const;
    QString trackPath(int book, int index) const;

    // A downloaded book: its Libs row, one LibsDetail row per track and the track files.
    void recordBook(int index);
    // A downloaded single track: its file row and its file under "files".
    void recordFile(int book, int track);
    void addPlaylist(const QString &name);
    // "name|url|time|author|lyrics" of every song of a list, in store order.
    QStringList songs(const QString &listKey) const;

    ManagedObjectContext *context() const;
    AppDelegate *delegate() const { return m_delegate.get(); }
    LibraryViewController *launch();

    static TableViewCell *cellAt(TableView *table, int row);
    static LibraryTableViewCell *cell(LibraryViewController *screen, int row);
    static void tapRow(TableView *table, int row, int x = 300);
    // Deletes a row through edit mode's delete control and the confirming Delete button.
    static void deleteRowInEditMode(TableView *table, int row);
    static void type(LibraryViewController *screen, const QString &text);

private:
    QTemporaryDir m_dir;
    QVariantMap m_sampleCatalogue;
    QVariantMap m_catalogue;
    int m_catalogues = 0;
    std::unique_ptr<AppDelegate> m_delegate;
};
