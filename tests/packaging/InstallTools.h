#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs installed commands the way a user's shell would, for the install and package tests.
namespace InstallTools {

struct Result
{
    bool started = false;
    int exitCode = -1;
    QString output; // standard output and error together
};

// Runs `program` with `arguments` to its end (at most `timeoutMs`). Without a display: the offscreen platform.
Result run(const QString &program, const QStringList &arguments, int timeoutMs = 120000,
           const QString &workingDirectory = {});

// The build folder the tests run from.
QString buildDir();

} // namespace InstallTools
