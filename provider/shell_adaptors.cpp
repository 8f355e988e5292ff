/*
 * Turns bus calls into DesktopSearch calls. Each slot first calls touched_ to restart the
 * service's idle timer, then forwards. GetResultMetas and Match read what the preceding Search
 * left in DesktopSearch, so a result set's metadata comes from the search that made it. The
 * KRunner structs cross the bus through the streaming operators here, which RegisterShellTypes
 * makes known to Qt.
 */
#include "provider/shell_adaptors.h"

#include <QDBusMetaType>

namespace {

// Terms stay separate words; DesktopSearch joins them with spaces into one keyword.
std::vector<std::string> Words(const QStringList& terms) {
    std::vector<std::string> words;
    for (const QString& term : terms) words.push_back(term.toStdString());
    return words;
}

QStringList Ids(const std::vector<std::string>& ids) {
    QStringList list;
    for (const std::string& id : ids) list.append(QString::fromStdString(id));
    return list;
}

// KRunner's match types: a result that may be what is looked for.
constexpr int kPossibleMatch = 30;

}  // namespace

QDBusArgument& operator<<(QDBusArgument& out, const RemoteMatch& m) {
    out.beginStructure();
    // Writing and reading must list the fields in the same order; with these types the structure
    // travels as (sssida{sv}).
    out << m.id << m.text << m.icon << m.type << m.relevance << m.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, RemoteMatch& m) {
    in.beginStructure();
    in >> m.id >> m.text >> m.icon >> m.type >> m.relevance >> m.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const RemoteAction& a) {
    out.beginStructure();
    out << a.id << a.text << a.icon;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, RemoteAction& a) {
    in.beginStructure();
    in >> a.id >> a.text >> a.icon;
    in.endStructure();
    return in;
}

// Qt marshals a custom slot type only once it is registered, so main calls this before registering
// the service object; QList<QVariantMap> is the aa{sv} that GetResultMetas returns.
void RegisterShellTypes() {
    qDBusRegisterMetaType<RemoteMatch>();
    qDBusRegisterMetaType<QList<RemoteMatch>>();
    qDBusRegisterMetaType<RemoteAction>();
    qDBusRegisterMetaType<QList<RemoteAction>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

GnomeSearchAdaptor::GnomeSearchAdaptor(QObject* parent, query::DesktopSearch& search,
                                       std::function<void()> touched)
    : QDBusAbstractAdaptor(parent), search_(search), touched_(std::move(touched)) {}

QStringList GnomeSearchAdaptor::GetInitialResultSet(const QStringList& terms) {
    touched_();
    return Ids(search_.Search(Words(terms)));
}

// The words typed further: the search is made again, as the viewer makes every search.
QStringList GnomeSearchAdaptor::GetSubsearchResultSet(const QStringList&,
                                                      const QStringList& terms) {
    touched_();
    return Ids(search_.Search(Words(terms)));
}

QList<QVariantMap> GnomeSearchAdaptor::GetResultMetas(const QStringList& identifiers) {
    touched_();
    std::vector<std::string> ids;
    for (const QString& id : identifiers) ids.push_back(id.toStdString());
    QList<QVariantMap> metas;
    // Metas keeps the order of identifiers, and an ID not from the last search still gets a name
    // and folder made from the path.
    for (const query::ResultMeta& m : search_.Metas(ids)) {
        QVariantMap meta;
        meta["id"] = QString::fromStdString(m.id);
        meta["name"] = QString::fromStdString(m.name);
        meta["description"] = QString::fromStdString(m.description);
        meta["gicon"] = QString::fromStdString(m.icon);
        meta["clipboardText"] = QString::fromStdString(m.path);
        metas.append(meta);
    }
    return metas;
}

void GnomeSearchAdaptor::ActivateResult(const QString& identifier, const QStringList&, uint) {
    touched_();
    // The result is dropped: DesktopSearch reports a failed open itself, and this slot returns
    // nothing.
    search_.Open(identifier.toStdString());
}

void GnomeSearchAdaptor::LaunchSearch(const QStringList& terms, uint) {
    touched_();
    search_.Launch(Words(terms));
}

KRunnerAdaptor::KRunnerAdaptor(QObject* parent, query::DesktopSearch& search,
                               std::function<void()> touched)
    : QDBusAbstractAdaptor(parent), search_(search), touched_(std::move(touched)) {}

QList<RemoteAction> KRunnerAdaptor::Actions() {
    touched_();
    // The id must equal kOpenFolderAction, since Run picks the action by comparing with it.
    return {{kOpenFolderAction, QStringLiteral("フォルダを開く"), QStringLiteral("folder-open")}};
}

QList<RemoteMatch> KRunnerAdaptor::Match(const QString& query) {
    touched_();
    // KRunner sends the query as one string, passed on as a single word.
    const std::vector<std::string> ids = search_.Search({query.toStdString()});
    QList<RemoteMatch> matches;
    const std::vector<query::ResultMeta> metas = search_.Metas(ids);
    // Relevance falls 0.01 per place: of at most kDesktopResults (20) results the first gets 0.9,
    // the twentieth 0.71.
    for (size_t i = 0; i < metas.size(); ++i) {
        RemoteMatch m;
        m.id = QString::fromStdString(metas[i].id);
        m.text = QString::fromStdString(metas[i].name);
        m.icon = QString::fromStdString(metas[i].icon);
        m.type = kPossibleMatch;
        // Best first, all below an exact match of another runner.
        m.relevance = 0.9 - 0.01 * static_cast<double>(i);
        m.properties["subtext"] = QString::fromStdString(metas[i].path);
        matches.append(m);
    }
    return matches;
}

void KRunnerAdaptor::Run(const QString& match_id, const QString& action_id) {
    touched_();
    // Any other action_id, empty included, opens the document itself.
    if (action_id == kOpenFolderAction)
        search_.OpenFolder(match_id.toStdString());
    else
        search_.Open(match_id.toStdString());
}
