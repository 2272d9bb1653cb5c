#pragma once

#include <cstdint>
#include <string>

#include "core/ByteSource.h"
#include "platform/FileIdentity.h"

namespace oribel {

// A file opened for reading as a byte source. Opening and reading failures throw IoError with the
// system's error number; a folder gives the error of reading a folder.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    size_t Read(char* buffer, size_t capacity) override;
    void Close();

    // The file's size when it was opened; -1 when not known.
    int64_t Size() const { return m_size; }
    // The file as it was when it was opened.
    const FileIdentity& Identity() const { return m_identity; }

private:
    int m_fd = -1;
    int64_t m_size = -1;
    FileIdentity m_identity;
};

} // namespace oribel
