// Starting, watching and stopping the external indexer. The update state lives with the
// settings dialog (TForm2) even while it is hidden; the form mirrors it on its timer, its
// Button3 caption and its status bar after every call. When a watcher (daradiv --watch)
// holds the folder's lock, an update is a walk asked of it (SIGUSR1) and a stop ends that
// walk (SIGUSR2); the watcher's own runs after changes are no update of the dialog's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/indexer_lock.h"
#include "platform/processes.h"

inline constexpr const char* kUpdateNowCaption = "今すぐインディクスを更新する";
inline constexpr const char* kStopUpdateCaption = "インデックスの更新中止";
inline constexpr const char* kStopQuestion = "インデックス更新を中止しますか？";
inline constexpr const char* kStopQuestionCaption = "確認";
inline constexpr int kPollIntervalMs = 1000;

// The settings dialog's update state. Idle: timer off, UpdateRunning 0, the update-now
// caption. Watching: timer on at 1000 ms, UpdateRunning 1, the stop caption.
struct UpdateState {
    int UpdateRunning = 0;
    int FinishTicks = 0;        // polls that found an ended log since the last start
    bool TimerEnabled = false;  // Timer1
    int TimerInterval = 0;      // Timer1's interval in ms
    std::string Button3Caption = kUpdateNowCaption;
    std::string StatusText;  // the single text of StatusBar1
};

// What the indexer operations need of the program and the platform.
struct IndexerContext {
    std::string app_dir;  // AppDir, with its trailing "/"
    Processes& processes;
    Dialogs& dialogs;
    Clock& clock;
    // The folder of the indexer's executable, when it is not app_dir (an installed copy).
    std::string executable_dir = {};
};

// Enters the watching state (timer on, FinishTicks 0, UpdateRunning 1, stop caption).
void EnterWatching(UpdateState& state);

// The indexer's executable: the one beside the viewer in executable_dir, else in app_dir.
std::string IndexerProgram(const IndexerContext& context);

// Starts an update: -1 and nothing else when the timer already runs; otherwise deletes the
// log, enters watching and, when a watcher holds the folder, sends it SIGUSR1; else (or when
// that signal cannot be delivered) launches [AppDir + "daradiv", "-j"] without waiting; with
// an executable_dir, [executable_dir + "daradiv", "-j", "--program-folder=" + AppDir].
// Result 1 after the launch attempt, whose outcome is not examined.
int StartIndexer(UpdateState& state, IndexerContext& context);

// The running indexer of this program folder: the process that holds its lock and runs
// IndexerProgram (never found by its name), so a second program folder, a foreign process
// called daradiv or a stale ID in the lock is never counted, watched or stopped.
std::vector<int> FindIndexerProcesses(IndexerContext& context);

// That indexer and what its lock says it is doing; nothing when none runs.
struct RunningIndexer {
    int pid = 0;
    IndexerLockMode mode = IndexerLockMode::kRun;
};
std::optional<RunningIndexer> FindRunningIndexer(IndexerContext& context);

// TForm2's creation: enters watching, without starting or deleting anything, when this
// folder's indexer is already running a plain run or a walk asked of a watcher; a watcher
// that only follows changes leaves the dialog idle. When none runs but the log shows an
// update under way, that update was interrupted: the log gets the interrupted entry (best
// effort).
void WatchRunningIndexer(UpdateState& state, IndexerContext& context);

// Asks to stop; on OK kills this folder's indexer (its workers end with it), or sends a
// watcher making a walk SIGUSR2 (it ends the walk and goes on watching), and, when that
// signal was delivered, replaces the log by the abort entry. The state is left as it is: the
// polls return it to idle.
void StopIndexer(IndexerContext& context);

// One poll of the log: sets the status text from it; the fourth and every later poll that
// finds an ended log while no watcher's lock says "walk" returns to idle, and runs home (the
// main window's HomeH1Click) when it was following an update; a walk still due counts the
// polls from 0 again. A log that shows an update under way while no indexer of this folder
// is alive gets the interrupted entry, and the dialog returns to idle at once (and runs
// home when it was following an update).
void PollUpdateLog(UpdateState& state, IndexerContext& context, const std::function<void()>& home);
