#include "app/gui/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <memory>

#include "platform/program_folder.h"

namespace {

// A later start's message, line by line: "search " and the keyword in hexadecimal when it
// has one, then "raise". A viewer that knows no "search" line still comes to the front.
constexpr char kRaise[] = "raise\n";
constexpr char kSearch[] = "search ";
// How long a later start waits for the first to listen, which it does soon after its lock.
constexpr int kConnectWaitMs = 5000;

}  // namespace

SingleInstance::SingleInstance(const std::string& app_dir, QString runtime_folder, QObject* parent)
    : QObject(parent) {
    if (runtime_folder.isEmpty())
        runtime_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime_folder.isEmpty()) runtime_folder = QDir::tempPath();
    const QString name =
        QStringLiteral("ruvudar-") + QString::fromStdString(program_folder::FolderKey(app_dir));
    lock_path_ = QDir(runtime_folder).filePath(name + QStringLiteral(".lock"));
    socket_path_ = QDir(runtime_folder).filePath(name + QStringLiteral(".sock"));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claimed SingleInstance::Claim(std::function<void(const std::string&)> raise,
                                              const std::string& keyword) {
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // A lock left by a viewer that ended without releasing it is taken over (QLockFile checks
    // that its process still runs).
    if (lock_->tryLock(0)) {
        raise_ = std::move(raise);
        QLocalServer::removeServer(socket_path_);  // a socket left by such a viewer
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                // The message may come in pieces: lines are taken as they are complete.
                auto buffer = std::make_shared<QByteArray>();
                auto keyword = std::make_shared<std::string>();
                connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer, keyword] {
                    buffer->append(peer->readAll());
                    for (qsizetype end; (end = buffer->indexOf('\n')) >= 0;) {
                        const QByteArray line = buffer->left(end);
                        buffer->remove(0, end + 1);
                        if (line.startsWith(kSearch)) {
                            *keyword =
                                QByteArray::fromHex(line.mid(sizeof kSearch - 1)).toStdString();
                        } else if (line == "raise") {
                            if (raise_) raise_(*keyword);
                            peer->disconnectFromServer();
                            return;
                        }
                    }
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        server_->listen(socket_path_);
        return Claimed::kFirst;
    }
    if (lock_->error() != QLockFile::LockFailedError) return Claimed::kFirst;  // no lock here
    // Another viewer of this folder runs; it may be starting, so its socket may not be there yet.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kConnectWaitMs) {
        QLocalSocket socket;
        socket.connectToServer(socket_path_);
        if (socket.waitForConnected(500)) {
            if (!keyword.empty())
                socket.write(kSearch + QByteArray::fromStdString(keyword).toHex() + '\n');
            socket.write(kRaise);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return Claimed::kOtherRaised;
        }
        QThread::msleep(100);
    }
    return Claimed::kOtherSilent;
}
