#pragma once

#include "endprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Another program holding the line, started as a process of its own from a command whose
// program prints "held" once it holds the line (see portholder.cpp), and ended when the
// test is done with it.
class PortHolder {
public:
    explicit PortHolder(const QStringList &command)
    {
        m_process.start(command.first(), command.mid(1));
        m_process.waitForStarted();
        const QDeadlineTimer deadline(10000);
        while (m_answer != "held" && !deadline.hasExpired()) {
            if (m_process.canReadLine())
                m_answer = m_process.readLine().trimmed();
            else if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
    }
    // The usual holder: another Qt program.
    explicit PortHolder(const QString &device) : PortHolder(QStringList{PORT_HOLDER_PATH, "qt", device}) {}
    ~PortHolder() { endProcess(m_process, AskToEnd::CloseInput); }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    bool holds() const { return m_answer == "held"; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_answer;
};
