#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// Reads XML and binary property lists into Qt values: dict -> QVariantMap, array -> QVariantList,
// string -> QString, integer -> qint64, real -> double, bool -> bool, date -> QDateTime (UTC),
// data -> QByteArray; and writes the same kinds of values back (QStringList as an array, any integer type as
// an integer). Documents nested deeper than maxNestingDepth containers, or whose binary object graph
// would expand past maxExpandedObjects nodes, are refused before they reach the parser, which has no such
// limits of its own.
class PropertyList
{
public:
    static constexpr int maxNestingDepth = 64;
    static constexpr qint64 maxExpandedObjects = 16 * 1024 * 1024;

    // Reads a file, a Qt resource path (":/name.plist") included.
    static std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);
    static std::optional<QVariant> readData(const QByteArray &data, QString *error = nullptr);

    enum class Format
    {
        Xml,
        Binary
    };
    // The document for a value, or nothing (with the reason) when the value holds a kind that a property list
    // cannot carry. Dictionaries are written in key order, so the same value always gives the same bytes.
    static std::optional<QByteArray> toData(const QVariant &value, Format format, QString *error = nullptr);
    // Writes the document atomically: a reader sees the old file or the whole new one.
    static bool writeFile(const QString &path, const QVariant &value, Format format, QString *error = nullptr);
};

// Reads a file on a worker thread, for a document so large that the thread that wants it must not wait for the
// whole read: an outline arrives first (the containers down to outlineLevels deep, the root being level 1, and
// deeper ones as empty values of their kind), then the whole value, as readFile gives it. Both arrive on the
// thread that made the reader, in that order; a reader destroyed early stops nothing but what is left of the
// conversion. An optional step, run on the worker, turns each of the two values into what the receiver wants
// of it, so that it need not hold up the receiving thread either; it must touch nothing but its argument.
class PropertyListReader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        std::optional<QVariant> value;
        QString error;
    };

    using Prepare = std::function<QVariant(const QVariant &value)>;

    PropertyListReader(const QString &path, int outlineLevels, Prepare prepare = nullptr,
                       QObject *parent = nullptr);
    ~PropertyListReader() override;

    QString path() const { return m_path; }
    // True once finished() has been emitted.
    bool isFinished() const { return m_finished; }
    // The whole document (or nothing and the reason), waiting for the worker if it has not got there yet.
    Result waitForResult();

signals:
    // The outline; not emitted when the file could not be read, nor after finished().
    void outlineReady(const QVariant &outline);
    void finished();

private:
    QString m_path;
    QFuture<Result> m_future;
    QFutureWatcher<Result> m_watcher;
    // Names the hand-over of the worker's results to this thread; held by the worker's task too, so that
    // neither side names it after the other has freed it.
    std::shared_ptr<char> m_handOver = std::make_shared<char>('\0');
    bool m_finished = false;
};
