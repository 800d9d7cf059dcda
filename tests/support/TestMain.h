/*
 * Replaces the wrapper that Qt Test's main macros expand to, so that the result of the test run
 * goes through ProcessExit::finish. A test source has to include it before its QTEST_ main line,
 * since the macro takes effect where it is expanded.
 */
#pragma once

// QTEST_MAIN and QTEST_GUILESS_MAIN, ended through ProcessExit::finish: the test object and the application
// are destroyed as usual, then the process ends without the libraries' static destructors (see there).
#include "platform/system/ProcessExit.h"

#include <QTest>

#undef QTEST_MAIN_WRAPPER
// The test object and the application set up by __VA_ARGS__ are locals of harkwellTestMain, so
// both are gone, the test object first, by the time finish() receives the exit code. Calling
// finish() inside that function would skip their destructors.
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                    \
    static int harkwellTestMain(int argc, char *argv[])                                                        \
    {                                                                                                          \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                     \
        __VA_ARGS__                                                                                            \
        TestObject tc;                                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                                  \
    }                                                                                                          \
    int main(int argc, char *argv[])                                                                           \
    {                                                                                                          \
        ProcessExit::finish(harkwellTestMain(argc, argv));                                                     \
    }
