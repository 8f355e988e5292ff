/*
 * Reads and writes the viewer's integer settings one key at a time through the profile functions,
 * each value stored as decimal text in section kSection. Reading never fails, because defaults
 * fill missing or unreadable keys, while any failed write throws.
 */
#include "config/viewer_settings.h"

#include "platform/profile.h"
#include "platform/program_files.h"
#include "text/app_error.h"
#include "text/text_file.h"
#include "text/text_rules.h"

namespace {

int32_t ReadValue(const std::string& path, const char* key, int32_t fallback) {
    // The fallback is passed as the profile default too, so a missing key and a non-number both
    // end at fallback through ReadInteger.
    std::string text =
        GetProfileString(viewer_settings::kSection, key, std::to_string(fallback), path);
    return ReadInteger(text, fallback);
}

}  // namespace

ViewerSettings ReadViewerSettings(const std::string& path) {
    namespace vs = viewer_settings;
    ViewerSettings s;
    s.ScheduleType = ReadValue(path, vs::kScheduleType, 3);
    s.ScheduleDelay = ReadValue(path, vs::kScheduleDelay, 0);
    s.ScheduleHour = ReadValue(path, vs::kScheduleHour, 0);
    s.ScheduleMinute = ReadValue(path, vs::kScheduleMinute, 0);
    s.FrameHeight = ReadValue(path, vs::kFrameHeight, 120);
    // Any stored number other than 0, negatives included, turns WatchChanges on.
    s.WatchChanges = ReadValue(path, vs::kWatchChanges, 0) != 0;
    return s;
}

void WriteViewerSetting(const std::string& path, const char* key, int32_t value) {
    if (!WriteProfileString(viewer_settings::kSection, key, std::to_string(value), path))
        throw AppError(CannotWriteMessage(path));
}

void StartNewProgramFolder(const std::string& folder) {
    // The file name is appended with no separator, so folder must carry its trailing "/".
    WriteViewerSetting(folder + program_files::kViewerSettings, viewer_settings::kWatchChanges, 1);
}
