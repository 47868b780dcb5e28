#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

// Runs one of the tests' programs as the unprivileged user nobody, from a copy that user may
// execute, and returns what it printed. Needs root and setpriv.
inline QString runAsNobody(const QString &program, const QStringList &arguments)
{
    QTemporaryDir bin;
    const QString copy = bin.filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy))
        return {};
    ::chmod(bin.path().toLocal8Bit().constData(), 0755);
    ::chmod(copy.toLocal8Bit().constData(), 0755);
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", copy} + arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Why a test that starts a program as another user cannot run here, or nothing when it can.
inline QString whyNoOtherUser(bool realRoot)
{
    if (!realRoot)
        return QStringLiteral("needs root, outside a user namespace, to start a program as another user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv is not installed");
    return {};
}
