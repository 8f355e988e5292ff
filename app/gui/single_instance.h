// One viewer per program folder: the first start for a folder holds a lock and listens on a
// local socket in the user's runtime folder, both named by the folder's key; a later start
// for the same folder finds the lock held, asks the first to come to the front (with the
// keyword it was started on, to search for), and ends. Viewers of different program folders
// run side by side.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // runtime_folder: where the lock and the socket lie (empty: the user's runtime folder).
    explicit SingleInstance(const std::string& app_dir, QString runtime_folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claimed {
        kFirst,        // this process is the folder's viewer: raise is called at later starts
        kOtherRaised,  // another is, and has been asked to come to the front
        kOtherSilent,  // another holds the lock but did not answer
    };
    // A viewer that cannot make its lock or socket here runs all the same: kFirst. The first
    // viewer's raise gets the keyword a later start sends (empty when it sends none); a later
    // start sends keyword.
    Claimed Claim(std::function<void(const std::string& keyword)> raise,
                  const std::string& keyword = {});

  private:
    QString lock_path_, socket_path_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<void(const std::string&)> raise_;
};
