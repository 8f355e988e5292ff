// The search service as the desktop meets it: a private session bus starts it from the
// package's service file, installed as the package lays it out (the per-user marker, the
// viewer beside it), and each method of both interfaces is called as GNOME Shell and
// KRunner call them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "provider/bus_names.h"
#include "provider/shell_adaptors.h"
#include "tests/e2e_search/program_folder.h"
#include "tests/query/viewer_hits.h"

namespace {

namespace fs = std::filesystem;

std::vector<FixtureDocument> Documents() {
    std::vector<FixtureDocument> docs = {
        {"報告.txt", "文書", "今年の売上報告です。売上は増えました。"},
        {"会議.txt", "仕事", "会議の議事録。売上の話。"},
        {"表.xlsx", "仕事", "売上の表"},
    };
    for (int i = 0; i < 25; ++i)
        docs.push_back({"memo" + std::to_string(i) + ".txt", "個人",
                        "日記 " + std::string(static_cast<size_t>(i % 4 + 1), 'x') + " 日記"});
    return docs;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

// The contents of a file a started program writes, once it is there (empty after a while).
std::string AwaitFile(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // written whole
    return ReadAll(path);
}

QStringList Strings(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out.append(QString::fromStdString(s));
    return out;
}

class ProviderBusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "provider_bus_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        RegisterShellTypes();
    }

    ProviderBusTest() : folder_("bus") {}

    void SetUp() override {
        folder_.Build(Documents(), true);
        root_ = fs::path(folder_.app_dir()) / "install";
        // The package's layout: the service beside the viewer, marked as installed.
        fs::path lib = root_ / "lib";
        fs::create_directories(lib);
        fs::copy_file(RUVUDAR_PROVIDER, lib / "ruvudar-search-provider");
        for (const auto& entry : fs::directory_iterator(RUVUDAR_APPDIR_BUILD))
            if (entry.path().filename().string().starts_with("libsenna"))
                fs::create_symlink(entry.path(), lib / entry.path().filename());
        std::ofstream(lib / "per-user-folders") << "installed\n";
        WriteExecutable(lib / "ruvudar", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                             (root_ / "launched").string() + "'\n");
        WriteExecutable(root_ / "opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                              (root_ / "opened").string() + "'\n");
        std::ofstream(folder_.app_dir() + "appset.ini")
            << ".txt;;" << (root_ / "opener").string() << "\r\n";
        // The user's folder is the fixture's program folder.
        fs::create_directories(root_ / "data");
        fs::create_symlink(fs::path(folder_.app_dir()).parent_path(), root_ / "data" / "ruvudar");
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);

        // The bus's service folder holds the package's service file, pointed at this copy.
        fs::create_directories(root_ / "services");
        std::string service =
            ReadAll(std::string(RUVUDAR_PACKAGING) + "/jp.ruvudar.Ruvudar.SearchProvider.service");
        service.replace(service.find("/usr/lib/ruvudar/"), 17, lib.string() + "/");
        std::ofstream(root_ / "services" / "jp.ruvudar.Ruvudar.SearchProvider.service") << service;
        const fs::path config = root_ / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                 "<auth>EXTERNAL</auth><servicedir>"
                              << (root_ / "services").string()
                              << "</servicedir><policy context=\"default\"><allow "
                                 "send_destination=\"*\" eavesdrop=\"true\"/><allow "
                                 "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // The bus lives while its child, reading its input, does.
        session_.start("dbus-run-session",
                       {"--config-file=" + QString::fromStdString(config.string()), "--", "sh",
                        "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
        ASSERT_TRUE(session_.waitForStarted());
        ASSERT_TRUE(session_.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(session_.readLine()).trimmed();
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "test"));
        ASSERT_TRUE(bus_->isConnected()) << address.toStdString();
    }

    void TearDown() override {
        if (bus_) {
            // The service the bus started is ended by its process ID, then the bus itself.
            QDBusReply<uint> pid = bus_->interface()->servicePid(kProviderBusName);
            if (pid.isValid()) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
            QDBusConnection::disconnectFromBus("test");
        }
        session_.closeWriteChannel();
        session_.waitForFinished(10000);
        ::unsetenv("XDG_DATA_HOME");
    }

    QList<QVariant> Call(const char* interface, const char* method, const QList<QVariant>& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(kProviderBusName, kProviderObjectPath,
                                                           interface, method);
        call.setArguments(args);
        QDBusMessage reply = bus_->call(call, QDBus::Block, 30000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
        return reply.arguments();
    }
    QList<QVariant> Gnome(const char* method, const QList<QVariant>& args) {
        return Call("org.gnome.Shell.SearchProvider2", method, args);
    }
    QList<QVariant> KRunner(const char* method, const QList<QVariant>& args) {
        return Call("org.kde.krunner1", method, args);
    }
    std::vector<std::string> Viewer(const std::string& keyword, size_t first) {
        std::vector<std::string> paths = ViewerHitPaths(folder_.app_dir(), keyword, {}, 0);
        if (paths.size() > first) paths.resize(first);
        return paths;
    }

    ProgramFolder folder_;
    fs::path root_;
    QProcess session_;
    std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(ProviderBusTest, GnomeShellGetsTheViewersBestHitsTheirMetasAndOpensThem) {
    // The bus starts the service at the first call. Twenty results at most, the viewer's first.
    QList<QVariant> r = Gnome("GetInitialResultSet", {QStringList{"日記"}});
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].toStringList(), Strings(Viewer("日記", 20)));
    EXPECT_EQ(r[0].toStringList().size(), 20);

    const QStringList previous =
        Gnome("GetInitialResultSet", {QStringList{"売上"}})[0].toStringList();
    EXPECT_EQ(previous, Strings(Viewer("売上", 20)));
    EXPECT_EQ(previous.size(), 3);
    r = Gnome("GetSubsearchResultSet", {previous, QStringList{"売上", "報告"}});
    const QStringList ids = r[0].toStringList();
    EXPECT_EQ(ids, Strings(Viewer("売上 報告", 20)));
    ASSERT_EQ(ids.size(), 1);

    const std::string report = folder_.app_dir() + "docs/文書/報告.txt";
    const std::string table = folder_.app_dir() + "docs/仕事/表.xlsx";
    r = Gnome("GetResultMetas",
              {QStringList{QString::fromStdString(report), QString::fromStdString(table)}});
    ASSERT_EQ(r.size(), 1);
    const auto metas = qdbus_cast<QList<QVariantMap>>(r[0]);
    ASSERT_EQ(metas.size(), 2);
    EXPECT_EQ(metas[0]["id"].toString().toStdString(), report);
    EXPECT_EQ(metas[0]["name"].toString(), "報告.txt");
    EXPECT_EQ(metas[0]["description"].toString(), "今年の売上報告です。売上は増えました。");
    EXPECT_EQ(metas[0]["gicon"].toString(), "text-x-generic");
    EXPECT_EQ(metas[0]["clipboardText"].toString().toStdString(), report);
    // Not among the last results: its name, its folder and the icon of its type.
    EXPECT_EQ(metas[1]["name"].toString(), "表.xlsx");
    EXPECT_EQ(metas[1]["description"].toString().toStdString(), folder_.app_dir() + "docs/仕事");
    EXPECT_EQ(metas[1]["gicon"].toString(), "x-office-spreadsheet");

    // Opened with the application appset.ini names, as the viewer opens it.
    Gnome("ActivateResult", {ids[0], QStringList{"売上", "報告"}, QVariant::fromValue(uint(0))});
    EXPECT_EQ(AwaitFile(root_ / "opened"), report + "\n");
    // Renamed since the search (a new information file names it): opened where it lies now.
    std::vector<FixtureDocument> renamed = Documents();
    renamed[0].name = "報告書.txt";
    fs::remove(report);
    fs::remove(root_ / "opened");
    folder_.Build(renamed, true);
    Gnome("ActivateResult", {ids[0], QStringList{"売上", "報告"}, QVariant::fromValue(uint(0))});
    EXPECT_EQ(AwaitFile(root_ / "opened"), folder_.app_dir() + "docs/文書/報告書.txt\n");

    // The viewer beside the service, started on the words.
    Gnome("LaunchSearch", {QStringList{"売上", "報告"}, QVariant::fromValue(uint(0))});
    EXPECT_EQ(AwaitFile(root_ / "launched"), "--search\n売上 報告\n");
}

TEST_F(ProviderBusTest, KRunnerGetsTheSameHitsAsMatchesAndRunsThem) {
    QList<QVariant> r = KRunner("Actions", {});
    ASSERT_EQ(r.size(), 1);
    const auto actions = qdbus_cast<QList<RemoteAction>>(r[0]);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].id, kOpenFolderAction);
    EXPECT_EQ(actions[0].text, "フォルダを開く");

    r = KRunner("Match", {QString("売上")});
    ASSERT_EQ(r.size(), 1);
    const auto matches = qdbus_cast<QList<RemoteMatch>>(r[0]);
    const std::vector<std::string> viewer = Viewer("売上", 20);
    ASSERT_EQ(static_cast<size_t>(matches.size()), viewer.size());
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const std::string path = viewer[static_cast<size_t>(i)];
        EXPECT_EQ(matches[i].id.toStdString(), path);
        EXPECT_EQ(matches[i].text.toStdString(), path.substr(path.rfind('/') + 1));
        EXPECT_EQ(matches[i].properties["subtext"].toString().toStdString(), path);
        EXPECT_EQ(matches[i].type, 30);
        if (i > 0) {
            EXPECT_LT(matches[i].relevance, matches[i - 1].relevance);
        }
    }
    EXPECT_TRUE(
        qdbus_cast<QList<RemoteMatch>>(KRunner("Match", {QString("見つからない")})[0]).isEmpty());

    KRunner("Run", {matches[0].id, QString()});
    EXPECT_EQ(AwaitFile(root_ / "opened"), matches[0].id.toStdString() + "\n");

    // Blank words, or settings that cannot be read: no match, and the service goes on.
    EXPECT_TRUE(qdbus_cast<QList<RemoteMatch>>(KRunner("Match", {QString(" ")})[0]).isEmpty());
    std::ofstream(folder_.app_dir() + "daradiv.ini", std::ios::app | std::ios::binary)
        << "\xFF\r\n";
    EXPECT_TRUE(qdbus_cast<QList<RemoteMatch>>(KRunner("Match", {QString("売上")})[0]).isEmpty());
    EXPECT_EQ(KRunner("Actions", {}).size(), 1);
}

}  // namespace
