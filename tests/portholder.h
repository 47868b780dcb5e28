/*
 * Starts a helper process with a device path, keeps its first line of output as the answer, and
 * ends the process along with the object.
 */
#pragma once

#include <QProcess>
#include <QString>

// Another program holding the line, started as a process of its own.
class PortHolder {
public:
    explicit PortHolder(const QString &device)
    {
        m_process.start(QStringLiteral(PORT_HOLDER_PATH), {device});
        m_process.waitForStarted();
        // Loops until a whole line is there; if none comes, the answer stays empty and holds() is
        // false.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        m_answer = m_process.readLine().trimmed();
    }
    ~PortHolder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    bool holds() const { return m_answer == "held"; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_answer;
};
