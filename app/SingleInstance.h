// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Open requests between instances of the same user: `qorin --open FILE...` hands its files to
// a running instance through a local socket in the user's runtime folder, or, when none runs,
// the new instance listens there itself and opens them. A plain AF_UNIX stream socket, watched by
// the event loop: the editor needs none of QtNetwork's libraries at its start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* pParent = nullptr);
    ~SingleInstance() override;

    // The socket path: $XDG_RUNTIME_DIR (else the temporary folder), named after the user id.
    static QString ServerName();
    // The files named before any option and after --open, made absolute against the current
    // folder; an other option ends the list. Paths are the bytes the system gave (argv), since a
    // file name need not be UTF-8 and may hold any byte but NUL.
    static QByteArrayList OpenArguments(const QByteArrayList& args);
    // Hands the files to a running instance; false when none answers. Each path goes as its byte
    // count (4 bytes, big-endian) and then its bytes.
    static bool SendToRunning(const QByteArrayList& files);

    // Starts listening unless another instance does; returns whether this one listens.
    bool Listen();

signals:
    void OpenRequested(const QByteArrayList& files);

private:
    void OnNewConnection();
    int m_hServer = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QByteArray m_path;              // the socket's path while this instance listens on it
    quint64 m_nIno = 0, m_nDev = 0; // the socket file's, as the rename left it
};
