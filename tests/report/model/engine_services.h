#pragma once
// The real engine, prepared-pages store and outline of the report services, for tests that
// prepare a report through the whole engine.

#include <memory>
#include <utility>

#include "report/model/engine.h"
#include "report/model/outline.h"
#include "report/model/preview_pages.h"
#include "report/model/report_services.h"

namespace vgl::test {

/// The real engine, store and outline while it lives; the services found before come back when
/// it ends.
class TEngineServices {
public:
    TEngineServices() {
        FEngine = SetEngineClass([](TfrxComponent* report) -> std::unique_ptr<TfrxCustomEngine> {
            return std::make_unique<TfrxEngine>(report);
        });
        FPreviewPages = SetPreviewPagesClass(CreateTfrxPreviewPages);
        FOutline = SetOutlineClass([](TfrxCustomPreviewPages* pages) -> std::unique_ptr<TfrxCustomOutline> {
            return std::make_unique<TfrxOutline>(pages);
        });
    }
    ~TEngineServices() {
        SetEngineClass(std::move(FEngine));
        SetPreviewPagesClass(std::move(FPreviewPages));
        SetOutlineClass(std::move(FOutline));
    }
    TEngineServices(const TEngineServices&) = delete;
    TEngineServices& operator=(const TEngineServices&) = delete;

private:
    TfrxEngineFactory FEngine;
    TfrxPreviewPagesFactory FPreviewPages;
    TfrxOutlineFactory FOutline;
};

} // namespace vgl::test
