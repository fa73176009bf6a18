// Tests of the memory stream: writing at the position, growth, emptying.
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

using ruvo::MemoryStream;

namespace {

// Passes the size explicitly, so zero bytes inside the stream are compared too instead of ending
// the string.
std::string contents(const MemoryStream &stream)
{
    return std::string(reinterpret_cast<const char *>(stream.data()), stream.size());
}

void writeText(MemoryStream &stream, const std::string &text)
{
    stream.write(text.data(), text.size());
}

// One write into a stream that already holds "ABCDE": where to seek first, what to write, and the
// content and position expected afterwards.
struct WriteCase {
    const char *name;
    std::size_t seekTo;
    std::string text;
    std::string expected;
    std::size_t expectedPosition;
};

class MemoryStreamWrite : public testing::TestWithParam<WriteCase> {};

} // namespace

// The first write leaves the position at 5, so the seek decides whether the second one overwrites,
// appends or does both. With AcrossEnd, seeking to 3 and writing "xyz" replaces D and E and grows
// the stream by one byte, to size and position 6.
TEST_P(MemoryStreamWrite, CopiesAtPositionAndGrowsPastEnd)
{
    const WriteCase &c = GetParam();
    MemoryStream stream;
    writeText(stream, "ABCDE");
    stream.seek(c.seekTo);
    writeText(stream, c.text);
    EXPECT_EQ(contents(stream), c.expected);
    EXPECT_EQ(stream.size(), c.expected.size());
    EXPECT_EQ(stream.position(), c.expectedPosition);
}

// The case with a gap seeks two bytes past the end, and those bytes must read as zero. Its
// expected string needs the explicit length 8, or it would end at the first zero. Writing nothing
// leaves both size and position alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamWrite,
    testing::Values(WriteCase{"AtEnd", 5, "xy", "ABCDExy", 7},
                    WriteCase{"Inside", 1, "xy", "AxyDE", 3},
                    WriteCase{"AtStart", 0, "x", "xBCDE", 1},
                    WriteCase{"AcrossEnd", 3, "xyz", "ABCxyz", 6},
                    WriteCase{"LongerThanAll", 0, "uvwxyz", "uvwxyz", 6},
                    WriteCase{"PastEndLeavesZeros", 7, "x", std::string("ABCDE\0\0x", 8), 8},
                    WriteCase{"Nothing", 2, "", "ABCDE", 2}),
    [](const testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

TEST(MemoryStream, SuccessiveWritesAppend)
{
    MemoryStream stream;
    writeText(stream, "RIFF");
    writeText(stream, "WAVE");
    EXPECT_EQ(contents(stream), "RIFFWAVE");
    EXPECT_EQ(stream.position(), 8u);
}

TEST(MemoryStream, ClearEmptiesButKeepsMemory)
{
    MemoryStream stream;
    stream.reserve(4096);
    writeText(stream, std::string(3000, 'a'));
    // Taken before the clear, to show afterwards that the same block is reused.
    const std::uint8_t *memory = stream.data();
    const std::size_t capacity = stream.capacity();

    stream.clear();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.capacity(), capacity);

    writeText(stream, "new");
    // Had the position stayed at 3000, the new text would not start at the front.
    EXPECT_EQ(contents(stream), "new");
    EXPECT_EQ(stream.data(), memory);
}

TEST(MemoryStream, WritingWithinReserveNeverMovesTheBytes)
{
    MemoryStream stream;
    stream.reserve(10000);
    writeText(stream, "x");
    // The total is 1 + 99 * 100 = 9901 bytes, within the 10000 reserved, so a pointer taken now
    // must remain valid throughout.
    const std::uint8_t *memory = stream.data();
    for (int i = 0; i < 99; ++i)
        writeText(stream, std::string(100, static_cast<char>('a' + i % 26)));
    EXPECT_EQ(stream.size(), 9901u);
    EXPECT_EQ(stream.data(), memory);
}

TEST(MemoryStream, GrowsBeyondReserveKeepingContent)
{
    MemoryStream stream;
    stream.reserve(8);
    std::string expected;
    // Fifty pieces of 37 bytes make 1850, far beyond the 8 reserved. The changing letter exposes
    // bytes lost or misplaced when the stream grows.
    for (int i = 0; i < 50; ++i) {
        const std::string piece(37, static_cast<char>('A' + i % 26));
        writeText(stream, piece);
        expected += piece;
    }
    EXPECT_EQ(contents(stream), expected);
    EXPECT_GE(stream.capacity(), expected.size());
}
