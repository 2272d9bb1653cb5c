#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace oribel::test {

// The bytes of the file at `path` (a byte name). `exists`, when given, tells whether it could be
// opened; a file that cannot be opened reads as empty.
inline std::string ReadFileBytes(const std::string& path, bool* exists = nullptr)
{
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (exists != nullptr)
        *exists = fd >= 0;
    if (fd < 0)
        return data;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return data;
}

// Writes `data` as the whole of the file at `path` (a byte name), creating it if need be. True
// when every byte was written and the file closed without error.
inline bool WriteFileBytes(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == data.size();
}

// Every entry of a folder with its contents ("<folder>" for folders), by byte name.
inline std::map<std::string, std::string> FolderListing(const std::string& dir)
{
    std::map<std::string, std::string> files;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return files;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        ::lstat(path.c_str(), &st);
        files[name] = S_ISDIR(st.st_mode) ? "<folder>" : ReadFileBytes(path);
    }
    ::closedir(d);
    return files;
}

} // namespace oribel::test
