/*
 * Picks the message language from the locale variables: the first set, non-empty one of LC_ALL,
 * LC_MESSAGES and LANG decides, Japanese if it begins with "ja", otherwise English.
 */
#include "query/message_language.h"

#include <cstdlib>
#include <string_view>

namespace query {

Language LanguageOf(const char* lc_all, const char* lc_messages, const char* lang) {
    for (const char* value : {lc_all, lc_messages, lang}) {
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("ja") ? Language::kJapanese : Language::kEnglish;
    }
    return Language::kEnglish;
}

Language EnvironmentLanguage() {
    return LanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace query
