#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 1000;
}

SingleInstance::SingleInstance(QObject* pParent) : QObject(pParent) {}

SingleInstance::~SingleInstance()
{
    if (m_pServer)
        m_pServer->close();
}

QString SingleInstance::ServerName()
{
    QString strDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (strDir.isEmpty() || !QFileInfo(strDir).isDir())
        strDir = QDir::tempPath();
    return QDir(strDir).filePath(QString("qorin-%1.socket").arg(getuid()));
}

QStringList SingleInstance::OpenArguments(const QStringList& args)
{
    QStringList files;
    // Names before any option are files too, as `qorin FILE...` opens them like --open does.
    bool bOpen = true;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--open") {
            bOpen = true;
        } else if (a.startsWith("--open=")) {
            files << QFileInfo(a.mid(7)).absoluteFilePath();
            bOpen = true;
        } else if (bOpen && !a.startsWith('-')) {
            files << QFileInfo(a).absoluteFilePath();
        } else if (a.startsWith('-')) {
            bOpen = false;
        }
    }
    return files;
}

bool SingleInstance::SendToRunning(const QStringList& files)
{
    // Only a socket of this user's own takes the paths (the temporary folder is everyone's).
    QFileInfo info(ServerName());
    if (!info.exists() || info.ownerId() != getuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    QByteArray data;
    for (const QString& strPath : files)
        data += strPath.toUtf8() + '\n';
    socket.write(data);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

bool SingleInstance::Listen()
{
    QString strName = ServerName();
    {
        QLocalSocket probe;
        probe.connectToServer(strName);
        if (probe.waitForConnected(200)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a socket file left by an instance that ended without closing it.
    QLocalServer::removeServer(strName);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(strName)) {
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return true;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        auto pBuffer = std::make_shared<QByteArray>();
        connect(pSocket, &QLocalSocket::readyRead, pSocket,
                [pSocket, pBuffer] { *pBuffer += pSocket->readAll(); });
        connect(pSocket, &QLocalSocket::disconnected, this, [this, pSocket, pBuffer] {
            *pBuffer += pSocket->readAll();
            QStringList files;
            for (const QByteArray& line : pBuffer->split('\n')) {
                if (!line.isEmpty())
                    files << QString::fromUtf8(line);
            }
            pSocket->deleteLater();
            if (!files.isEmpty())
                emit OpenRequested(files);
        });
    }
}
