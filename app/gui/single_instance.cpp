#include "app/gui/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include "platform/program_folder.h"

namespace {

constexpr char kRaise[] = "raise\n";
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

SingleInstance::Claimed SingleInstance::Claim(std::function<void()> raise) {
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
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (peer->readAll().contains("raise") && raise_) raise_();
                    peer->disconnectFromServer();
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
            socket.write(kRaise);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return Claimed::kOtherRaised;
        }
        QThread::msleep(100);
    }
    return Claimed::kOtherSilent;
}
