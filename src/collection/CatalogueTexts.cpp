/*
 * Text functions that bring durations, sizes, names and URLs into the forms a catalogue holds.
 * They keep no state of their own; the one thing carried from call to call is the set of taken
 * names that the caller hands to folderdownFor. Checking and joining are separate steps: baseUrl
 * and unservableReason have to pass a text before urlFor joins it, because the join escapes
 * nothing.
 */
#include "CatalogueTexts.h"

#include <QRegularExpression>
#include <QUrl>
#include <QStringList>

#include <cmath>

namespace CatalogueTexts {

namespace {

QString twoDigits(qint64 value)
{
    return value > 9 ? QString::number(value) : QStringLiteral("0%1").arg(value);
}

// Names under the download root that the player uses itself.
bool reserved(const QString &lower)
{
    // Expects lower case, as folderdownFor passes it. The download engine records single files
    // under "files", so a book must not get that folder.
    return lower == QLatin1String("files") || lower == QLatin1String("cachedir.tag");
}

} // namespace

QString timeText(double seconds)
{
    // Written as a negated comparison so that NaN is caught too; infinity passes it and needs the
    // second test before the cast to an integer.
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 0;
    const auto minutes = qint64(seconds / 60);
    // Both parts are cut, not rounded: 3665.9 seconds give 61 minutes and 5 seconds, "61:05".
    const auto rest = qint64(std::fmod(seconds, 60.0));
    return QStringLiteral("%1:%2").arg(twoDigits(minutes), twoDigits(rest));
}

QString sizeText(qint64 bytes)
{
    // A negative size counts as 0 and gives "0.00"; 1572864 bytes give "1.50".
    return QString::number(double(qMax<qint64>(bytes, 0)) / 1048576.0, 'f', 2);
}

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < a.size() && a.at(iEnd).isDigit())
                ++iEnd;
            while (jEnd < b.size() && b.at(jEnd).isDigit())
                ++jEnd;
            // Compare the values as digit strings, so that no run is too long for a number.
            qsizetype iStart = i, jStart = j;
            // Stops one digit before the end, so that a run like "000" keeps a "0" to compare.
            while (iStart + 1 < iEnd && a.at(iStart) == QLatin1Char('0'))
                ++iStart;
            while (jStart + 1 < jEnd && b.at(jStart) == QLatin1Char('0'))
                ++jStart;
            const QStringView aDigits = QStringView(a).sliced(iStart, iEnd - iStart);
            const QStringView bDigits = QStringView(b).sliced(jStart, jEnd - jStart);
            // Without leading zeros the longer run is the larger number: "007" against "10"
            // becomes "7" against "10", one digit against two.
            if (aDigits.size() != bDigits.size())
                return aDigits.size() < bDigits.size();
            if (const int c = aDigits.compare(bDigits); c != 0)
                return c < 0;
            // Runs of equal value may differ in length, as "01" and "1" do, so each index jumps to
            // its own end.
            i = iEnd;
            j = jEnd;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // One name ran out first and is a prefix of the other by these rules; it goes first.
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // Names such as "01" and "1", or "A" and "a", reach this line. The plain comparison gives them
    // a fixed order, so sorting does not depend on how they were listed.
    return a < b;
}

std::optional<QString> baseUrl(const QString &text, QString *error)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    // This form decodes what it can but keeps an encoded percent sign as "%25". A "%" left in the
    // text therefore marks something that could not be written decoded.
    const QString decoded = url.toString(QUrl::PrettyDecoded);
    QString problem;
    if (!url.isValid() || text.trimmed().isEmpty())
        problem = QStringLiteral("not a valid URL");
    else if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        problem = QStringLiteral("not an http or https URL");
    else if (url.host().isEmpty())
        problem = QStringLiteral("it names no host");
    else if (url.hasQuery() || url.hasFragment())
        problem = QStringLiteral("it has a query or a fragment");
    else if (decoded.contains(QLatin1Char('%')))
        problem = QStringLiteral("its path holds a character the players cannot ask for (%1)").arg(decoded);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return decoded;
}

QString urlFor(const QString &base, const QStringList &pieces)
{
    QString text = base;
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    for (const QString &piece : pieces)
        text += QLatin1Char('/') + piece;
    return text;
}

QString unservableReason(const QString &name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('%'))
            return QStringLiteral("its name holds \"%1\", which the player cannot ask a web server for; "
                                  "rename it")
                .arg(c);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("its name holds a control character; rename it");
    }
    return {};
}

QString folderdownFor(const QString &folderName, QSet<QString> &taken)
{
    QString name;
    // Composing first turns a letter followed by a combining accent into one letter where such a
    // character exists; left apart, the accent would be replaced by "_".
    for (const QChar c : folderName.normalized(QString::NormalizationForm_C)) {
        const bool keep = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                          c == QLatin1Char('_');
        // A run of unwanted characters leaves one "_", so "A: B" becomes "A_B".
        if (keep)
            name += c;
        else if (!name.endsWith(QLatin1Char('_')))
            name += QLatin1Char('_');
    }
    constexpr qsizetype maxLength = 80;
    // Cutting comes before the trimming below, so a cut that ends on "_" or "." is tidied as well.
    if (name.size() > maxLength)
        name.truncate(maxLength);
    // No hidden folder, no "." or "..", no edges of filler.
    while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front() == QLatin1Char('_')))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back() == QLatin1Char('_')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("book");
    QString candidate = name;
    // The first folder keeps the plain name and later ones get "_2", "_3" and so on. Comparing in
    // lower case keeps "Book" and "book" apart on file systems that ignore case.
    for (int n = 2; taken.contains(candidate.toLower()) || reserved(candidate.toLower()); ++n)
        candidate = QStringLiteral("%1_%2").arg(name).arg(n);
    taken.insert(candidate.toLower());
    return candidate;
}

QString lyricsFromLrc(const QString &lrc)
{
    // Several tags in front of one line go together: "[00:12.00][00:47.10]Refrain" becomes
    // "Refrain".
    static const QRegularExpression timeTags(QStringLiteral("^(\\s*\\[\\d+:\\d+(?:[.:]\\d+)?\\])+"));
    // Needs a colon and must fill the whole line, so "[Chorus]" stays in the lyrics.
    static const QRegularExpression headerTag(QStringLiteral("^\\s*\\[[A-Za-z#]+:[^\\]]*\\]\\s*$"));
    QStringList lines;
    for (const QString &line : lrc.split(QLatin1Char('\n'))) {
        // Header lines vanish entirely, while a line with only a time tag stays as an empty line
        // and keeps the break between verses.
        if (headerTag.match(line).hasMatch())
            continue;
        QString text = line;
        text.remove(timeTags);
        lines.append(text.trimmed());
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace CatalogueTexts
