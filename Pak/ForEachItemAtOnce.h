#pragma once

#include <cstddef>
#include <functional>

namespace Zur::Vorn::Pak {

// Calls work(item) for each of the product's items, each on a thread of its own where one can
// be had and on the calling thread where not, and returns when every call has returned. The
// calls must share nothing unguarded, and must not throw.
void ForEachItemAtOnce(const std::function<void(std::size_t item)>& work);

} // namespace Zur::Vorn::Pak
