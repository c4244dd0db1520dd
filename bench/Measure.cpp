// Runs a command once and prints its wall-clock seconds and peak resident memory in KiB.
//
//   zurbench-measure COMMAND [ARGUMENT...]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: zurbench-measure COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        // Reached only when execvp fails; _exit leaves the stdio state copied from the parent
        // alone, and 127 is the shell's status for a command not found.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0)
        return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#ifdef __APPLE__
    // macOS gives ru_maxrss in bytes, Linux in KiB, so only here is it divided: 2097152 becomes
    // 2048.
    const long peakKib = long(usage.ru_maxrss / 1024);
#else
    const long peakKib = long(usage.ru_maxrss);
#endif
    std::printf("%.6f %ld\n", seconds, peakKib);
    // A command ended by a signal has no exit status, so it gives 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
