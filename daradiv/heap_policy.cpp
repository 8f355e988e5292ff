#include "daradiv/heap_policy.h"

#include <malloc.h>

namespace daradiv {

namespace {
constexpr int kLargeBlockBytes = 128 * 1024;
}  // namespace

void ReturnFreedMemoryPromptly() {
    // Setting either bound fixes it: the allocator no longer raises it after a large free.
    // A refusal leaves the default, which costs memory, not correctness.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
}

}  // namespace daradiv
