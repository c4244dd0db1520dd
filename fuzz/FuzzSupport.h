#pragma once

#include <filesystem>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A private folder for one fuzzing process, made once and reused for every input.
inline const std::filesystem::path& FuzzFolder()
{
    static const std::filesystem::path folder = [] {
        const auto path =
            std::filesystem::temp_directory_path() / ("zurfuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Writes the input to a file, as archives reach the readers.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = (FuzzFolder() / "input.pak").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
        throw std::runtime_error("cannot write the fuzz input");
    return path;
}
