#include "TestMain.h"

#include "shell/NetworkModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

// The module the application loads its network code from, loaded here as the
// application does (this program also has the code linked in, which the shell
// would otherwise prefer).
class NetworkModuleTest : public QObject {
    Q_OBJECT

private slots:
    void moduleOffersTheServices() {
        QString error;
        const NetworkModule::Services *services =
            NetworkModule::load(QStringLiteral(NETWORK_MODULE), &error);
        QVERIFY2(services, qPrintable(error));
        QVERIFY(services != NetworkModule::linkedIn()); // the module's own copy
        QVERIFY(services->checkIfNeeded && services->checkNow && services->postFeedback);
        QCOMPARE(services->updater().state(), UpdateInstaller::State::idle());
        // Without an endpoint nothing is sent.
        bool called = false;
        QCOMPARE(services->postFeedback({}, FeedbackMessage{.content = "hi"}, {}, this,
                                        [&called](bool) { called = true; }),
                 nullptr);
        QVERIFY(!called);
    }

    void missingModuleIsReported() {
        QString error;
        QCOMPARE(NetworkModule::load(QStringLiteral("/nonexistent/") + NetworkModule::fileName(),
                                     &error),
                 nullptr);
        QVERIFY(!error.isEmpty());
    }

    // Where the application looks: lib/ beside its bin/ folder, as in the bundle.
    void moduleIsFoundBesideTheExecutable() {
        QCOMPARE(NetworkModule::defaultPath(),
                 QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../lib/" +
                                 NetworkModule::fileName()));
    }
};

REGISTER_TEST(NetworkModuleTest, "network_module")
#include "tst_network_module.moc"
