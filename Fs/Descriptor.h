#pragma once

#include <utility>

namespace Zur::Vorn::Fs {

// An open file descriptor with one owner, closed exactly once: when the owner goes, or by Close
// where a failed close must be heard. Moving it hands the descriptor on; -1 holds nothing.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : mFd(fd) {}
    Descriptor(Descriptor&& other) noexcept : mFd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }

    int Get() const noexcept { return mFd; }
    explicit operator bool() const noexcept { return mFd >= 0; }

    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(mFd, -1); }
    // Closes what is held, if anything, and holds `fd` instead; what close says is not heard,
    // which suits a descriptor only read from, or one given up on after a failure.
    void Reset(int fd = -1) noexcept;
    // Closes what is held and returns 0, or the errno of a failed close, which for a written file
    // can mean lost data. Holding nothing returns 0.
    [[nodiscard]] int Close() noexcept;

private:
    int mFd = -1;
};

} // namespace Zur::Vorn::Fs
