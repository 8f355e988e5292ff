// The navigations a web page let through, recorded as the page decides them. Qt emits
// QWebEnginePage::navigationRequested right after acceptNavigationRequest, in the same call
// and only for a navigation it accepted; so once a command's own effect is seen (a process
// started, a chooser opened), whether its navigation was held back is already known, and a
// test checks it without waiting for a load that should not come.
#pragma once

#include <QObject>
#include <QStringList>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <memory>
#include <string>
#include <vector>

class AcceptedNavigations {
  public:
    explicit AcceptedNavigations(QWebEnginePage* page) : urls_(std::make_shared<QStringList>()) {
        connection_ = QObject::connect(page, &QWebEnginePage::navigationRequested,
                                       [urls = urls_](QWebEngineNavigationRequest& request) {
                                           urls->append(request.url().toString());
                                       });
    }
    ~AcceptedNavigations() { QObject::disconnect(connection_); }
    AcceptedNavigations(const AcceptedNavigations&) = delete;
    AcceptedNavigations& operator=(const AcceptedNavigations&) = delete;

    // The accepted addresses that hold part, in the order they were accepted.
    std::vector<std::string> Containing(const QString& part) const {
        std::vector<std::string> found;
        for (const QString& url : urls_->filter(part)) found.push_back(url.toStdString());
        return found;
    }

  private:
    std::shared_ptr<QStringList> urls_;
    QMetaObject::Connection connection_;
};
