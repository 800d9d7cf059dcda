/*
 * Keeps chapters sorted by start and answers which one plays at a given second and where it ends.
 * Both sources take the same path: fromCatalogue turns its dictionaries into media chapters and
 * hands them to fromMedia, which inserts each with add and then names the untitled. The binary
 * search in indexAt relies on the order that add keeps.
 */
#include "ChapterList.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

void ChapterList::add(QString title, double start)
{
    if (!std::isfinite(start) || start < 0)
        return;
    Chapter chapter{std::move(title), start};
    // Chapters with equal starts keep the order they came in.
    const auto place = std::upper_bound(m_chapters.begin(), m_chapters.end(), start,
                                        [](double s, const Chapter &c) { return s < c.start; });
    m_chapters.insert(place, chapter);
}

ChapterList ChapterList::fromMedia(const QList<MediaChapter> &chapters)
{
    ChapterList list;
    for (const MediaChapter &chapter : chapters)
        list.add(chapter.title, chapter.start);
    // Named only after sorting, so the number is the chapter's place: an untitled third chapter
    // becomes "Chapter 3".
    for (int i = 0; i < list.count(); ++i)
        if (list.m_chapters[i].title.isEmpty())
            list.m_chapters[i].title = QStringLiteral("Chapter %1").arg(i + 1);
    return list;
}

ChapterList ChapterList::fromCatalogue(const QVariant &value)
{
    ChapterList list;
    if (value.typeId() != QMetaType::QVariantList)
        return list;
    QList<MediaChapter> chapters;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap chapter = entry.toMap();
        bool ok = false;
        // Written as a real, an integer or a text of a number.
        const double start = chapter.value(QStringLiteral("start")).toString().trimmed().toDouble(&ok);
        if (!ok)
            continue;
        chapters.append({chapter.value(QStringLiteral("title")).toString().trimmed(), start, -1});
    }
    return fromMedia(chapters);
}

int ChapterList::indexAt(double seconds) const
{
    if (m_chapters.isEmpty())
        return -1;
    // A position a hair before a start (a seek to it, read back) belongs to that chapter.
    const double at = seconds + 0.05;
    // With starts 0 and 60, second 59.97 counts as 60.02 and gives 1; before the first start the
    // answer is 0.
    const auto after = std::upper_bound(m_chapters.begin(), m_chapters.end(), at,
                                        [](double s, const Chapter &c) { return s < c.start; });
    return after == m_chapters.begin() ? 0 : int(after - m_chapters.begin()) - 1;
}

double ChapterList::endOf(int index, double duration) const
{
    if (index + 1 < count())
        return m_chapters.at(index + 1).start;
    return duration;
}
