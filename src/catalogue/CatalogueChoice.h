#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class CatalogueFetch;

// Which catalogue the player reads: the bundled one, a file, or the kept copy of a catalogue at a web address
// (http or https). The choice lasts across starts (user defaults) until another is made, and each catalogue
// has a library of its own: its store file and download folder. Main thread only.
class CatalogueChoice : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Bundled,
        File,
        Address
    };

    static CatalogueChoice *shared();

    Kind kind() const { return m_kind; }
    // The address or the file path in use; empty for the bundled catalogue.
    QString inUse() const { return m_inUse; }

    // Reads the kept choice (dropping it first with `reset`) and sets the catalogue reader on it. The first
    // start of a build with a library per catalogue hands the existing library to the catalogue then in use.
    void applyKept(bool reset);
    // Chooses a web address, a file, or (empty text) the bundled catalogue, and keeps the choice. `done` gets
    // an empty text when the choice is made, or the alert's message when it cannot be (the catalogue in use
    // then stays chosen, and nothing of the refused one is kept). A file or the bundled catalogue is decided
    // before this returns; an address without a kept copy when its first fetch has ended.
    void choose(const QString &given, const std::function<void(const QString &alert)> &done);

    // Asks the server of the address in use for a newer catalogue in the background; the kept copy serves
    // meanwhile and whenever the server cannot be reached. refreshIfDue does so only when the last check is
    // older than refreshInterval.
    void refresh();
    void refreshIfDue();
    bool isRefreshing() const;
    static constexpr int refreshIntervalSeconds = 15 * 60;

    // Fetches a cover named by the catalogue at the address in use (nothing for a file or the bundled one).
    void fetchCover(const QString &name);

    // The library of the catalogue in use: the folder of its store file, and its download root. The bundled
    // catalogue's are the data folder and its "downloads"; every other catalogue's lie in a folder of their
    // own under "libraries".
    static QString libraryFolder();
    static QString downloadRoot();
    // The library folder of a catalogue by its identity: an address, a canonical file path, empty for
    // bundled.
    static QString libraryFolderOf(const QString &identity);

signals:
    // A newer catalogue has been kept and the reader reads it from now on.
    void catalogueRefreshed();
    void coverArrived(const QString &name);

private:
    CatalogueChoice() = default;
    void apply(Kind kind, const QString &value);
    void keep();
    void handOverExistingLibrary();

    Kind m_kind = Kind::Bundled;
    QString m_inUse;
    QPointer<CatalogueFetch> m_fetch;
    QDateTime m_lastAttempt;
};
