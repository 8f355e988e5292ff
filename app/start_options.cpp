/*
 * Scans the arguments in order and returns the keyword of the first --search option, whether it is
 * followed by a separate argument or joined by =.
 */
#include "app/start_options.h"

std::string SearchOption(const std::vector<std::string>& args) {
    const std::string option = "--search";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size()) return args[i + 1];
        if (args[i].starts_with(option + "=")) return args[i].substr(option.size() + 1);
    }
    return {};
}
