// Embedded data: the held block, its stored property "EmbeddedData" and the order of events.

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "labels/embedded_data.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the held block's bytes into a vector so tests can compare contents by value.
Bytes Held(TDataEmbedded& d) {
    auto span = d.Data().Bytes();
    return Bytes(span.begin(), span.end());
}

// Returns the component's stored form, meaning whatever SaveToStream writes into a fresh memory
// stream. It is empty when nothing is stored.
Bytes Saved(TComponentEmbedded& c) {
    TMemoryStream stream;
    c.SaveToStream(stream);
    auto span = stream.Bytes();
    return Bytes(span.begin(), span.end());
}

// Reads a stored form back into the component. Exceptions from LoadFromStream reach the caller,
// which the count rows rely on.
void Load(TComponentEmbedded& c, const Bytes& bytes) {
    TBytesStream stream(bytes);
    c.LoadFromStream(stream);
}

/// The stored form of one "EmbeddedData" property whose block holds `count` and then `data`.
Bytes EmbeddedProperty(std::int32_t count, const Bytes& data) {
    const std::string name = "EmbeddedData";
    Bytes out;
    // The name is written as a length byte followed by its characters, so "EmbeddedData" is
    // preceded by 12.
    out.push_back(std::uint8_t(name.size()));
    for (char ch : name)
        out.push_back(std::uint8_t(ch));
    // The block size counts the 4-byte count field plus the data, so data {7, 8} gives a block
    // size of 6.
    const auto blockSize = std::uint32_t(4 + data.size());
    out.push_back(vaBinary);
    // Block size and count are both written low byte first: a count of 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(blockSize >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(std::uint32_t(count) >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct TRoundTripCase {
    const char* Name;
    Bytes Data;
};

class DataEmbeddedStoredForm : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(DataEmbeddedStoredForm, RoundTrips) {
    const Bytes& data = GetParam().Data;
    TDataEmbedded source(nullptr);
    TBytesStream input(data);
    // SetData copies the source from its current position, which is 0 here, so the component holds
    // exactly `data`.
    source.SetData(input);
    const Bytes saved = Saved(source);
    // Written only when not empty: an empty component stores no property at all.
    EXPECT_EQ(saved.empty(), data.empty());
    if (!data.empty()) {
        // The stored form must match byte for byte, with the count equal to the data size: {0x2A}
        // gives block size 5 and count 1.
        EXPECT_EQ(saved, EmbeddedProperty(std::int32_t(data.size()), data));
    }
    TDataEmbedded loaded(nullptr);
    Load(loaded, saved);
    EXPECT_EQ(Held(loaded), data);
    EXPECT_EQ(loaded.Size(), std::int64_t(data.size()));
}

const TRoundTripCase kRoundTrips[] = {{"Empty", {}}, {"OneByte", {0x2A}}, {"Bytes", {1, 2, 3, 0, 255}}};
INSTANTIATE_TEST_SUITE_P(Rows, DataEmbeddedStoredForm, ::testing::ValuesIn(kRoundTrips), test::RowName());

struct TCountCase {
    const char* Name;
    Bytes Stored;
    bool Raises;
    bool Kept; ///< the held data stays as it was; otherwise it becomes `Expected`
    Bytes Expected;
};

class DataEmbeddedStoredCount : public ::testing::TestWithParam<TCountCase> {};

TEST_P(DataEmbeddedStoredCount, ReadsTheCountOrRaisesKeepingTheData) {
    const TCountCase& c = GetParam();
    // Non-empty starting data tells a failed load that keeps the old block apart from one that
    // clears it.
    const Bytes old{9, 9, 9};
    TDataEmbedded d(nullptr);
    TBytesStream input(old);
    d.SetData(input);
    if (c.Raises)
        EXPECT_THROW(Load(d, c.Stored), EReadError);
    else
        EXPECT_NO_THROW(Load(d, c.Stored));
    // Kept rows expect the three 9s untouched after the raise; the other rows expect the newly
    // read contents.
    EXPECT_EQ(Held(d), c.Kept ? old : c.Expected);
}

// A count below the data length reads only that many bytes. A count past the block, a negative
// count, or a block too short to hold the 4-byte count raises EReadError.
const TCountCase kCounts[] = {
    {"CountZero", EmbeddedProperty(0, {}), false, false, {}},
    {"CountEqualToTheBlock", EmbeddedProperty(2, {7, 8}), false, false, {7, 8}},
    {"CountBelowTheBlockReadsTheCount", EmbeddedProperty(1, {7, 8}), false, false, {7}},
    {"CountBeyondTheBlock", EmbeddedProperty(3, {7, 8}), true, true, {}},
    {"HugeCount", EmbeddedProperty(0x7FFFFFFF, {7}), true, true, {}},
    {"NegativeCount", EmbeddedProperty(-1, {7}), true, true, {}},
    {"BlockShorterThanTheCountField",
     Bytes{12, 'E', 'm', 'b', 'e', 'd', 'd', 'e', 'd', 'D', 'a', 't', 'a', vaBinary, 2, 0, 0, 0, 1, 0},
     true,
     true,
     {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, DataEmbeddedStoredCount, ::testing::ValuesIn(kCounts), test::RowName());

// Each DataLoadFromStream appends after the held bytes instead of replacing them: {1, 2, 3} then
// {4, 5} gives five bytes.
TEST(DataEmbedded, LoadingTwiceAppendsInOrder) {
    TDataEmbedded d(nullptr);
    TBytesStream first(Bytes{1, 2, 3});
    TBytesStream second(Bytes{4, 5});
    second.SetPosition(1); // the whole source is taken, from its start
    d.DataLoadFromStream(first);
    d.DataLoadFromStream(second);
    EXPECT_EQ(Held(d), (Bytes{1, 2, 3, 4, 5}));
}

TEST(DataEmbedded, DataReadsFromZeroAndWritesFromTheSourcePosition) {
    TDataEmbedded d(nullptr);
    TBytesStream source(Bytes{1, 2, 3, 4});
    source.SetPosition(1);
    d.SetData(source);
    // Source position 1 on four bytes leaves three bytes held.
    EXPECT_EQ(d.Size(), 3);
    TMemoryStream& data = d.Data();
    EXPECT_EQ(data.GetPosition(), 0);
    EXPECT_EQ(Held(d), (Bytes{2, 3, 4}));

    TMemoryStream out;
    out.WriteBuffer(Bytes{0xEE});
    d.DataSaveToStream(out); // at the target's position
    EXPECT_EQ(Bytes(out.Bytes().begin(), out.Bytes().end()), (Bytes{0xEE, 2, 3, 4}));

    // Growing the size pads with zero bytes, and a negative size raises EStreamError.
    d.SetSize(5);
    EXPECT_EQ(Held(d), (Bytes{2, 3, 4, 0, 0}));
    EXPECT_THROW(d.SetSize(-1), EStreamError);
}

TEST(DataEmbedded, EventsInTheirOrder) {
    TDataEmbedded d(nullptr);
    std::string log;
    // The sender must be the component itself; any other sender logs "?".
    d.OnLoading = [&](TObject* s) { log += s == &d ? "loading " : "? "; };
    d.OnLoaded = [&](TObject*) { log += "loaded "; };
    d.OnSaving = [&](TObject*) { log += "saving "; };
    d.OnSaved = [&](TObject*) { log += "saved "; };
    d.OnChange = [&](TObject*) { log += "change "; };
    TBytesStream source(Bytes{1});
    d.DataLoadFromStream(source);
    // A load fires loading, loaded, then change. The save that follows fires saving and saved but
    // no change.
    EXPECT_EQ(log, "loading loaded change ");
    log.clear();
    TMemoryStream out;
    d.DataSaveToStream(out);
    EXPECT_EQ(log, "saving saved ");
    log.clear();
    source.SetPosition(0);
    d.SetData(source);
    // SetData and SetSize each fire a single change, with no loading or loaded events.
    d.SetSize(4);
    EXPECT_EQ(log, "change change ");

    // A per-process file name in the temp directory keeps concurrent runs from sharing one file.
    const std::string path = std::filesystem::temp_directory_path() / ("embedded_" + std::to_string(getpid()));
    log.clear();
    d.DataSaveToFile(Utf8ToString(path));
    d.DataLoadFromFile(Utf8ToString(path));
    // The file calls fire the same events as the stream calls. Loading from the file replaces the
    // held bytes rather than appending, since four bytes remain, not eight.
    EXPECT_EQ(log, "saving saved loading loaded change ");
    EXPECT_EQ(Held(d), (Bytes{1, 0, 0, 0}));
    std::filesystem::remove(path);
    // A file that cannot be opened raises and keeps the data.
    EXPECT_THROW(d.DataLoadFromFile(Utf8ToString(path)), EFOpenError);
    EXPECT_EQ(Held(d), (Bytes{1, 0, 0, 0}));
}

TEST(DataEmbedded, PublishedEventsAreNotStoredAndUnknownPropertiesRaise) {
    TDataEmbedded d(nullptr);
    d.OnChange = [](TObject*) {};
    EXPECT_TRUE(Saved(d).empty());
    // A stored property named Abc with a one-byte integer value, which the component does not
    // know.
    Bytes unknown{3, 'A', 'b', 'c', vaInt8, 1};
    EXPECT_THROW(Load(d, unknown), EReadError);
}

} // namespace
} // namespace vgl
