#include "index_control/indexer_control.h"

#include <signal.h>

#include <filesystem>
#include <system_error>

#include "index_control/update_log.h"
#include "platform/program_files.h"
#include "text/app_error.h"

void EnterWatching(UpdateState& state) {
    state.TimerInterval = kPollIntervalMs;
    state.FinishTicks = 0;
    state.TimerEnabled = true;
    state.UpdateRunning = 1;
    state.Button3Caption = kStopUpdateCaption;
}

std::string IndexerProgram(const IndexerContext& context) {
    const bool beside = context.executable_dir.empty() || context.executable_dir == context.app_dir;
    return (beside ? context.app_dir : context.executable_dir) + program_files::kIndexerExecutable;
}

int StartIndexer(UpdateState& state, IndexerContext& context) {
    // Whether an update runs is judged from the polling timer, not from the processes.
    if (state.TimerEnabled) return -1;
    std::error_code ignored;
    std::filesystem::remove(UpdateLogPath(context.app_dir), ignored);
    EnterWatching(state);
    // A watcher holds the folder: a second indexer could not run, so the watcher walks.
    std::optional<RunningIndexer> running = FindRunningIndexer(context);
    if (running && running->mode != IndexerLockMode::kRun &&
        context.processes.Signal(running->pid, SIGUSR1))
        return 1;
    // A launch that fails is not noticed: the polls keep showing the missing log.
    if (context.executable_dir.empty() || context.executable_dir == context.app_dir) {
        context.processes.Spawn({IndexerProgram(context), program_files::kIndexerSwitch});
    } else {
        context.processes.Spawn({IndexerProgram(context), program_files::kIndexerSwitch,
                                 program_files::kIndexerFolderOption + context.app_dir});
    }
    return 1;
}

std::vector<int> FindIndexerProcesses(IndexerContext& context) {
    return context.processes.FindFolderIndexer(context.app_dir, IndexerProgram(context));
}

std::optional<RunningIndexer> FindRunningIndexer(IndexerContext& context) {
    std::vector<int> pids = FindIndexerProcesses(context);
    if (pids.empty()) return std::nullopt;
    RunningIndexer running{pids.front()};
    // The mode counts only when the lock still names the process found.
    std::optional<IndexerLockFile> lock = ReadIndexerLock(context.app_dir);
    if (lock && lock->pid == running.pid) running.mode = lock->mode;
    return running;
}

namespace {

void ReturnToIdle(UpdateState& state) {
    state.TimerEnabled = false;
    state.UpdateRunning = 0;
    state.Button3Caption = kUpdateNowCaption;
}

// When the log says an update is under way but this folder has no indexer alive, the
// update was killed or crashed: the log says so. The log is read again after the process
// check, so an indexer that ended meanwhile keeps the log it wrote. True when the entry was
// written (or was due but could not be written).
bool MarkInterruptedUpdate(const UpdateLogReading& reading, IndexerContext& context) {
    if (!reading.under_way || !FindIndexerProcesses(context).empty()) return false;
    if (!UpdateLogStatus(ReadUpdateLog(context.app_dir)).under_way) return false;
    try {
        WriteInterruptedEntry(context.app_dir, context.clock.Now());
    } catch (const AppError&) {
        // The status keeps the last progress line; the dialog is idle all the same.
    }
    return true;
}

}  // namespace

void WatchRunningIndexer(UpdateState& state, IndexerContext& context) {
    if (std::optional<RunningIndexer> running = FindRunningIndexer(context)) {
        if (running->mode != IndexerLockMode::kWatch) EnterWatching(state);
        return;
    }
    MarkInterruptedUpdate(UpdateLogStatus(ReadUpdateLog(context.app_dir)), context);
}

void StopIndexer(IndexerContext& context) {
    if (!context.dialogs.ConfirmOkCancel(kStopQuestion, kStopQuestionCaption)) return;
    bool stopped = false;
    std::optional<RunningIndexer> running = FindRunningIndexer(context);
    if (running && running->mode != IndexerLockMode::kRun) {
        // The watcher ends its walk, puts nothing in place and goes on watching; one that
        // only watches has no update to stop.
        if (running->mode == IndexerLockMode::kWalk)
            stopped = context.processes.Signal(running->pid, SIGUSR2);
    } else {
        for (int pid : FindIndexerProcesses(context)) {
            if (pid != 0) stopped = context.processes.Kill(pid);
        }
    }
    // Only a terminated indexer leaves the log to the viewer; with none found nothing is
    // written.
    if (stopped) WriteAbortEntry(context.app_dir, context.clock.Now());
}

void PollUpdateLog(UpdateState& state, IndexerContext& context, const std::function<void()>& home) {
    // Only the end of an update the dialog was following goes home: the dialog shown again
    // in the idle state leaves the search and the page being read as they are.
    const bool following = state.UpdateRunning == 1;
    UpdateLogReading reading = UpdateLogStatus(ReadUpdateLog(context.app_dir));
    if (MarkInterruptedUpdate(reading, context)) {
        UpdateLogReading now = UpdateLogStatus(ReadUpdateLog(context.app_dir));
        if (now.status) state.StatusText = *now.status;
        // As after a watched update that ended: later showings run home as well.
        state.FinishTicks = 4;
        ReturnToIdle(state);
        if (home && following) home();
        return;
    }
    if (reading.status) state.StatusText = *reading.status;
    if (!reading.ended) return;
    // A watcher ends the log of each of its runs; the walk asked of it has ended only when
    // its lock no longer says so.
    std::optional<RunningIndexer> running = FindRunningIndexer(context);
    if (running && running->mode == IndexerLockMode::kWalk) {
        state.FinishTicks = 0;
        return;
    }
    int noted = state.FinishTicks;
    state.FinishTicks += 1;
    if (noted < 3) return;
    ReturnToIdle(state);
    if (home && following) home();
}
