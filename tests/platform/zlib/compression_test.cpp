#include "platform/zlib/compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "tests/platform/zlib/compression_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

namespace fs = std::filesystem;

using namespace test::compression;

// CRC-32 bit by bit, apart from the one under test: the check sum of the gzip members below.
std::uint32_t PlainCrc32(const std::vector<std::uint8_t>& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
    }
    return ~crc;
}

// The deflate data of a stream of `format` as a gzip member: a minimal header, the deflate data,
// the CRC-32 and length of `data`.
std::vector<std::uint8_t> AsGzipMember(const std::vector<std::uint8_t>& packed, TZFormat format,
                                       const std::vector<std::uint8_t>& data) {
    if (format == zfGZip)
        return packed;
    std::vector<std::uint8_t> member{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    const std::size_t skip = format == zfZLib ? 2 : 0, trailer = format == zfZLib ? 4 : 0;
    member.insert(member.end(), packed.begin() + std::ptrdiff_t(skip), packed.end() - std::ptrdiff_t(trailer));
    for (std::uint32_t v : {PlainCrc32(data), std::uint32_t(data.size())})
        for (int i = 0; i < 4; ++i)
            member.push_back(std::uint8_t(v >> (8 * i)));
    return member;
}

// The deflate data is read back by GNU gzip, whose inflate shares no code with zlib; all cases
// in one run of the shell.
TEST(Compression, OutputInflatesWithAnIndependentDecoder) {
    Scratch dir;
    struct Case {
        size_t size;
        TZCompressionLevel level;
        TZFormat format;
    };
    const Case cases[] = {{0, zcNone, zfZLib},        {0, zcFastest, zfZLib},       {0, zcDefault, zfZLib},
                          {0, zcMax, zfZLib},         {3 << 20, zcDefault, zfZLib}, {3 << 20, zcNone, zfZLib},
                          {100000, zcDefault, zfRaw}, {100000, zcMax, zfGZip},      {0, zcDefault, zfGZip}};
    std::string command = "cd '" + dir.Path.string() + "' && for f in";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto data = SampleData(c.size);
        TBytesStream source(data);
        TBytesStream packed;
        ZCompressStream(source, packed, c.level, c.format);
        const std::vector<std::uint8_t> bytes(packed.Bytes().begin(), packed.Bytes().end());
        const std::vector<std::uint8_t> member = AsGzipMember(bytes, c.format, data);
        std::ofstream(dir.Path / (std::to_string(i) + ".gz"), std::ios::binary)
            .write(reinterpret_cast<const char*>(member.data()), std::streamsize(member.size()));
        command += " " + std::to_string(i);
        EXPECT_EQ(ZInflate(packed.Bytes(), c.format).Data, data) << "case " << i;
        if (c.format == zfZLib) {
            EXPECT_EQ(ZDecompressBuffer(packed.Bytes()), data) << "case " << i;
        }
    }
    ASSERT_EQ(Shell(command + "; do gzip -dc $f.gz > $f.out || exit 1; done"), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FileBytes(dir.Path / (std::to_string(i) + ".out")), SampleData(cases[i].size))
            << "case " << i << ": " << cases[i].size << " bytes, level " << cases[i].level << ", format "
            << cases[i].format;
}

TEST(Compression, StreamContinuesWhereItsTargetWasMoved) {
    TBytesStream dest;
    const auto data = SampleData(200000);
    float rate;
    {
        TZCompressionStream z(dest, zcMax);
        EXPECT_EQ(z.CompressionRate(), 0);
        z.WriteBuffer(data.data(), 100000);
        dest.SetPosition(0); // someone else moves the target
        z.WriteBuffer(data.data() + 100000, 100000);
        EXPECT_EQ(z.Seek(0, soCurrent), 200000);
        EXPECT_THROW(z.Seek(1, soBeginning), EZCompressionError);
        std::uint8_t b;
        EXPECT_THROW(z.Read(&b, 1), EZCompressionError);
        z.Finish();
        rate = z.CompressionRate();
    }
    EXPECT_GT(rate, 50);
    EXPECT_EQ(ZDecompressBuffer(dest.Bytes()), data);
}

// One deflater over pieces of different sizes, levels and formats gives what a fresh compressor
// gives for each piece, byte for byte: the state left by one piece never reaches the next.
TEST(Compression, ADeflaterGivesEachPieceTheBytesOfAFreshCompressor) {
    for (TZCompressionLevel level : {zcFastest, zcDefault, zcMax})
        for (TZFormat format : {zfZLib, zfRaw, zfGZip}) {
            TZDeflater deflater(level, format);
            for (std::size_t size : {std::size_t(5000), std::size_t(0), std::size_t(3) << 20, std::size_t(17)}) {
                const auto data = SampleData(size);
                const std::span<const std::uint8_t> packed = deflater.Compress(data);
                EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.end()), ZCompressBuffer(data, level, format))
                    << size << " bytes, level " << level << ", format " << format;
                EXPECT_EQ(ZInflate(packed, format).Data, data);
            }
        }
}

// The sum that ends a zlib stream, at lengths around its blocks of 32 and 5,552 bytes, with
// bytes of 255 (the largest sums) and with mixed bytes.
TEST(Compression, ADeflaterEndsAZLibStreamWithItsSum) {
    TZDeflater deflater(zcFastest);
    for (std::size_t size : {1, 31, 32, 33, 63, 5535, 5552, 5553, 5567, 5600, 11104, 200003}) {
        const std::vector<std::uint8_t> full(size, 0xFF);
        const auto mixed = SampleData(size);
        for (const std::vector<std::uint8_t>* data : {&full, &mixed}) {
            const std::span<const std::uint8_t> packed = deflater.Compress(*data);
            EXPECT_EQ(std::vector<std::uint8_t>(packed.begin(), packed.end()), ZCompressBuffer(*data, zcFastest))
                << size << " bytes";
        }
    }
}

// Pieces handed to the compressor thread come back as the deflater gives them, whether the
// thread took each (the writer busy meanwhile) or Finish came first.
TEST(Compression, ACompressorThreadGivesTheDeflatersBytes) {
    TZDeflateThread thread(zcFastest);
    TZDeflater deflater(zcFastest);
    EXPECT_FALSE(thread.Busy());
    int round = 0;
    for (std::size_t size :
         {std::size_t(5000), std::size_t(0), std::size_t(1) << 20, std::size_t(17), std::size_t(70000)})
        for (const bool wait : {false, true}) {
            const auto data = SampleData(size + std::size_t(round++));
            thread.Start(data);
            EXPECT_TRUE(thread.Busy());
            if (wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::span<const std::uint8_t> packed = thread.Finish();
            const std::span<const std::uint8_t> expected = deflater.Compress(data);
            EXPECT_TRUE(std::equal(packed.begin(), packed.end(), expected.begin(), expected.end())) << data.size();
            EXPECT_FALSE(thread.Busy());
        }
}

// Between pieces the thread waits awake only for a moment: left without a piece it sleeps, and
// the process takes next to no processor time while the writer does other work for a while.
TEST(Compression, AnIdleCompressorThreadSleeps) {
    const auto processorMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    TZDeflateThread thread(zcFastest);
    const auto data = SampleData(5000);
    for (int round = 0; round < 2; ++round) {
        thread.Start(data);
        ASSERT_FALSE(thread.Finish().empty());
        const double before = processorMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LT(processorMs() - before, 40) << round;
    }
}

// What the thread's work raises comes out of Finish, and the next piece is compressed as usual;
// Finish without a piece and a second Start refuse; the thread is let go with a piece in hand
// only once that piece is done.
// A compressor thread found on its owner's processor when a piece is handed over is moved off
// it, to the owner's other processors: waiting there, it would never get to its pieces before
// the owner wants them back. The thread is made while the owner may run on one processor alone
// (so it starts there too), then the owner may run on two again.
TEST(Compression, ACompressorThreadIsMovedOffItsOwnersProcessor) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int here = sched_getcpu();
    int other = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && other < 0; ++cpu)
        if (cpu != here && CPU_ISSET(cpu, &allowed))
            other = cpu;
    if (here < 0 || !CPU_ISSET(here, &allowed) || other < 0)
        GTEST_SKIP() << "needs two processors";
    const auto pinTo = [](std::initializer_list<int> cpus) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : cpus)
            CPU_SET(cpu, &set);
        return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
    };
    struct TRestore {
        cpu_set_t Set;
        ~TRestore() { pthread_setaffinity_np(pthread_self(), sizeof Set, &Set); }
    } restore{allowed};
    ASSERT_TRUE(pinTo({here}));

    // What the thread may use, seen by the thread itself (the owner compresses a piece that the
    // thread has not taken by the time the owner wants it back). The thread may take a piece
    // before the owner has got back from handing it over, so it looks once the owner has.
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> onThread = 0, seenOthers = -1;
    std::atomic<bool> seenHere = true, lookAfterHandOver = false, handedOver = false;
    TZDeflater deflater(zcFastest);
    TZDeflateThread thread([&](std::span<const std::uint8_t> input) {
        if (std::this_thread::get_id() != owner) {
            for (int waited = 0; lookAfterHandOver && !handedOver && waited < 5000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cpu_set_t mine;
            CPU_ZERO(&mine);
            sched_getaffinity(0, sizeof mine, &mine);
            seenHere = CPU_ISSET(here, &mine);
            seenOthers = CPU_COUNT(&mine) - (CPU_ISSET(here, &mine) ? 1 : 0);
            ++onThread;
        }
        return deflater.Compress(input);
    });
    const auto data = SampleData(2000);
    thread.Start(data); // made here, where it may run alone
    ASSERT_FALSE(thread.Finish().empty());
    // Only what the thread sees of the next piece counts (it may have taken this one).
    onThread = 0;
    seenHere = true;
    seenOthers = -1;

    ASSERT_TRUE(pinTo({here, other}));
    if (sched_getcpu() != here)
        GTEST_SKIP() << "the test's thread moved";
    lookAfterHandOver = true;
    thread.Start(data);
    handedOver = true;
    const bool moved = sched_getcpu() != here;
    // The thread's turn (on a busy machine it may wait for a processor a while).
    for (int waited = 0; onThread == 0 && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(thread.Finish().empty());
    if (moved)
        GTEST_SKIP() << "the test's thread moved";
    ASSERT_GT(onThread, 0);
    EXPECT_FALSE(seenHere);
    EXPECT_EQ(seenOthers, 1);
}

TEST(Compression, ACompressorThreadCarriesItsErrorsBackAndEndsCleanly) {
    TZDeflater deflater(zcDefault);
    std::atomic<int> pieces = 0, done = 0;
    const auto data = SampleData(3000); // outlives the thread, which may still hold it
    {
        TZDeflateThread thread([&](std::span<const std::uint8_t> input) {
            if (pieces++ == 1)
                throw EZCompressionError(u"insufficient memory");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++done;
            return deflater.Compress(input);
        });
        EXPECT_THROW(thread.Finish(), EInvalidOperation);
        for (const bool fails : {false, true, false}) {
            thread.Start(data);
            EXPECT_THROW(thread.Start(data), EInvalidOperation);
            if (fails) {
                try {
                    thread.Finish();
                    ADD_FAILURE() << "no error";
                } catch (const EZCompressionError& e) {
                    EXPECT_EQ(e.Message(), u"insufficient memory");
                }
            } else {
                EXPECT_EQ(ZDecompressBuffer(thread.Finish()), data);
            }
        }
        thread.Start(data);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pieces, 4);
    EXPECT_EQ(done, 3);
}

// A retired thread still compresses the piece in hand (taken by it or by Finish) and then ends
// by itself, without the destructor; a later Start compresses on a new thread.
TEST(Compression, ARetiredCompressorThreadEndsByItself) {
    static std::atomic<int> ended = 0;      // threads that ran a piece and ended
    static std::atomic<bool> taken = false; // a thread took the piece handed over
    struct TEndMark {
        ~TEndMark() { ++ended; }
    };
    TZDeflater deflater(zcFastest);
    const auto data = SampleData(40000);
    const std::span<const std::uint8_t> expected = deflater.Compress(data);
    const std::vector<std::uint8_t> bytes(expected.begin(), expected.end());
    TZDeflater mine(zcFastest);
    TZDeflateThread thread([&](std::span<const std::uint8_t> input) {
        thread_local TEndMark mark;
        (void)&mark;
        taken = true;
        return mine.Compress(input);
    });
    thread.Retire(); // no thread yet: nothing to end
    const auto endedWithin = [](int count) {
        for (int i = 0; i < 2000 && ended < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ended == count;
    };
    for (const bool wait : {true, false}) {
        const int before = ended;
        taken = false;
        thread.Start(data);
        // Waited for until the thread has the piece (a loaded machine may keep it from running
        // for a while), or not at all.
        for (int i = 0; wait && i < 2000 && !taken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        thread.Retire();
        thread.Retire();
        const std::span<const std::uint8_t> packed = thread.Finish();
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), bytes.begin(), bytes.end())) << wait;
        EXPECT_FALSE(thread.Busy());
        // The thread that took the piece ends (one that Finish came before has no mark to count).
        if (wait) {
            EXPECT_TRUE(endedWithin(before + 1));
        }
    }
}

// A thread prepared ahead runs its preparation first, on itself; a piece handed over meanwhile
// waits for it and is compressed there, not by Finish in its place. A preparation that raises
// leaves the thread fit for its pieces.
TEST(Compression, APreparedCompressorThreadSetsUpBeforeItsFirstPiece) {
    const auto data = SampleData(20000);
    for (const bool raises : {false, true}) {
        std::atomic<bool> prepared = false, sawPrepared = false;
        std::thread::id preparedOn, compressedOn;
        TZDeflater deflater(zcFastest);
        TZDeflateThread thread([&](std::span<const std::uint8_t> input) {
            sawPrepared = prepared.load();
            compressedOn = std::this_thread::get_id();
            return deflater.Compress(input);
        });
        thread.Prepare([&] {
            preparedOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            prepared = true;
            if (raises)
                throw EZCompressionError(u"insufficient memory");
        });
        thread.Prepare([] { ADD_FAILURE() << "the thread is made already"; });
        thread.Start(data);
        EXPECT_EQ(ZDecompressBuffer(thread.Finish()), data) << raises;
        EXPECT_TRUE(sawPrepared) << raises;
        EXPECT_EQ(compressedOn, preparedOn) << raises;
        EXPECT_NE(compressedOn, std::this_thread::get_id()) << raises;
    }
}

struct TBadStreamCase {
    const char* Name;
    std::vector<std::uint8_t> (*Input)(const std::vector<std::uint8_t>& packed);
    const char16_t* Message;
};

class CompressionBadStream : public ::testing::TestWithParam<TBadStreamCase> {};

TEST_P(CompressionBadStream, ReportsTheZlibError) {
    const TBadStreamCase& c = GetParam();
    const std::vector<std::uint8_t> input = c.Input(ZCompressBuffer(SampleData(10000)));
    try {
        ZDecompressBuffer(input);
        ADD_FAILURE() << input.size();
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), c.Message);
    }
}

const TBadStreamCase kBadStreams[] = {
    {"FirstHalf",
     [](const std::vector<std::uint8_t>& packed) {
         return std::vector<std::uint8_t>(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
     },
     u"buffer error"},
    {"Empty", [](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{}; }, u"buffer error"},
    {"NoHeader",
     [](const std::vector<std::uint8_t>&) {
         return std::vector<std::uint8_t>{0x12, 0x34, 0x56};
     },
     u"data error"},
    {"Corrupt",
     [](const std::vector<std::uint8_t>& packed) {
         std::vector<std::uint8_t> corrupt = packed;
         corrupt[corrupt.size() / 2] ^= 0xFF;
         corrupt[corrupt.size() / 2 + 1] ^= 0x55;
         return corrupt;
     },
     u"data error"},
    {"PresetDictionary",
     [](const std::vector<std::uint8_t>&) {
         return std::vector<std::uint8_t>{0x78, 0x20, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
     },
     u"need dictionary"},
};
INSTANTIATE_TEST_SUITE_P(Streams, CompressionBadStream, ::testing::ValuesIn(kBadStreams), test::RowName());

TEST(Compression, DecompressionKeepsItsLimit) {
    const auto packed = ZCompressBuffer(SampleData(10000));
    EXPECT_EQ(ZDecompressBuffer(packed, 0, 10000).size(), 10000u); // exactly at the limit
    EXPECT_THROW(ZDecompressBuffer(packed, 0, 9999), EZDecompressionError);
    const auto bomb = ZCompressBuffer(std::vector<std::uint8_t>(50 << 20));
    EXPECT_THROW(ZDecompressBuffer(bomb, 0, 1 << 20), EZDecompressionError);
}

TEST(Compression, InflateCountsTheInputItTookAndChecksTheGzipTrailer) {
    const auto data = SampleData(5000);
    for (TZFormat format : {zfZLib, zfRaw, zfGZip}) {
        auto packed = ZCompressBuffer(data, zcDefault, format);
        const size_t length = packed.size();
        packed.insert(packed.end(), {'t', 'a', 'i', 'l'});
        const TZInflated inflated = ZInflate(packed, format);
        EXPECT_EQ(inflated.Data, data) << format;
        EXPECT_EQ(inflated.Consumed, length) << format;
        EXPECT_THROW(ZInflate(std::span(packed).first(length - 1), format), EZDecompressionError) << format;
        EXPECT_THROW(ZInflate(packed, format, 0, data.size() - 1), EZDecompressionError) << format;
    }
    auto gzip = ZCompressBuffer(data, zcDefault, zfGZip);
    gzip[gzip.size() - 5] ^= 1; // the CRC-32 of the trailer
    try {
        ZInflate(gzip, zfGZip);
        ADD_FAILURE() << "a wrong trailer checksum was accepted";
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), u"data error");
    }
}

TEST(Compression, Checksums) {
    const std::string digits = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
    EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(Crc32(bytes.subspan(4), Crc32(bytes.first(4))), 0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
    EXPECT_EQ(Adler32(bytes), 0x091E01DEu);
    EXPECT_EQ(Adler32(bytes.subspan(4), Adler32(bytes.first(4))), 0x091E01DEu);
    EXPECT_EQ(Adler32({}), 1u);
}

TEST(Compression, ErrorTexts) {
    EXPECT_EQ(ZLibErrorText(-3), u"data error");
    EXPECT_EQ(ZLibErrorText(2), u"need dictionary");
    EXPECT_EQ(ZDecompressCheck(1), 1);
    EXPECT_THROW(ZCompressCheck(-6), EZCompressionError);
}

} // namespace
} // namespace vgl
