// The language of a command's messages: Japanese under a Japanese locale, English under any
// other (the C locale included).
#pragma once

namespace query {

enum class Language { kJapanese, kEnglish };

// From the values of LC_ALL, LC_MESSAGES and LANG (nullptr when unset): the first that is set
// and not empty decides, as the C library's message catalogues choose.
Language LanguageOf(const char* lc_all, const char* lc_messages, const char* lang);

// The language of this process's environment.
Language EnvironmentLanguage();

}  // namespace query
