#include "Pak/ForEachItemAtOnce.h"

#include "Pak/ProductLayout.h"

#include <exception>
#include <thread>
#include <vector>

namespace Zur::Vorn::Pak {

void ForEachItemAtOnce(const std::function<void(std::size_t item)>& work)
{
    std::vector<std::thread> threads;
    threads.reserve(gItemCount);
    for (std::size_t item = 0; item < gItemCount; ++item) {
        try {
            threads.emplace_back(work, item);
        } catch (const std::exception&) {
            // No thread to be had: this item's work is done here instead.
            work(item);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace Zur::Vorn::Pak
