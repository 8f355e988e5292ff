/*
 * Holds the armed read-failure counter and the test hook that arms it; any negative count disarms
 * it.
 */
#include "senna/read_faults.h"

#include "senna/senna_testing.h"

namespace senna {

long long reads_before_failure = -1;

void FailRead() { throw ReadFailure("index read failed (armed by a test)"); }

}  // namespace senna

extern "C" void sen_testing_fail_reads_after(long long n) {
    senna::reads_before_failure = n < 0 ? -1 : n;
}
