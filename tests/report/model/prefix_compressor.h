#pragma once
// A compressor of stored reports and prepared pages for tests and fuzz targets: it "compresses"
// by putting the prefix "CMP" before the bytes, and can be told to fail. Enough to see a report
// or a prepared-pages store use a compressor, and what it does when decompressing fails. Its
// class data is defined in prefix_compressor.cpp, which a fuzz target includes.

#include "report/model/report_compression.h"

namespace vgl::test {

class TPrefixCompressor : public TfrxCustomCompressor {
    VGL_CLASS(TPrefixCompressor, TfrxCustomCompressor)
    explicit TPrefixCompressor(TComponent* owner) : TfrxCustomCompressor(owner, &StaticClassInfo()) {}

    /// Every decompression raises EReadError while set (process-wide; tests put it back).
    static inline bool Fails = false;

    /// Takes what follows the prefix into the working stream; false, with the source's position
    /// as it was, for bytes without the prefix.
    bool Decompress(TStream& source) override;
    /// Writes the prefix and then the working stream.
    void Compress(TStream& dest) override;
};

} // namespace vgl::test
