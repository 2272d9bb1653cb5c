/*
 * Tests for `IntToTime`, `ParseSeconds` and `StrToInt`, driven by tables of cases. Each
 * parameterised suite feeds one table row to a one-line check. For integer parsing, every accepted
 * text is run through both functions, so `ParseSeconds` and `StrToInt` must accept exactly the
 * same inputs with the same values. A shared rejection list is checked twice: `ParseSeconds` must
 * give an empty optional, and `StrToInt` must throw a `ConvertError` that quotes the text.
 */
#include "core/Duration.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"

namespace oribel {
namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------------------------
// IntToTime

struct TimeCase {
    int64_t seconds;
    std::string_view text;
};

// Lets gtest print a failing parameter as `seconds -> "text"` instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const TimeCase& c)
{
    return os << c.seconds << " -> \"" << c.text << '"';
}

class IntToTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(IntToTimeTest, FormatsDuration)
{
    // Below an hour the result is MM:SS with zero padding. From an hour it is H:MM:SS, and from a
    // day D.H:MM:SS, with the leading part unpadded. For example, 3661 is 1 h and 61 s left over,
    // which is 1 min 1 s, giving "1:01:01".
    EXPECT_EQ(IntToTime(GetParam().seconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(MinutesAndSeconds, IntToTimeTest,
                         testing::Values(TimeCase{0, "00:00"}, TimeCase{5, "00:05"},
                                         TimeCase{59, "00:59"}, TimeCase{60, "01:00"},
                                         TimeCase{125, "02:05"}, TimeCase{599, "09:59"},
                                         TimeCase{600, "10:00"}, TimeCase{3599, "59:59"}));

INSTANTIATE_TEST_SUITE_P(Hours, IntToTimeTest,
                         testing::Values(TimeCase{3600, "1:00:00"}, TimeCase{3601, "1:00:01"},
                                         TimeCase{3661, "1:01:01"}, TimeCase{36000, "10:00:00"},
                                         TimeCase{86399, "23:59:59"}));

// 2147483647 is 24855 days (2147472000 s) plus 11647 s, which is 3 h, 14 min and 7 s, giving
// "24855.3:14:07".
INSTANTIATE_TEST_SUITE_P(Days, IntToTimeTest,
                         testing::Values(TimeCase{86400, "1.0:00:00"}, TimeCase{86460, "1.0:01:00"},
                                         TimeCase{90000, "1.1:00:00"}, TimeCase{90061, "1.1:01:01"},
                                         TimeCase{266399, "3.1:59:59"},
                                         TimeCase{864000 + 36000 + 600 + 10, "10.10:10:10"},
                                         TimeCase{2147483647, "24855.3:14:07"}));

// Totals of long playlists exceed 32 bits; none of these may wrap.
// 2^32 = 49710 * 86400 + 23296 = 49710 d 6 h 28 min 16 s.
// 2^33 = 99420 * 86400 + 46560 = 99420 d 12 h 56 min 32 s.
INSTANTIATE_TEST_SUITE_P(Beyond32Bits, IntToTimeTest,
                         testing::Values(TimeCase{int64_t{1} << 32, "49710.6:28:16"},
                                         TimeCase{int64_t{1} << 33, "99420.12:56:32"},
                                         TimeCase{int64_t{100000} * 86400, "100000.0:00:00"},
                                         TimeCase{-(int64_t{1} << 33), "-99420.-12:-56:-32"}));

// Division truncates toward zero, so every non-zero part of a negative value carries its own sign
// and the blank padding turns into zeros.
INSTANTIATE_TEST_SUITE_P(Negative, IntToTimeTest,
                         testing::Values(TimeCase{-1, "00:-1"}, TimeCase{-5, "00:-5"},
                                         TimeCase{-59, "00:-59"}, TimeCase{-60, "-1:00"},
                                         TimeCase{-61, "-1:-1"}, TimeCase{-125, "-2:-5"},
                                         TimeCase{-3600, "-1:00:00"},
                                         TimeCase{-90061, "-1.-1:-1:-1"},
                                         TimeCase{-2147483648LL, "-24855.-3:-14:-8"}));

// ---------------------------------------------------------------------------------------------
// ParseSeconds and StrToInt

struct ParseCase {
    std::string_view text;
    int32_t value;
};

// Lets gtest print a failing parameter as `"text" -> value`.
std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << '"' << c.text << "\" -> " << c.value;
}

// Bounds of the 32-bit result. kMin has no positive counterpart, so "-2147483648" is accepted
// while "2147483648" is rejected.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class SecondsAcceptedTest : public testing::TestWithParam<ParseCase> {};

TEST_P(SecondsAcceptedTest, ParseSecondsGivesValue)
{
    const auto value = ParseSeconds(GetParam().text);
    // ASSERT stops the test before an empty optional would be dereferenced.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, GetParam().value);
}

TEST_P(SecondsAcceptedTest, StrToIntGivesSameValue)
{
    // StrToInt returns the plain value, so the same table checks that it agrees with ParseSeconds
    // on every accepted text.
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Leading zeros are allowed in any number. The limit is checked on the value, not on the digit
// count, so 21 digits that still equal kMax are accepted.
INSTANTIATE_TEST_SUITE_P(
    Decimal, SecondsAcceptedTest,
    testing::Values(ParseCase{"0", 0}, ParseCase{"7", 7}, ParseCase{"42", 42},
                    ParseCase{"0123", 123}, ParseCase{"-1", -1}, ParseCase{"+7", 7},
                    ParseCase{"-7", -7}, ParseCase{"-0", 0}, ParseCase{"+0", 0},
                    ParseCase{"2147483647", kMax}, ParseCase{"+2147483647", kMax},
                    ParseCase{"-2147483647", -kMax}, ParseCase{"-2147483648", kMin},
                    ParseCase{"000000000002147483647", kMax},
                    ParseCase{"-000000000002147483648", kMin}));

// Only spaces count as blanks, and they may come before a sign or a hexadecimal prefix. Tabs and
// newlines are rejected, as the rejection list shows.
INSTANTIATE_TEST_SUITE_P(LeadingBlanks, SecondsAcceptedTest,
                         testing::Values(ParseCase{" 42", 42}, ParseCase{"    42", 42},
                                         ParseCase{" -7", -7}, ParseCase{"  +7", 7},
                                         ParseCase{" $10", 16}, ParseCase{" 0x10", 16}));

// The prefixes "$", "x"/"X" and "0x"/"0X" all select base 16, and hex digits may be upper or lower
// case. Up to 32 bits are read as two's complement, so "$FFFFFFFF" is -1 and "$80000000" is kMin.
// Leading zero digits do not count towards the limit.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, SecondsAcceptedTest,
    testing::Values(ParseCase{"$10", 16}, ParseCase{"x1F", 31}, ParseCase{"X1f", 31},
                    ParseCase{"0x1F", 31}, ParseCase{"0X1f", 31}, ParseCase{"$0", 0},
                    ParseCase{"0x0", 0}, ParseCase{"$ff", 255}, ParseCase{"$abcdef", 0xABCDEF},
                    ParseCase{"$ABCDEF", 0xABCDEF}, ParseCase{"$7FFFFFFF", kMax},
                    ParseCase{"$80000000", kMin}, ParseCase{"$FFFFFFFF", -1},
                    ParseCase{"$DeadBeef", -559038737}, ParseCase{"$000000000001", 1},
                    ParseCase{"0x00000000FFFFFFFF", -1}));

// A sign in front of a hexadecimal number negates the 32-bit value it stands for.
INSTANTIATE_TEST_SUITE_P(SignedHexadecimal, SecondsAcceptedTest,
                         testing::Values(ParseCase{"-$10", -16}, ParseCase{"+$10", 16},
                                         ParseCase{"-0x10", -16}, ParseCase{"-X10", -16},
                                         ParseCase{"-$1", -1}, ParseCase{"-$FFFFFFFF", 1},
                                         ParseCase{"-$80000000", kMin},
                                         ParseCase{"-$7FFFFFFF", -kMax}));

// Texts that are not integers; `text` is also what the error message must quote.
const std::string_view kRejected[] = {
    ""sv,
    " "sv,
    "   "sv,
    "42 "sv,
    "4.5"sv,
    "\t42"sv,
    "42\t"sv,
    "\n42"sv,
    "42\n"sv,
    "4 2"sv,
    "+"sv,
    "-"sv,
    " -"sv,
    "$"sv,
    "x"sv,
    "X"sv,
    "0x"sv,
    "0X"sv,
    "-$"sv,
    "1e3"sv,
    "12a"sv,
    "a12"sv,
    "+ 5"sv,
    "- 5"sv,
    "+-5"sv,
    "--5"sv,
    "++5"sv,
    "$-10"sv,
    "$ 10"sv,
    "$$10"sv,
    "0x$10"sv,
    "00x10"sv,
    "0b101"sv,
    "$G"sv,
    "$1G"sv,
    "0x1g"sv,
    "2147483648"sv,
    "+2147483648"sv,
    "-2147483649"sv,
    "4294967295"sv,
    "99999999999999999999999"sv,
    "$100000000"sv,
    "0x100000000"sv,
    "-$100000000"sv,
    "$FFFFFFFFFFFFFFFFF"sv,
    "12\0"sv,
    "\0"sv
    "12"sv,
};

TEST(ParseSecondsTest, RejectsNonIntegers)
{
    for (const std::string_view text : kRejected) {
        // Adds the current text to any failure reported inside this loop iteration.
        SCOPED_TRACE(testing::Message() << "text \"" << text << '"');
        EXPECT_FALSE(ParseSeconds(text).has_value());
    }
}

// Each text gets its own try block, so one text that fails to throw does not hide the rest.
TEST(StrToIntTest, ThrowsConvertErrorQuotingTheText)
{
    for (const std::string_view text : kRejected) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << '"');
        // The expected message is the text in single quotes, followed by a fixed phrase.
        const std::string expected = "'" + std::string(text) + "' is not a valid integer value";
        try {
            StrToInt(text);
            // This is a non-fatal failure, so the loop goes on to the next text.
            ADD_FAILURE() << "no exception";
        } catch (const ConvertError& e) {
            // what() is a C string: a NUL in the text ends the message there.
            EXPECT_STREQ(e.what(), expected.c_str());
        }
    }
}

// These messages are written out in full, so the expected wording is pinned by the table rather
// than built by the test's own concatenation.
TEST(StrToIntTest, MessagesOfTypicalFields)
{
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"42 ", "'42 ' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"abc", "'abc' is not a valid integer value"},
        {" 4.5", "' 4.5' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const ConvertError& e) {
            // None of these texts holds a NUL, so the whole message can be compared as a
            // std::string.
            EXPECT_EQ(e.what(), std::string(c.message));
        }
    }
}

TEST(StrToIntTest, ConvertErrorIsAnOribelError)
{
    // The error box catches oribel::Error; a conversion failure must reach it.
    EXPECT_THROW(StrToInt("x"), Error);
    // The exception is also a std::runtime_error, so handlers that catch only the standard type
    // still see it.
    EXPECT_THROW(StrToInt("x"), std::runtime_error);
}

} // namespace
} // namespace oribel
