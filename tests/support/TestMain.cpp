/*
 * Holds the tables of tests and child modes that the other files fill before main() starts, and
 * the main() that runs them. It either becomes a named child process or sets up a private home and
 * runs one test or all of them.
 */
#include "TestMain.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>

namespace TestRegistry {

// Registrations run during static initialisation, in no fixed order across files; a local static
// is built on first use and so is always ready.
static std::map<std::string, Factory> &registry() {
    static std::map<std::string, Factory> r;
    return r;
}

bool add(const char *name, Factory factory) {
    // emplace() keeps the first entry when a name is registered twice. The returned true gives the
    // macro's static variable a value to be initialised with.
    registry().emplace(name, std::move(factory));
    return true;
}

static std::map<std::string, ChildMain> &children() {
    static std::map<std::string, ChildMain> c;
    return c;
}

bool addChild(const char *name, ChildMain main) {
    children().emplace(name, std::move(main));
    return true;
}

QStringList childArguments(const char *name, const QStringList &args) {
    return QStringList{QStringLiteral("--child"), QString::fromUtf8(name)} + args;
}

} // namespace TestRegistry

int main(int argc, char *argv[]) {
    // A child keeps the environment its parent test gave it.
    if (argc > 2 && std::string(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        auto it = TestRegistry::children().find(argv[2]);
        if (it == TestRegistry::children().end())
            return 2;
        QStringList args;
        for (int i = 3; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return it->second(args);
    }

    // Nothing a test does may touch the real home: preferences and data go to a
    // private folder that disappears with the run.
    QTemporaryDir home;
    // home is declared before app, so the folder is removed only after app is gone.
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Must follow the environment setup, because the platform plugin is chosen here. It also takes
    // the options Qt knows out of argc and argv before they are read below.
    QApplication app(argc, argv);

    auto &tests = TestRegistry::registry();
    // "model -v2" runs only model and passes -v2 to QtTest; "-v2" alone runs every test.
    std::string only = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
    if (!only.empty() && !tests.count(only)) {
        std::fprintf(stderr, "no test named %s\n", only.c_str());
        return 2;
    }
    QStringList args{QString::fromLocal8Bit(argv[0])};
    for (int i = only.empty() ? 1 : 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    int failures = 0;
    for (auto &[name, factory] : tests) {
        if (!only.empty() && name != only)
            continue;
        auto test = factory();
        failures += QTest::qExec(test.get(), args);
    }
    // The count is reduced to 0 or 1 because an exit status keeps only eight bits: 256 failures
    // would read as success.
    return failures == 0 ? 0 : 1;
}
