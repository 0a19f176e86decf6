#pragma once
// The label the service prints for the fixture request, made in-process: the floor the service's
// own figures are measured against (label_pdf_bench, service_handler_bench).

#include <cstddef>
#include <memory>

#include "labels/dpd_label_print.h"
#include "platform/rtl/streams.h"
#include "service/geo_label_mapping.h"
#include "service/geo_label_types.h"
#include "tests/service/geo_label_fixture.h"

namespace vgl::bench {

/// The service's PrintGeoLabelAsPDF without the wire: the fixture request mapped onto a new
/// module, the parcel label printed to PDF, the module freed. The document's size.
inline std::size_t PrintServiceFixture() {
    const std::unique_ptr<TGeoLabelData> request = test::FixtureRequest();
    TDMDPDLabelPrint module;
    module.Clear();
    MapGeoLabelData(*request, module);
    if (!module.PrintGeoLabel(prnPDF))
        return 0;
    auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
    return stream ? stream->Bytes().size() : 0;
}

} // namespace vgl::bench
