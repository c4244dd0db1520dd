// zurtest-remove FOLDER THREADS: removes everything inside FOLDER on that many threads, as a run
// removes its staging folder's contents, so that a test can watch each thread's calls.
#include "Fs/RemoveTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return 1;
    const int error =
        Zur::Vorn::Fs::RemoveContents(folder, unsigned(std::strtoul(argv[2], nullptr, 10)));
    if (error != 0)
        std::fprintf(stderr, "%s\n", std::strerror(error));
    return error == 0 ? 0 : 1;
}
