#pragma once

// A long test program may run as several CTest entries at once (add_qt_test's
// SHARDS): with LW_TEST_SHARD="i/n" in the environment it runs the test
// functions i, i+n, i+2n, ... of its class, in the order they are declared,
// so every function runs in exactly one entry. Functions named on the
// command line win over the shard.

#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QtTest>

#include <algorithm>

namespace TestShard {

// The test functions of a QtTest class: its private slots less the data
// functions and the four that QtTest calls on its own.
inline QStringList testFunctions(const QMetaObject &meta)
{
    static const QStringList own{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                 QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        const QString name = QString::fromLatin1(m.name());
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private ||
            m.parameterCount() != 0 || name.endsWith(QLatin1String("_data")) || own.contains(name))
            continue;
        names.append(name);
    }
    return names;
}

// The functions of shard "i/n" (every one for an empty or malformed text).
inline QStringList shardFunctions(const QStringList &functions, const QString &shard)
{
    const QStringList parts = shard.split(QLatin1Char('/'));
    bool okIndex = false;
    bool okCount = false;
    const int index = parts.value(0).toInt(&okIndex);
    const int count = parts.value(1).toInt(&okCount);
    if (parts.size() != 2 || !okIndex || !okCount || count < 1 || index < 0 || index >= count)
        return functions;
    QStringList mine;
    for (int i = index; i < functions.size(); i += count)
        mine.append(functions.at(i));
    return mine;
}

inline int exec(QObject *test, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString shard = qEnvironmentVariable("LW_TEST_SHARD");
    const bool namesFunctions = std::any_of(arguments.cbegin() + 1, arguments.cend(),
                                            [](const QString &a) { return !a.startsWith(QLatin1Char('-')); });
    if (!shard.isEmpty() && !namesFunctions)
        arguments += shardFunctions(testFunctions(*test->metaObject()), shard);
    return QTest::qExec(test, arguments);
}

} // namespace TestShard

// QTEST_GUILESS_MAIN that honours LW_TEST_SHARD.
#define LW_TEST_GUILESS_MAIN_SHARDED(TestObject)                                                             \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QCoreApplication app(argc, argv);                                                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return TestShard::exec(&tc, argc, argv);                                                             \
    }
