#pragma once

#include <cstddef>
#include <functional>

namespace Zur::Vorn::Product {

// Calls work(item) for each of the product's items, each on a thread of its own where one can
// be had and on the calling thread where not, and returns when every call has returned. The
// calls must share nothing unguarded. When calls throw, every call still runs to its end and
// every thread is joined; then the first item's exception is thrown again.
void ForEachItemAtOnce(const std::function<void(std::size_t item)>& work);

} // namespace Zur::Vorn::Product
