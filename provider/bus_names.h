// The names under which the search service is found on the session bus; the package's
// service, search provider and KRunner files name the same.
#pragma once

inline constexpr const char* kProviderBusName = "jp.ruvudar.Ruvudar.SearchProvider";
inline constexpr const char* kProviderObjectPath = "/jp/ruvudar/Ruvudar/SearchProvider";
