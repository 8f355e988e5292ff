/*
 * Fills the viewer state from the two configuration files: the viewer values are copied field by
 * field, then the indexer configuration is read and its [SearchDir] lines become SearchDirs, with
 * Categories derived from them.
 */
#include "config/load_settings.h"

#include <sys/stat.h>

#include "config/indexer_config.h"
#include "config/viewer_settings.h"
#include "platform/program_files.h"
#include "text/app_error.h"

void LoadSettings(ViewerState& state) {
    ViewerSettings s = ReadViewerSettings(state.AppFile(program_files::kViewerSettings));
    state.ScheduleType = s.ScheduleType;
    state.ScheduleDelay = s.ScheduleDelay;
    state.ScheduleHour = s.ScheduleHour;
    state.ScheduleMinute = s.ScheduleMinute;
    state.FrameHeight = s.FrameHeight;
    state.WatchChanges = s.WatchChanges;

    state.SearchDirs.clear();
    state.SettingsError.clear();
    const std::string path = state.AppFile(program_files::kIndexerConfig);
    std::optional<std::vector<std::string>> lines;
    // A UTF-8 error is stored in SettingsError and rethrown, by which point SearchDirs is already
    // cleared and Categories is untouched.
    try {
        lines = ReadIndexerConfig(path);
    } catch (const AppError& e) {
        state.SettingsError = e.what();
        throw;
    }
    // A file that is there but cannot be opened is not an empty configuration.
    struct stat st;
    if (!lines && ::stat(path.c_str(), &st) == 0) {
        state.SettingsError = path + " を読み込めません";
        throw AppError(state.SettingsError);
    }
    if (lines) state.SearchDirs = SearchDirLines(*lines);
    // This also runs when the file is absent, so Categories ends empty along with SearchDirs.
    state.Categories = DeriveCategories(state.SearchDirs);
}
