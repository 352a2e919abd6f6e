#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace quillo::test {

// The project's own server program, started on a free loopback port; the constructor returns
// once it listens (a test failure when it does not), the destructor kills it if it still runs.
class ServerProcess {
public:
    ServerProcess(const QString& binary, const QString& data, const QString& database = {}, QStringList extra = {})
        : m_port(freePort()) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("--data"), data, QStringLiteral("--listen"),
                              QStringLiteral("127.0.0.1:%1").arg(m_port)};
        if (!database.isEmpty()) arguments << QStringLiteral("--database") << database;
        m_process.start(binary, arguments + extra);
        QElapsedTimer clock;
        clock.start();
        while (!m_log.contains("listening on") && clock.elapsed() < 30000 &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_log += m_process.readAll();
        }
        EXPECT_TRUE(m_log.contains("listening on")) << m_log.toStdString();
    }
    ~ServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // SIGTERM; the exit code (-1 when it did not end normally).
    int terminate() {
        m_process.terminate();
        m_process.waitForFinished(10000);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // All it has logged so far (after terminate(): all it logged).
    QByteArray log() {
        m_log += m_process.readAll();
        return m_log;
    }

private:
    static int freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    int m_port;
    QProcess m_process;
    QByteArray m_log;
};

}  // namespace quillo::test
