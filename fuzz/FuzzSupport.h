#pragma once

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A private folder for one fuzzing process, made once and reused for every input.
inline const boost::filesystem::path& FuzzFolder()
{
    static const boost::filesystem::path folder = [] {
        const auto path =
            boost::filesystem::temp_directory_path() / ("zurfuzz-" + std::to_string(::getpid()));
        boost::filesystem::remove_all(path);
        boost::filesystem::create_directories(path);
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
