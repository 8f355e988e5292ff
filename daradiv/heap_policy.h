// How the indexer's heap gives memory back. The allocator keeps freed blocks for reuse and,
// past its first large frees, serves blocks of up to 32 MB from the heap, where they stay
// resident after they are freed. The index library frees such blocks all through a run (its
// buffers while it merges postings), so by default a run holds the largest of them long after
// it needed them.
#pragma once

namespace daradiv {

// Makes blocks of 128 KB or more separate mappings, returned to the system when freed, and
// trims the heap's free top past 128 KB. Call once at start, before any thread is started.
void ReturnFreedMemoryPromptly();

}  // namespace daradiv
