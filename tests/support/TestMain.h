#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// Each test file registers its QtTest class under its file name (tst_model.cpp
// registers "model"); the area's one executable runs the class CTest names.
//
//   class ModelTest : public QObject { Q_OBJECT ... };
//   REGISTER_TEST(ModelTest, "model")
//   #include "tst_model.moc"
namespace TestRegistry {
using Factory = std::function<std::unique_ptr<QObject>()>;
bool add(const char *name, Factory factory);

// A child mode: "<area>_tests --child <name> args..." runs `main` instead of the
// tests, for tests that need a second process of their own (a writer to kill, say).
// Start it as QCoreApplication::applicationFilePath() with childArguments(name, args).
using ChildMain = std::function<int(const QStringList &args)>;
bool addChild(const char *name, ChildMain main);
QStringList childArguments(const char *name, const QStringList &args = {});
} // namespace TestRegistry

#define REGISTER_CHILD(id, name, fn)                                                               \
    static const bool registered_child_##id = TestRegistry::addChild(name, fn);

#define REGISTER_TEST(Class, name)                                                                 \
    static const bool registered_##Class =                                                         \
        TestRegistry::add(name, [] { return std::unique_ptr<QObject>(new Class); });
