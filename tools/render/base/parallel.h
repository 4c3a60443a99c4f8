#pragma once

// The one place the renderer starts threads. The system may refuse a thread (a user's process
// limit, no memory for its stack); the renderer then does the work on the threads it has.

#include <functional>
#include <thread>

// Starts work on a thread of its own. A thread the system refuses is no error: the thread
// returned is then not joinable, and the work has not started; the caller does it itself.
std::thread TryThread(std::function<void()> work);

// Runs work once on each of up to count threads, the calling thread one of them, and returns
// when every one has returned: how many ran, at least 1.
int RunOnThreads(int count, const std::function<void()> &work);
