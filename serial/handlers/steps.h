#pragma once

#include <optional>

// The one rule of the port list, the toggle and the restore command: an action that fails is
// ignored and the next one runs. Nothing is retried or reported.
namespace steps {

inline void ignoreFailure(bool /*succeeded*/) {}

// A read that fails counts as the fallback.
template <typename T>
T readOr(std::optional<T> read, T fallback)
{
    return read.value_or(fallback);
}

// Hands what was read to a write; a failed read skips the write, and a failed write is ignored.
template <typename T, typename Write>
void writeWhatWasRead(std::optional<T> read, Write write)
{
    if (read)
        ignoreFailure(write(*read));
}

} // namespace steps
