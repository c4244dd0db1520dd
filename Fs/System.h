#pragma once

namespace Zur::Vorn::Fs {

// The systems whose rules differ, and the one this is built for. Where a rule differs, it is a
// function of the system with the default of this one, so that the tests run the rules of each
// system on any of them, with that system's answers fed in; only the calls that ask the system
// stand apart on each (#if), and those only a machine of that system can try.
enum class System { Linux, MacOS, Other };

#if defined(__linux__)
constexpr System gThisSystem = System::Linux;
#elif defined(__APPLE__)
constexpr System gThisSystem = System::MacOS;
#else
constexpr System gThisSystem = System::Other;
#endif

} // namespace Zur::Vorn::Fs
