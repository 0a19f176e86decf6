// Decoding gzip request bodies of the remoting server under an output limit. A member in memory
// inflates in one piece into a memory stream; read from and into streams that lend no memory, it
// goes through zlib's stream, and both roads end alike: the same bytes and input position, or the
// same error.
// links: vgl_remoting_server
#include <string>

#include "fuzz/fuzz_input.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/server/ro_stream_codecs.h"
#include "tests/support/streamed_memory.h"

using namespace vgl;

namespace {

constexpr std::int64_t kLimit = 1 << 20;

/// The output and the input's position after decoding, or the error.
std::string Outcome(TStream& input, TStream& output) {
    try {
        GzipDecompressStream(input, output, kLimit);
    } catch (const Exception& e) {
        return StringToUtf8(e.ClassName() + u": " + e.Message());
    }
    fuzz::Require(output.GetSize() <= kLimit, "the output passed the limit");
    const std::vector<std::uint8_t> bytes = output.ReadRemaining();
    return std::to_string(input.GetPosition()) + ": " + std::string(bytes.begin(), bytes.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    TBytesStream memoryIn(bytes);
    TROBinaryMemoryStream memoryOut;
    test::TStreamedMemory streamedIn(bytes), streamedOut;
    const std::string inOnePiece = Outcome(memoryIn, memoryOut);
    const std::string streamed = Outcome(streamedIn, streamedOut);
    fuzz::Require(inOnePiece == streamed, "the roads ended otherwise");
    return 0;
}
