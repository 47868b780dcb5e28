#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

// Copies of the tests' programs, under names of the test's choosing, in a folder that every
// user may run them from.
class ProgramCopies {
public:
    ProgramCopies() { ::chmod(m_dir.path().toLocal8Bit().constData(), 0755); }

    QString copy(const QString &program, const QString &name)
    {
        QString path = m_dir.filePath(name);
        if (!QFile::exists(path) && !QFile::copy(program, path))
            return {};
        ::chmod(path.toLocal8Bit().constData(), 0755);
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// The command that runs another as the unprivileged user nobody, in no group but its own, or
// with the supplementary groups given (group ids, comma-separated), which the group database
// does not list for nobody. Needs root and setpriv.
inline QStringList asNobody(const QStringList &command, const QString &groups = {})
{
    return QStringList{"setpriv", "--reuid=65534", "--regid=65534",
                       groups.isEmpty() ? QStringLiteral("--clear-groups") : "--groups=" + groups} +
           command;
}

// Runs one of the tests' programs as nobody and returns what it printed.
inline QString runAsNobody(const QString &program, const QStringList &arguments, const QString &groups = {})
{
    ProgramCopies bin;
    const QStringList command =
        asNobody(QStringList{bin.copy(program, QFileInfo(program).fileName())} + arguments, groups);
    QProcess process;
    process.start(command.first(), command.mid(1));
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
