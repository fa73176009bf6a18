// A command run through the shell while this process goes on answering the bus: services of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTest>

namespace ruvo::test {

// Runs `command` through the shell, the event loop running meanwhile; its standard output.
inline QString shell(const QString &command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) << qPrintable(command);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace ruvo::test
