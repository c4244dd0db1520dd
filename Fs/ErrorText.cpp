/*
 * Gets the text from Boost's system category, built afresh on each call.
 */
#include "Fs/ErrorText.h"

#include <boost/system/error_code.hpp>

namespace Zur::Vorn::Fs {

std::string ErrorText(int error)
{
    return boost::system::error_code(error, boost::system::system_category()).message();
}

} // namespace Zur::Vorn::Fs
