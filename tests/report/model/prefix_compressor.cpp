/*
 * Implements the test compressor: Decompress throws while Fails is set and otherwise checks the
 * three-byte "CMP" mark, rewinding on a mismatch; Compress writes the mark, then the working
 * stream.
 */
#include "tests/report/model/prefix_compressor.h"

#include <cstdint>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"

namespace vgl::test {

VGL_DEFINE_CLASS(TPrefixCompressor) {}

bool TPrefixCompressor::Decompress(TStream& source) {
    if (Fails)
        throw EReadError(u"broken");
    char mark[3] = {};
    const std::int64_t start = source.GetPosition();
    if (source.Read(mark, 3) != 3 || std::string(mark, 3) != "CMP") {
        source.SetPosition(start);
        return false;
    }
    CreateStream();
    // Copies every byte after the mark into a newly created working stream.
    Stream()->CopyFrom(source, source.GetSize() - source.GetPosition());
    return true;
}

void TPrefixCompressor::Compress(TStream& dest) {
    dest.WriteBuffer("CMP", 3);
    dest.CopyFrom(*Stream(), 0);
}

} // namespace vgl::test
