#pragma once

#include <QObject>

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
} // namespace TestRegistry

#define REGISTER_TEST(Class, name)                                                                 \
    static const bool registered_##Class =                                                         \
        TestRegistry::add(name, [] { return std::unique_ptr<QObject>(new Class); });
