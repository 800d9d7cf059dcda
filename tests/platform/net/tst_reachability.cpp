/*
 * Checks how the kind of network is worked out, from one interface name up to a whole probe of a
 * host. Classification reads a fixture tree, while the route and probe tests need only loopback
 * and a name that cannot resolve. The status override, the kept lookups and the count of waited
 * lookups are static state shared by all tests, so a test that depends on them resets them first
 * or has cleanup() do it.
 */
#include "platform/net/Reachability.h"

#include "TestSupport.h"

#include <QNetworkInterface>
#include "TestMain.h"

// Lets a status be stored in a QVariant, which the data columns and QFETCH below rely on.
Q_DECLARE_METATYPE(NetworkStatus)

class TestReachability : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row, even when a comparison ended the test early, so a forced status
    // cannot leak into the next probe.
    void cleanup() { Reachability::setStatusOverrideForTesting(std::nullopt); }

    void classifyInterface_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NetworkStatus>("expected");
        QTest::addRow("wired") << "eth0" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("wireless") << "wlan0" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("modem by device type") << "wwp0s20u4i6" << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("device type after other lines") << "mbim0" << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("other device type") << "usb0" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("similar but different field") << "enp3s0" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("point-to-point by name") << "ppp0" << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("wwan by name") << "wwan0" << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("rmnet by name") << "rmnet_data0" << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("loopback") << "lo" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("not in the tree") << "eth7" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("no name") << "" << NetworkStatus::NotReachable;
        // This path leads back to the mbim0 entry, which gives WWAN under its plain name.
        // NotReachable therefore shows that a name with path parts is rejected before any lookup.
        QTest::addRow("path outside the tree") << "../sysfs-net/mbim0" << NetworkStatus::NotReachable;
    }

    void classifyInterface()
    {
        QFETCH(QString, name);
        QFETCH(NetworkStatus, expected);
        // Passing the fixture tree keeps the result independent of the interfaces on the machine
        // that runs the test.
        QCOMPARE(Reachability::classifyInterface(name, TestSupport::fixturePath(QStringLiteral("sysfs-net"))),
                 expected);
    }

    void routeToLoopbackLeavesByTheLoopbackInterface()
    {
        QString loopback;
        // The loopback name is looked up because it differs by platform, such as lo or lo0.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopback = interface.name();
        }
        QVERIFY(!loopback.isEmpty());
        QCOMPARE(Reachability::outgoingInterface(QHostAddress::LocalHost), std::optional<QString>(loopback));
    }

    void probe_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<NetworkStatus>("expected");
        QTest::addRow("address literal over loopback") << "127.0.0.1" << NetworkStatus::ReachableViaWiFi;
        QTest::addRow("name resolved to loopback") << "localhost" << NetworkStatus::ReachableViaWiFi;
        // The .invalid domain is reserved and never resolves.
        QTest::addRow("name that never resolves") << "no-such-host.invalid" << NetworkStatus::NotReachable;
        QTest::addRow("no host") << "" << NetworkStatus::NotReachable;
    }

    void probe()
    {
        QFETCH(QString, host);
        QFETCH(NetworkStatus, expected);
        const auto probe = Reachability::reachabilityWithHostName(host);
        QCOMPARE(probe->hostName(), host);
        QCOMPARE(probe->currentReachabilityStatus(), expected);
    }

    // A name is resolved while the caller waits once; later probes take the addresses found then, and a name
    // resolved in the background beforehand is never waited for. A failed lookup is not kept.
    void recentLookupsAreNotWaitedFor()
    {
        // The exact counts below hold only from an empty start: an earlier probe may have left
        // localhost resolved.
        Reachability::forgetLookupsForTesting();
        const auto probe = Reachability::reachabilityWithHostName(QStringLiteral("localhost"));
        QCOMPARE(probe->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);
        QCOMPARE(Reachability::lookupsWaitedFor(), 1);
        QVERIFY(Reachability::hasRecentLookup(QStringLiteral("localhost")));
        QCOMPARE(probe->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);
        QCOMPARE(Reachability::lookupsWaitedFor(), 1);

        const auto failing = Reachability::reachabilityWithHostName(QStringLiteral("no-such-host.invalid"));
        QCOMPARE(failing->currentReachabilityStatus(), NetworkStatus::NotReachable);
        QCOMPARE(failing->currentReachabilityStatus(), NetworkStatus::NotReachable);
        // One wait for localhost plus two for the failing name, which is looked up again on each
        // probe: 1 + 2 = 3.
        QCOMPARE(Reachability::lookupsWaitedFor(), 3);
        QVERIFY(!Reachability::hasRecentLookup(QStringLiteral("no-such-host.invalid")));

        Reachability::forgetLookupsForTesting();
        Reachability::resolveInBackground(QStringLiteral("localhost"));
        // The background lookup needs the event loop, which this macro runs while it polls.
        QTRY_VERIFY(Reachability::hasRecentLookup(QStringLiteral("localhost")));
        QCOMPARE(probe->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);
        QCOMPARE(Reachability::lookupsWaitedFor(), 0);
    }

    void overrideReplacesTheProbeUntilCleared_data()
    {
        QTest::addColumn<NetworkStatus>("forced");
        QTest::addRow("no network") << NetworkStatus::NotReachable;
        QTest::addRow("mobile") << NetworkStatus::ReachableViaWWAN;
        QTest::addRow("wireless LAN") << NetworkStatus::ReachableViaWiFi;
    }

    void overrideReplacesTheProbeUntilCleared()
    {
        QFETCH(NetworkStatus, forced);
        const auto probe = Reachability::reachabilityWithHostName(QStringLiteral("no-such-host.invalid"));
        // Set after the probe object exists, so the override has to be read at each query, not at
        // creation.
        Reachability::setStatusOverrideForTesting(forced);
        QCOMPARE(probe->currentReachabilityStatus(), forced);
        Reachability::setStatusOverrideForTesting(std::nullopt);
        QCOMPARE(probe->currentReachabilityStatus(), NetworkStatus::NotReachable);
    }
};

QTEST_GUILESS_MAIN(TestReachability)
#include "tst_reachability.moc"
