#pragma once

// Runs work over the indices of a list on several threads, for cases that run a tool once per world.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <vector>

namespace testsupport {

// work(i) for i in 0 ... count - 1, on as many threads as there are cores (TELVORA_TEST_JOBS sets another
// number); the results in index order.
template <class Work>
auto forEachIndex(size_t count, Work work) -> std::vector<decltype(work(size_t{0}))>
{
    std::vector<decltype(work(size_t{0}))> results(count);
    size_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (const char* jobs = std::getenv("TELVORA_TEST_JOBS"); jobs != nullptr && std::atoi(jobs) > 0)
        threads = static_cast<size_t>(std::atoi(jobs));
    std::atomic<size_t> next{0};
    std::vector<std::jthread> pool;
    for (size_t t = 0; t < std::min(threads, count); ++t) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                results[i] = work(i);
        });
    }
    pool.clear();
    return results;
}

}  // namespace testsupport
