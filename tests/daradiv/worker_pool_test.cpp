#include "daradiv/worker_pool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "text/app_error.h"

using namespace daradiv;

namespace {

std::map<size_t, WorkerResult> RunAll(WorkerPool& pool, const std::vector<WorkerRequest>& reqs) {
    std::map<size_t, WorkerResult> results;
    pool.Run(reqs, [&](size_t i, WorkerResult r) {
        EXPECT_EQ(results.count(i), 0u) << "reported twice: " << i;
        results[i] = std::move(r);
    });
    return results;
}

}  // namespace

// The stand-in worker fails on request; the default limit is far longer than any of this
// takes, so no answer depends on the machine's speed.
TEST(WorkerPool, AFailingDocumentCostsThatDocumentOnly) {
    WorkerPool pool(FAKE_WORKER, 2, WorkerLimits{});
    std::vector<WorkerRequest> reqs;
    const char* names[] = {"a", "b", "crash", "c", "quit", "d", "garbage", "e", "f"};
    for (const char* n : names) reqs.push_back({std::string("/docs/") + n, ".txt"});
    std::map<size_t, WorkerResult> results = RunAll(pool, reqs);

    ASSERT_EQ(results.size(), reqs.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
        std::string name = names[i];
        bool bad = name == "crash" || name == "quit" || name == "garbage";
        EXPECT_EQ(results[i].ok, !bad) << name;
        EXPECT_FALSE(results[i].not_tried) << name;  // a document's own failure
        if (bad) {
            EXPECT_FALSE(results[i].error.empty()) << name;
        } else {
            EXPECT_EQ(results[i].text, "text of /docs/" + name);
        }
    }
    EXPECT_NE(results[2].error.find("シグナル"), std::string::npos) << results[2].error;
    EXPECT_NE(results[4].error.find("終了コード 7"), std::string::npos) << results[4].error;

    // The pool is still usable after replacing its workers.
    results = RunAll(pool, {{"/docs/again", ".txt"}});
    ASSERT_TRUE(results[0].ok);
}

// A document past its limit fails; one that needs longer (OCR of many pages) gets the time
// its worker asks for, and no more. The limit is seconds, so only a worker that takes that
// long to start could fail the documents that keep within it.
TEST(WorkerPool, AWorkerMayAskForMoreTimeForOneDocument) {
    WorkerLimits limits;
    limits.per_document = std::chrono::seconds(2);
    WorkerPool pool(FAKE_WORKER, 2, limits);
    std::map<size_t, WorkerResult> results = RunAll(pool, {{"/docs/slow", ".png"},
                                                           {"/docs/greedy", ".png"},
                                                           {"/docs/hang", ".txt"},
                                                           {"/docs/a", ".txt"}});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].ok) << results[0].error;
    EXPECT_FALSE(results[1].ok);
    EXPECT_NE(results[1].error.find("(3 秒)"), std::string::npos) << results[1].error;
    EXPECT_FALSE(results[2].ok);
    EXPECT_NE(results[2].error.find("時間内"), std::string::npos) << results[2].error;
    EXPECT_TRUE(results[3].ok);
}

// The OCR pages a worker reports reach the caller with the document they belong to.
TEST(WorkerPool, OcrProgressIsPassedOnWithItsDocument) {
    WorkerPool pool(FAKE_WORKER, 1, WorkerLimits{});
    std::vector<std::pair<size_t, OcrProgress>> seen;
    std::map<size_t, WorkerResult> results;
    std::vector<WorkerRequest> reqs = {{"/docs/a", ".txt"}, {"/docs/pages", ".pdf"}};
    pool.Run(
        reqs.size(), [&](size_t i) { return reqs[i]; },
        [&](size_t i, WorkerResult r) { results[i] = std::move(r); },
        [&](size_t i, OcrProgress p) { seen.emplace_back(i, p); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].ok);
    const std::vector<std::pair<size_t, OcrProgress>> expected = {
        {1, {1, 3}}, {1, {2, 3}}, {1, {3, 3}}};
    EXPECT_EQ(seen, expected);
}

// When the wait for the workers fails, the documents in their hands and those never handed
// out are each failed with the reason, not dropped.
int failing_poll_calls = 0;
int PollThatFails(pollfd*, nfds_t, int) {
    ++failing_poll_calls;
    errno = ENOMEM;
    return -1;
}

TEST(WorkerPool, AFailedWaitAnswersEveryDocumentWithItsReason) {
    WorkerPool pool(FAKE_WORKER, 2, WorkerLimits{}, PollThatFails);
    std::vector<WorkerRequest> reqs;
    for (int i = 0; i < 5; ++i) reqs.push_back({"/docs/" + std::to_string(i), ".txt"});
    std::map<size_t, WorkerResult> results = RunAll(pool, reqs);
    EXPECT_EQ(failing_poll_calls, 1);
    ASSERT_EQ(results.size(), reqs.size());
    for (const auto& [i, r] : results) {
        EXPECT_FALSE(r.ok) << i;
        EXPECT_TRUE(r.not_tried) << i;
        EXPECT_NE(r.error.find("抽出プロセスを待てません"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(std::strerror(ENOMEM)), std::string::npos) << r.error;
    }
}

TEST(WorkerPool, AWorkerThatCannotStartEndsTheRun) {
    WorkerPool pool("/nonexistent/daradiv-worker", 2, WorkerLimits{});
    size_t reported = 0;
    EXPECT_THROW(
        pool.Run({{"/a", ".txt"}, {"/b", ".txt"}}, [&](size_t, WorkerResult) { ++reported; }),
        AppError);
    EXPECT_EQ(reported, 0u);
}
