// Reads from an index that fail on demand, so that tests can show a failed read is taken
// for an error and never for the end of the answer. Off unless a test arms it through
// sen_testing_fail_reads_after; then one counter is looked at per read, nothing more.
#pragma once

#include <stdexcept>

namespace senna {

// A read from an index that did not succeed.
struct ReadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads left before the armed failure; negative while none is armed.
extern long long reads_before_failure;

[[noreturn]] void FailRead();

// Counts one read from an index (a query run, a document's key read); throws ReadFailure
// once the armed read is reached, and on every read after it.
inline void CountRead() {
    if (reads_before_failure < 0) return;
    if (reads_before_failure == 0) FailRead();
    --reads_before_failure;
}

}  // namespace senna
