#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// Open requests between instances of the same user: `qorin --open FILE...` hands its files to
// a running instance through a local socket in the user's runtime folder, or, when none runs,
// the new instance listens there itself and opens them.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* pParent = nullptr);
    ~SingleInstance() override;

    // The socket path: $XDG_RUNTIME_DIR (else the temporary folder), named after the user id.
    static QString ServerName();
    // The files named before any option and after --open, made absolute against the current
    // folder; an other option ends the list.
    static QStringList OpenArguments(const QStringList& args);
    // Hands the files to a running instance; false when none answers.
    static bool SendToRunning(const QStringList& files);

    // Starts listening unless another instance does; returns whether this one listens.
    bool Listen();

signals:
    void OpenRequested(const QStringList& files);

private:
    void OnNewConnection();
    QLocalServer* m_pServer = nullptr;
};
