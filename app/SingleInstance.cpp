// SPDX-License-Identifier: MIT
#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <climits>
#include <memory>
#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 1000;
// No path the system takes is longer; a longer count is no request of ours.
constexpr quint32 kMaxPathBytes = PATH_MAX;

// The path against the current folder, its empty, "." and ".." parts folded away as
// QDir::cleanPath does, byte for byte.
QByteArray AbsolutePath(const QByteArray& path)
{
    QByteArray full = path;
    if (!path.startsWith('/')) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return path;
        full = QByteArray(cwd) + '/' + path;
    }
    QByteArrayList parts;
    for (const QByteArray& part : full.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}

// The paths of one request; a count past the data or beyond any path ends it.
QByteArrayList ParsePaths(const QByteArray& data)
{
    QByteArrayList files;
    qsizetype at = 0;
    while (data.size() - at >= 4) {
        quint32 n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | static_cast<quint8>(data[at + i]);
        at += 4;
        if (n == 0 || n > kMaxPathBytes || static_cast<qsizetype>(n) > data.size() - at)
            break;
        files << data.mid(at, n);
        at += n;
    }
    return files;
}
} // namespace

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

QByteArrayList SingleInstance::OpenArguments(const QByteArrayList& args)
{
    QByteArrayList files;
    // Names before any option are files too, as `qorin FILE...` opens them like --open does.
    bool bOpen = true;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        if (a == "--open") {
            bOpen = true;
        } else if (a.startsWith("--open=")) {
            files << AbsolutePath(a.mid(7));
            bOpen = true;
        } else if (bOpen && !a.startsWith('-')) {
            files << AbsolutePath(a);
        } else if (a.startsWith('-')) {
            bOpen = false;
        }
    }
    return files;
}

bool SingleInstance::SendToRunning(const QByteArrayList& files)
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
    for (const QByteArray& path : files) {
        auto n = static_cast<quint32>(path.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((n >> shift) & 0xFF);
        data += path;
    }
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
            QByteArrayList files = ParsePaths(*pBuffer);
            pSocket->deleteLater();
            if (!files.isEmpty())
                emit OpenRequested(files);
        });
    }
}
