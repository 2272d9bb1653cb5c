#pragma once

#include <cstdint>
#include <string>

#include "core/PlaylistEntry.h"

namespace oribel::test {

// An entry with the given fields, for fixtures.
inline PlaylistEntry MakeEntry(std::string title, int32_t seconds, std::string path,
                               int64_t size = -1, MarkState mark = MarkState::Unmarked)
{
    PlaylistEntry e;
    e.Title = std::move(title);
    e.Seconds = seconds;
    e.Path = std::move(path);
    e.Size = size;
    e.Mark = mark;
    return e;
}

} // namespace oribel::test
