// The two interfaces of the search service on the bus, thin over DesktopSearch:
// org.gnome.Shell.SearchProvider2 for the GNOME Shell overview and org.kde.krunner1 for
// KRunner. Every call tells the service it is in use (touched), so it ends only when idle.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "query/desktop_search.h"

// One KRunner match: (id, text, icon, type, relevance, properties).
struct RemoteMatch {
    QString id, text, icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
// One KRunner action: (id, text, icon).
struct RemoteAction {
    QString id, text, icon;
};
Q_DECLARE_METATYPE(RemoteMatch)
Q_DECLARE_METATYPE(RemoteAction)

QDBusArgument& operator<<(QDBusArgument& out, const RemoteMatch& m);
const QDBusArgument& operator>>(const QDBusArgument& in, RemoteMatch& m);
QDBusArgument& operator<<(QDBusArgument& out, const RemoteAction& a);
const QDBusArgument& operator>>(const QDBusArgument& in, RemoteAction& a);

// Registers the types above and the lists the interfaces return with the bus.
void RegisterShellTypes();

// The KRunner action that opens the document's folder in place of the document.
inline constexpr const char* kOpenFolderAction = "open-folder";

class GnomeSearchAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
  public:
    GnomeSearchAdaptor(QObject* parent, query::DesktopSearch& search,
                       std::function<void()> touched);

  public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previous_results,
                                      const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

  private:
    query::DesktopSearch& search_;
    std::function<void()> touched_;
};

class KRunnerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
  public:
    KRunnerAdaptor(QObject* parent, query::DesktopSearch& search, std::function<void()> touched);

  public slots:
    QList<RemoteAction> Actions();
    QList<RemoteMatch> Match(const QString& query);
    void Run(const QString& match_id, const QString& action_id);

  private:
    query::DesktopSearch& search_;
    std::function<void()> touched_;
};
