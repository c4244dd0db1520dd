// What making a staged tree durable costs: every file flushed by the thread that wrote it
// before it is closed (what macOS needs, where sync only schedules the writes), against one
// flush of the whole file system at the end (syncfs, what Linux does).
//
//   zurbench-flush FOLDER FILES BYTES THREADS
//
// Prints one line per way: its name and the seconds it took, writes and flushes included.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double Write(const std::string& folder, int files, std::size_t bytes, unsigned threads,
             bool flushEach)
{
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    const std::vector<char> data(bytes, 'x');
    std::atomic<int> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned index = 0; index < threads; ++index)
        workers.emplace_back([&] {
            for (int file; (file = next++) < files;) {
                const std::string name = (flushEach ? "each-" : "once-") + std::to_string(file);
                const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size()) ||
                    (flushEach && fsync(fd) != 0))
                    std::exit(1);
                close(fd);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
#if defined(__linux__)
    if (!flushEach && syncfs(dir) != 0)
        std::exit(1);
#else
    if (!flushEach)
        sync();
#endif
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(dir);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: zurbench-flush FOLDER FILES BYTES THREADS\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int files = std::atoi(argv[2]);
    const std::size_t bytes = std::size_t(std::atoll(argv[3]));
    const unsigned threads = unsigned(std::atoi(argv[4]));
    // Whatever was dirty before is not counted against either way.
    sync();
    std::printf("one flush of the file system\t%.3f\n",
                Write(folder, files, bytes, threads, false));
    sync();
    std::printf("a flush per file\t%.3f\n", Write(folder, files, bytes, threads, true));
    return 0;
}
