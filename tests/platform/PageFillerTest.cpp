#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/PageFiller.h"

namespace oribel {
namespace {

const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));

// Memory of its own, mapped and not yet touched, so that which pages are made can be told.
class Mapping {
public:
    explicit Mapping(size_t pages) : m_size(pages * kPage)
    {
        void* p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0);
        m_data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
    ~Mapping() { Unmap(); }
    void Unmap()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_size);
        m_data = nullptr;
    }
    char* Data() const { return m_data; }
    char* Page(size_t i) const { return m_data + i * kPage; }
    // Per page, whether it is made.
    std::vector<bool> Made() const
    {
        std::vector<unsigned char> v(m_size / kPage);
        EXPECT_EQ(::mincore(m_data, m_size, v.data()), 0);
        return {v.begin(), v.end()};
    }

private:
    size_t m_size;
    char* m_data = nullptr;
};

std::vector<bool> Pattern(size_t pages, size_t from, size_t to)
{
    std::vector<bool> v(pages, false);
    for (size_t i = from; i < to; ++i)
        v[i] = true;
    return v;
}

TEST(PageFiller, MakesWholePagesInsideAndKeepsWhatIsWritten)
{
    if (!PageFiller::Supported())
        GTEST_SKIP() << "the system makes no pages ahead";
    constexpr size_t kPages = 600; // more than one stretch
    Mapping m(kPages);
    ASSERT_NE(m.Data(), nullptr);
    ASSERT_EQ(m.Made(), Pattern(kPages, 0, 0));
    // Written before, inside the stretch asked for: stays as written.
    std::memcpy(m.Page(300) + 100, "kept", 5);

    PageFiller filler;
    // Begins and ends inside pages: only the pages wholly inside are made.
    filler.Fill(m.Page(2) + 1, m.Page(kPages - 1) + kPage - 1);
    filler.WaitUntilDone();
    std::vector<bool> expected = Pattern(kPages, 3, kPages - 1);
    expected[300] = true;
    EXPECT_EQ(m.Made(), expected);
    EXPECT_STREQ(m.Page(300) + 100, "kept");
    // Made pages read as untouched memory does.
    EXPECT_EQ(m.Page(3)[0], 0);
    EXPECT_EQ(m.Page(kPages - 2)[kPage - 1], 0);
}

TEST(PageFiller, ALaterAskReplacesAnEarlierOne)
{
    if (!PageFiller::Supported())
        GTEST_SKIP() << "the system makes no pages ahead";
    constexpr size_t kPages = 64;
    Mapping m(kPages);
    ASSERT_NE(m.Data(), nullptr);
    PageFiller filler;
    filler.Fill(m.Page(0), m.Page(8));
    filler.WaitUntilDone();
    filler.Fill(m.Page(40), m.Page(48));
    filler.WaitUntilDone();
    std::vector<bool> expected = Pattern(kPages, 0, 8);
    for (size_t i = 40; i < 48; ++i)
        expected[i] = true;
    EXPECT_EQ(m.Made(), expected);
    // Nothing asked: nothing made.
    filler.Fill(m.Page(20) + 1, m.Page(21));
    filler.WaitUntilDone();
    EXPECT_EQ(m.Made(), expected);
}

TEST(PageFiller, MemoryGoneMeanwhileIsLeftAlone)
{
    if (!PageFiller::Supported())
        GTEST_SKIP() << "the system makes no pages ahead";
    PageFiller filler;
    for (int round = 0; round < 20; ++round) {
        Mapping m(2048);
        ASSERT_NE(m.Data(), nullptr);
        filler.Fill(m.Page(0), m.Page(2048));
        m.Unmap(); // as a list's room is given back while its pages are being made
    }
    filler.WaitUntilDone();
    // The filler still works after giving up on memory that went.
    Mapping m(16);
    ASSERT_NE(m.Data(), nullptr);
    filler.Fill(m.Page(0), m.Page(16));
    filler.WaitUntilDone();
    EXPECT_EQ(m.Made(), Pattern(16, 0, 16));
}

} // namespace
} // namespace oribel
