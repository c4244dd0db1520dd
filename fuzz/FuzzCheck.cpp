// The checking pass of zurpak check over arbitrary bytes, nested archives included.
#include "FuzzSupport.h"

#include "Pak/CheckArchive.h"

#include "Product/BundleEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zur::Vorn::Pak::CheckArchive(WriteInput(data, size), Zur::Vorn::Product::BundleEntries);
    return 0;
}
