#include "core/Errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace oribel {
namespace {

using namespace std::string_literals;

struct ErrnoCase {
    int errorNumber;
    const char* name;
    std::string text;
};

// errno values with a text of their own.
const ErrnoCase kNamedErrors[] = {
    {ENOENT, "ENOENT", "File not found"},
    {ENOTDIR, "ENOTDIR", "Invalid filename"},
    {ENAMETOOLONG, "ENAMETOOLONG", "Invalid filename"},
    {EMFILE, "EMFILE", "Too many open files"},
    {ENFILE, "ENFILE", "Too many open files"},
    {EACCES, "EACCES", "File access denied"},
    {EPERM, "EPERM", "File access denied"},
    {EISDIR, "EISDIR", "File access denied"},
};

// Everything else is reported by number. Several of these share their numbers with the
// Windows codes for "path not found", "too many open files" and "access denied" (3, 4, 5) on
// Linux; the number must never be read as such a code.
const ErrnoCase kOtherErrors[] = {
    {EIO, "EIO", "I/O error "s + std::to_string(EIO)},
    {EBUSY, "EBUSY", "I/O error "s + std::to_string(EBUSY)},
    {EINTR, "EINTR", "I/O error "s + std::to_string(EINTR)},
    {ESRCH, "ESRCH", "I/O error "s + std::to_string(ESRCH)},
    {ENOSPC, "ENOSPC", "I/O error "s + std::to_string(ENOSPC)},
    {EEXIST, "EEXIST", "I/O error "s + std::to_string(EEXIST)},
    {EINVAL, "EINVAL", "I/O error "s + std::to_string(EINVAL)},
    {ELOOP, "ELOOP", "I/O error "s + std::to_string(ELOOP)},
    {EROFS, "EROFS", "I/O error "s + std::to_string(EROFS)},
    {ENOMEM, "ENOMEM", "I/O error "s + std::to_string(ENOMEM)},
    {0, "0", "I/O error 0"},
    {-1, "-1", "I/O error -1"},
    {100000, "100000", "I/O error 100000"},
};

TEST(IoErrorTextTest, NamedErrors)
{
    for (const auto& c : kNamedErrors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IoErrorText(c.errorNumber), c.text);
    }
}

TEST(IoErrorTextTest, OtherErrorsByNumber)
{
    for (const auto& c : kOtherErrors) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IoErrorText(c.errorNumber), c.text);
    }
}

#ifdef __linux__
// The numbers as a Linux user sees them, independent of the constants above.
TEST(IoErrorTextTest, LinuxNumbersInText)
{
    EXPECT_EQ(IoErrorText(5), "I/O error 5");   // EIO, not "File access denied"
    EXPECT_EQ(IoErrorText(16), "I/O error 16"); // EBUSY
    EXPECT_EQ(IoErrorText(2), "File not found");
}
#endif

TEST(IoErrorTest, CarriesTextAndNumber)
{
    auto check = [](const ErrnoCase& c) {
        SCOPED_TRACE(c.name);
        const IoError error(c.errorNumber);
        EXPECT_EQ(std::string(error.what()), c.text);
        EXPECT_EQ(std::string(error.what()), IoErrorText(c.errorNumber));
        EXPECT_EQ(error.ErrorNumber(), c.errorNumber);
    };
    for (const auto& c : kNamedErrors)
        check(c);
    for (const auto& c : kOtherErrors)
        check(c);
}

TEST(IoErrorTest, CaughtAsOribelError)
{
    // Reading failures end the command through the common error handler.
    try {
        throw IoError(ENOENT);
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "File not found");
        const auto* io = dynamic_cast<const IoError*>(&e);
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->ErrorNumber(), ENOENT);
    }
}

TEST(WithFullStopTest, AppendsUnlessLastByteSortsAtOrBelowFullStop)
{
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"abc", "abc."},
        {"File not found", "File not found."},
        {"I/O error 5", "I/O error 5."},
        {"a.b", "a.b."},
        {"a/", "a/."}, // '/' sorts just above '.'
        {"a0", "a0."},
        {"a~", "a~."},
        {"a\x7F", "a\x7F."},
        {"abc!", "abc!"},
        {"x)", "x)"},
        {"a.", "a."},
        {"a,", "a,"},
        {"a-", "a-"}, // '-' sorts just below '.'
        {"a ", "a "},
        {"a\n", "a\n"},
        {"a\t", "a\t"},
        {"'", "'"},
        {"."s, "."s},
        {"a\0"s, "a\0"s},
        {"файл", "файл."},                         // last byte of a UTF-8 letter is above '.'
        {"\xF4\xE0\xE9\xEB", "\xF4\xE0\xE9\xEB."}, // the same word in Windows-1251
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.message << '"');
        EXPECT_EQ(WithFullStop(c.message), c.expected);
    }
}

} // namespace
} // namespace oribel
