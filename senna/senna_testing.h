/* libsenna's seam for tests: a failure injected under the library. The programs never call
 * it. */
#ifndef RUVUDAR_SENNA_TESTING_H
#define RUVUDAR_SENNA_TESTING_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the next n reads from an index succeed and the one after them fails, as does
 * every later one, until this is called again; n < 0 lets every read succeed. A read is a
 * query run on an index (sen_query_exec) or one document's key read from it (delivering,
 * counting or merging records), or the positions of one document read from one list to
 * count its occurrences. */
void sen_testing_fail_reads_after(long long n);

/* With on non-zero, sen_query_exec_counted counts from the positions whatever the lists
 * cost, so that tests over small indexes of few characters see every countable query
 * counted; 0 restores the choice by cost. */
void sen_testing_count_always(int on);

/* With n non-zero, sen_query_exec_counted takes a set in parts from the first n document ids
 * on, whatever the index's size, so that tests over small indexes see sets taken in parts;
 * 0 restores the parts by size. */
void sen_testing_first_part_ids(unsigned n);

#ifdef __cplusplus
}
#endif

#endif /* RUVUDAR_SENNA_TESTING_H */
