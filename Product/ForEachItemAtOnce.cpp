/*
 * Starts one thread per item, joins them all, and only then looks at what they threw.
 */
#include "Product/ForEachItemAtOnce.h"

#include "Product/Layout.h"

#include <array>
#include <exception>
#include <thread>
#include <vector>

namespace Zur::Vorn::Product {

void ForEachItemAtOnce(const std::function<void(std::size_t item)>& work)
{
    // One slot per item, so the threads store their exceptions without a lock.
    std::array<std::exception_ptr, gItemCount> failures;
    const auto guarded = [&](std::size_t item) {
        try {
            work(item);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept for
            // the caller.
            failures[item] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    // Reserved before any thread runs, so that growing the vector cannot fail later.
    threads.reserve(gItemCount);
    for (std::size_t item = 0; item < gItemCount; ++item) {
        try {
            threads.emplace_back(guarded, item);
        } catch (const std::exception&) {
            // No thread to be had: this item's work is done here instead.
            guarded(item);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace Zur::Vorn::Product
