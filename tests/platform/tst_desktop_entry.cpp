#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // A program still running after a minute is killed and waited for before its QProcess goes
    // away. The empty Run returned then keeps exit code -1, which the callers' check for 0
    // rejects.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // After a crash exitCode() means nothing, so a crash is reported as -1 too.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// A key of the [Desktop Entry] group, read as the file has it.
QString entryValue(const QString &file, const QString &key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + u'=';
    // Groups are not tracked: the first line in the file that begins with the key and '=' wins. A
    // missing key and an unreadable file both give an empty string.
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT
private slots:
    // As `make bundle` installs: into a bundle folder, here one whose path has a blank
    // and a percent sign, which the entry's Exec must quote.
    void bundleInstallsAValidEntryAndItsIcons() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bundle = dir.filePath(QStringLiteral("My Apps/100% Z.app"));
        const Run install = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                {QStringLiteral("--install"), QStringLiteral(BUILD_TREE),
                                 QStringLiteral("--prefix"), bundle, QStringLiteral("--component"),
                                 QStringLiteral("desktop")});
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));

        const QString id = QStringLiteral(APP_BUNDLE_ID_FOR_TESTS);
        const QString entry =
            bundle + QStringLiteral("/share/applications/") + id + QStringLiteral(".desktop");
        QVERIFY2(QFileInfo(entry).isFile(), qPrintable(entry));
        const QString icons = bundle + QStringLiteral("/share/icons/hicolor/scalable/apps/");
        QVERIFY(QFileInfo(icons + id + QStringLiteral(".svg")).isFile());
        QVERIFY(QFileInfo(icons + id + QStringLiteral("-symbolic.svg")).isFile());

        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(),
                 "desktop-file-validate is missing: run scripts/install-deps");
        const Run validation = run(validator, {entry});
        QVERIFY2(validation.exitCode == 0 && validation.output.trimmed().isEmpty(),
                 qPrintable(validation.output));

        // It starts the installed program and shows the installed icon, by absolute path.
        QCOMPARE(entryValue(entry, QStringLiteral("Exec")),
                 u'"' + QString(bundle).replace(u'%', QStringLiteral("%%")) +
                     QStringLiteral("/bin/zurazirovevev\""));
        QCOMPARE(entryValue(entry, QStringLiteral("Icon")), icons + id + QStringLiteral(".svg"));
        QCOMPARE(entryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
        // It names the window class of our windows, which Qt takes from the program's
        // file name on X11, so every desktop ties them to the entry.
        QCOMPARE(entryValue(entry, QStringLiteral("StartupWMClass")),
                 QStringLiteral("zurazirovevev"));
    }
};

REGISTER_TEST(DesktopEntryTest, "desktop_entry")
#include "tst_desktop_entry.moc"
