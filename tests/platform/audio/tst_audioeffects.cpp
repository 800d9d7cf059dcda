#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/TempoFilter.h"

#include <QFile>
#include <QSignalSpy>
#include "TestMain.h"
#include <algorithm>
#include <cmath>

namespace {
constexpr int rate = 22050;

QByteArray pcmOf(const QString &name)
{
    QFile file(QStringLiteral(EFFECTS_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole PCM through the filters in decoder-sized chunks, with the source time of each chunk.
QList<TempoFilter::Piece> filtered(const QByteArray &pcm, const TempoFilter::Effects &effects, double *removed)
{
    TempoFilter filter;
    if (filter.configure(rate, 1, effects))
        return {};
    QList<TempoFilter::Piece> out;
    constexpr qsizetype chunk = 1152 * 2;
    double cut = 0;
    for (qsizetype at = 0; at < pcm.size(); at += chunk) {
        out += filter.process(pcm.mid(at, chunk), double(at / 2) / rate);
        cut += filter.takeRemovedSeconds();
    }
    out += filter.flush();
    cut += filter.takeRemovedSeconds();
    if (removed)
        *removed = cut;
    return out;
}

int peakOf(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    int peak = 0;
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

// The source time at which sound comes back after the given time, as the pieces tell it.
double soundAfter(const QList<TempoFilter::Piece> &pieces, double after)
{
    for (const TempoFilter::Piece &piece : pieces) {
        const auto *samples = reinterpret_cast<const qint16 *>(piece.pcm.constData());
        for (qsizetype i = 0; i < piece.pcm.size() / 2; ++i) {
            const double time = piece.time + double(i) * piece.timeScale / rate;
            if (time > after && std::abs(samples[i]) > 1000)
                return time;
        }
    }
    return -1;
}
} // namespace

// Skip Silence and Voice Boost: FFmpeg's filters on real PCM, and a real player into the sound server.
class TestAudioEffects : public QObject
{
    Q_OBJECT

private slots:
    void silencesAreCutAndTimesStayInTheSource_data()
    {
        QTest::addColumn<double>("tempo");
        QTest::addRow("at its own speed") << 1.0;
        QTest::addRow("faster") << 1.5;
        QTest::addRow("the fastest") << 3.0;
    }
    void silencesAreCutAndTimesStayInTheSource()
    {
        QFETCH(double, tempo);
        const QByteArray pcm = pcmOf(QStringLiteral("gaps.s16"));
        QCOMPARE(pcm.size(), qsizetype(14 * rate * 2));
        double removed = 0;
        const QList<TempoFilter::Piece> pieces = filtered(pcm, {tempo, true, false}, &removed);
        qint64 heardFrames = 0;
        for (const TempoFilter::Piece &piece : pieces)
            heardFrames += piece.pcm.size() / 2;
        // Two pauses of 4 s, each cut to half a second: 7 s of the 14 are gone.
        QVERIFY2(std::abs(removed - 7.0) < 0.2, qPrintable(QString::number(removed)));
        const double heard = double(heardFrames) / rate;
        QVERIFY2(std::abs(heard - 7.0 / tempo) < 0.3, qPrintable(QString::number(heard)));
        // The tones start again at 6 s and 12 s of the source, whatever was cut before them.
        QVERIFY2(std::abs(soundAfter(pieces, 3) - 6.0) < 0.05, qPrintable(QString::number(soundAfter(pieces, 3))));
        QVERIFY2(std::abs(soundAfter(pieces, 9) - 12.0) < 0.05, qPrintable(QString::number(soundAfter(pieces, 9))));
    }

    void voiceBoostKeepsPeaksBelowFullScale_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("raised");
        QTest::addRow("a quiet recording, raised") << "quiet.s16" << true;
        QTest::addRow("a loud recording") << "loud.s16" << false;
    }
    void voiceBoostKeepsPeaksBelowFullScale()
    {
        QFETCH(QString, file);
        QFETCH(bool, raised);
        const QByteArray pcm = pcmOf(file);
        QVERIFY(!pcm.isEmpty());
        QByteArray out;
        for (const TempoFilter::Piece &piece : filtered(pcm, {1.0, false, true}, nullptr))
            out += piece.pcm;
        QVERIFY2(std::abs(double(out.size()) / pcm.size() - 1.0) < 0.01, "as long as it came");
        const int before = peakOf(pcm);
        const int after = peakOf(out);
        QVERIFY2(after < 32767 * 0.95, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        if (raised)
            QVERIFY2(after > before * 4, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    void thePlayerPlaysOnInBookTime()
    {
        QString error;
        std::unique_ptr<AudioFilePlayer> player =
            AudioFilePlayer::create(QStringLiteral(EFFECTS_FIXTURES_DIR "/gaps.wav"), &error);
        QVERIFY2(player, qPrintable(error));
        player->setSkipSilence(true);
        QSignalSpy ended(player.get(), &AudioSource::ended);
        QSignalSpy moved(player.get(), &AudioSource::positionChanged);
        QVERIFY(player->play());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY2(std::abs(player->silenceSkipped() - 7.0) < 0.2, qPrintable(QString::number(player->silenceSkipped())));
        // The position went through the pauses in steps and reached the end of the book's own time.
        double last = 0;
        for (const QList<QVariant> &tick : moved)
            last = std::max(last, tick.at(0).toDouble());
        QVERIFY2(last > 12.5 && last <= 14.01, qPrintable(QString::number(last)));
    }
};

QTEST_MAIN(TestAudioEffects)
#include "tst_audioeffects.moc"
