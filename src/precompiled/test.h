// What the tests add to core.h or widgets.h (chosen by the including build target).
#pragma once

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
