#pragma once

#include "platform/audio/MediaChapter.h"

#include <QList>
#include <QString>
#include <QVariant>

// The chapters of one file, in order of their starts: as the file marks them, or as a catalogue track lists
// them under its optional "chapters" key (dictionaries with "title" and "start" in seconds) for a file not
// yet opened. A chapter without a title is called by its number.
class ChapterList
{
public:
    struct Chapter
    {
        QString title;
        double start = 0;
        friend bool operator==(const Chapter &, const Chapter &) = default;
    };

    ChapterList() = default;
    static ChapterList fromMedia(const QList<MediaChapter> &chapters);
    // The value of a track's "chapters" key; entries without a usable start are left out.
    static ChapterList fromCatalogue(const QVariant &value);

    bool isEmpty() const { return m_chapters.isEmpty(); }
    int count() const { return int(m_chapters.size()); }
    const Chapter &at(int index) const { return m_chapters.at(index); }
    const QList<Chapter> &chapters() const { return m_chapters; }
    // The chapter that plays at seconds; -1 when there are none.
    int indexAt(double seconds) const;
    // Seconds of the chapter's end: the next one's start, or the file's length for the last.
    double endOf(int index, double duration) const;

    friend bool operator==(const ChapterList &, const ChapterList &) = default;

private:
    void add(QString title, double start);
    QList<Chapter> m_chapters;
};
