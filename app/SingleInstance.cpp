// SPDX-License-Identifier: MIT
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

bool Address(const QByteArray& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A descriptor connected to the socket at path within nTimeoutMs, or -1.
int Connect(const QByteArray& path, int nTimeoutMs)
{
    sockaddr_un addr;
    if (!Address(path, addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t n = sizeof err;
        if (::poll(&p, 1, nTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0
            && err == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// Writes all of data within nTimeoutMs.
bool WriteAll(int fd, const QByteArray& data, int nTimeoutMs)
{
    qsizetype nDone = 0;
    while (nDone < data.size()) {
        ssize_t n = ::send(fd, data.constData() + nDone, size_t(data.size() - nDone), MSG_NOSIGNAL);
        if (n > 0) {
            nDone += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd p{fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&p, 1, nTimeoutMs) == 1)
            continue;
        return false;
    }
    return true;
}
} // namespace

SingleInstance::SingleInstance(QObject* pParent) : QObject(pParent) {}

SingleInstance::~SingleInstance()
{
    if (m_hServer < 0)
        return;
    delete m_pNotifier;
    // The name goes with the server, unless another instance has put its own socket there.
    struct stat st;
    if (::stat(m_path.constData(), &st) == 0 && st.st_ino == m_nIno && st.st_dev == m_nDev)
        ::unlink(m_path.constData());
    ::close(m_hServer);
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
    int fd = Connect(QFile::encodeName(ServerName()), kConnectTimeoutMs);
    if (fd < 0)
        return false;
    QByteArray data;
    for (const QByteArray& path : files) {
        auto n = static_cast<quint32>(path.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            data += static_cast<char>((n >> shift) & 0xFF);
        data += path;
    }
    // The running instance reads up to the end of the stream: the close ends the request.
    const bool bSent = WriteAll(fd, data, kConnectTimeoutMs);
    ::close(fd);
    return bSent;
}

bool SingleInstance::Listen()
{
    const QByteArray path = QFile::encodeName(ServerName());
    if (int fd = Connect(path, 200); fd >= 0) {
        ::close(fd);
        return false;
    }
    sockaddr_un addr;
    if (!Address(path, addr))
        return false;
    // Nobody answers: a socket file left by an instance that ended without closing it. The new
    // socket is made under a name of its own, for this user alone, and renamed into place.
    const QByteArray tmp = path + ".new" + QByteArray::number(getpid());
    sockaddr_un tmpAddr;
    if (!Address(tmp, tmpAddr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(tmp.constData());
    const mode_t old = ::umask(077);
    const bool bBound = ::bind(fd, reinterpret_cast<sockaddr*>(&tmpAddr), sizeof tmpAddr) == 0;
    ::umask(old);
    if (!bBound || ::listen(fd, 16) != 0 || ::rename(tmp.constData(), path.constData()) != 0) {
        ::unlink(tmp.constData());
        ::close(fd);
        return false;
    }
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        m_nIno = st.st_ino;
        m_nDev = st.st_dev;
    }
    m_hServer = fd;
    m_path = path;
    m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &SingleInstance::OnNewConnection);
    return true;
}

void SingleInstance::OnNewConnection()
{
    for (;;) {
        int fd = ::accept4(m_hServer, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto pBuffer = std::make_shared<QByteArray>();
        auto* pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(pNotifier, &QSocketNotifier::activated, this, [this, fd, pNotifier, pBuffer] {
            char buf[4096];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    pBuffer->append(buf, n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    return;
                break; // the end of the request, or the connection failed
            }
            pNotifier->setEnabled(false);
            pNotifier->deleteLater();
            ::close(fd);
            QByteArrayList files = ParsePaths(*pBuffer);
            if (!files.isEmpty())
                emit OpenRequested(files);
        });
    }
}
