#include <QTest>
class TestAudioNoServer : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestAudioNoServer)
#include "tst_audionoserver.moc"
