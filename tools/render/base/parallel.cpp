/*
 * Starts threads so that a refusal by the system (std::system_error from std::thread) shrinks the
 * work instead of failing it.
 */
#include "base/parallel.h"

#include <system_error>
#include <vector>

std::thread TryThread(std::function<void()> work) {
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error &) {
        return std::thread();
    }
}

int RunOnThreads(int count, const std::function<void()> &work) {
    std::vector<std::thread> workers;
    // Only count - 1 extra threads are started, since the caller runs work too. Asking for 4 when
    // the system gives 2 returns 3, and a count of 1 or less runs only on the caller.
    for (int t = 1; t < count; ++t) {
        std::thread worker = TryThread(work);
        if (!worker.joinable()) {
            break; // the system has no more threads to give: work with those it gave
        }
        workers.push_back(std::move(worker));
    }
    work();
    for (std::thread &worker : workers) {
        worker.join();
    }
    return static_cast<int>(workers.size()) + 1;
}
