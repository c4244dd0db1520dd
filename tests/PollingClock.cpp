// Preloaded into a zurinstall run by the polling tests, in place of libc's usleep: every pause
// of the run returns at once, so its 200 passes take no 10 seconds, and on the pause the test
// names the destination it holds back appears, so the pass that first sees it is known.
//   ZURTEST_CLOCK_APPEAR_AT  the call of usleep, from 1, at which
//   ZURTEST_CLOCK_FROM       is renamed to
//   ZURTEST_CLOCK_TO
//   ZURTEST_CLOCK_COUNT      a file that gets the number of calls when the program ends
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

std::atomic<long> gCalls{0};

const char* Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

extern "C" int usleep(useconds_t)
{
    const long call = ++gCalls;
    if (call == std::atol(Setting("ZURTEST_CLOCK_APPEAR_AT")) &&
        std::rename(Setting("ZURTEST_CLOCK_FROM"), Setting("ZURTEST_CLOCK_TO")) != 0)
        std::perror("PollingClock: rename");
    return 0;
}

// A destructor of the library, so that it runs at the program's exit, after its own threads.
__attribute__((destructor)) static void WriteCount()
{
    if (std::FILE* out = std::fopen(Setting("ZURTEST_CLOCK_COUNT"), "w")) {
        std::fprintf(out, "%ld", gCalls.load());
        std::fclose(out);
    }
}
