#include <QTest>
class TestAudioStreamer : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestAudioStreamer)
#include "tst_audiostreamer.moc"
