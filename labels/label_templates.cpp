/*
 * Maps the component names of the embedded label templates to their resources, returns a
 * template's raw XML bytes, and parses each template into a document at most once per process. The
 * Templates table fixes both the order of the names handed out and the index of each template's
 * slot in the parsed-document cache. Every lookup therefore goes from name to index, then to the
 * bytes or the cache slot.
 */
#include "labels/label_templates.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_document.h"

namespace vgl {

namespace {

struct TTemplateEntry {
    const char16_t* Name;     ///< the component name
    // Resource differs from Name only in the entry whose component name holds a non-ASCII
    // character.
    const char16_t* Resource; ///< the resource it is embedded under (names hold ASCII letters only)
};

constexpr std::array<TTemplateEntry, 26> Templates{{
    {u"frxGeoLabel", u"frxGeoLabel"},
    {u"frxLimitedQty", u"frxLimitedQty"},
    {u"frxSWAP", u"frxSWAP"},
    {u"frxReceipt", u"frxReceipt"},
    {u"frxReturn", u"frxReturn"},
    {u"frxGeoLabelFR", u"frxGeoLabelFR"},
    {u"frxTestLabel", u"frxTestLabel"},
    {u"frxShortcuts", u"frxShortcuts"},
    {u"frxRemarkLabel", u"frxRemarkLabel"},
    {u"frxCoverLabel", u"frxCoverLabel"},
    {u"frxPalletLabel", u"frxPalletLabel"},
    {u"frxTestlabelSmall", u"frxTestlabelSmall"},
    {u"frxSummenlabel", u"frxSummenlabel"},
    {u"frxUmverfuegung", u"frxUmverfuegung"},
    {u"frxPuGeneric", u"frxPuGeneric"},
    {u"frxCustomsException", u"frxCustomsException"},
    {u"frxShipmentLabel", u"frxShipmentLabel"},
    {u"frxExceptioncode", u"frxExceptioncode"},
    {u"frxInfoLabellautBeschreibung", u"frxInfoLabellautBeschreibung"},
    {u"frxInfoLabel", u"frxInfoLabel"},
    {u"frxBrexitException", u"frxBrexitException"},
    {u"frxAddress", u"frxAddress"},
    {u"frxOpenTourOhneGewicht_zumManuellenAusdrucken\u00DCberIDEOLD",
     u"frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD"},
    {u"frxKombiLabel", u"frxKombiLabel"},
    {u"frxOpenTour", u"frxOpenTour"},
    {u"frxExceptioncodeNEW", u"frxExceptioncodeNEW"},
}};

/// The index of the template `name` (ASCII case-insensitive), or -1.
int IndexOf(StringView name) {
    // This is a linear scan, and the first entry that matches wins.
    for (std::size_t i = 0; i < Templates.size(); ++i)
        if (SameText(Templates[i].Name, name))
            return int(i);
    return -1;
}

[[noreturn]] void NotFound(StringView name) {
    throw EResNotFound(u"Label template " + String(name) + u" not found");
}

} // namespace

const std::vector<String>& LabelTemplateNames() {
    // The vector is built on the first call; the initialisation of a local static is thread-safe
    // in C++.
    static const std::vector<String> names = [] {
        std::vector<String> all;
        for (const TTemplateEntry& entry : Templates)
            all.emplace_back(entry.Name);
        return all;
    }();
    return names;
}

std::span<const std::uint8_t> LabelTemplate(StringView name) {
    const int index = IndexOf(name);
    if (index < 0)
        NotFound(name);
    // A listed template whose resource is missing raises the same error as an unknown name.
    auto bytes = FindResource(Templates[std::size_t(index)].Resource, u"XML");
    if (!bytes)
        NotFound(name);
    return *bytes;
}

const TfrxXMLDocument& LabelTemplateDocument(StringView name) {
    // Each document is parsed when first asked for and read-only after that, so modules on
    // several threads read the same trees, and a process parses only the templates it uses.
    struct TParsed {
        std::once_flag Once;
        std::unique_ptr<TfrxXMLDocument> Document;
    };
    // There is one slot per Templates entry, at the same index; the array lives as long as the
    // process, so the references handed out stay valid while it runs.
    static std::array<TParsed, Templates.size()> parsed;
    const int index = IndexOf(name);
    if (index < 0)
        NotFound(name);
    TParsed& entry = parsed[std::size_t(index)];
    // Document is set only after LoadFromStream returns. If loading throws, call_once leaves the
    // flag unset and the next call tries again.
    std::call_once(entry.Once, [&] {
        auto document = std::make_unique<TfrxXMLDocument>();
        TBytesStream stream(LabelTemplate(name));
        document->LoadFromStream(stream);
        entry.Document = std::move(document);
    });
    return *entry.Document;
}

} // namespace vgl
