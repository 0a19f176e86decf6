// The markup counter against the parser: for every document the parser reads (no document type
// declaration, within generous limits), the counter counts at least the elements, the attributes
// and the namespace declarations of the tree, and a limit of one less than the most declarations
// in scope at one element refuses the document. The parser stops at a code unit 0 after the root
// element, the counter does not: without one, the counts are exactly the tree's, and the most in
// scope is exactly the limit that lets the document through. Documents it refuses (an encoding it
// does not follow among them) the parser never reads.
// links: vgl_platform_xml
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/xml/markup_counter.h"
#include "platform/xml/xml_dom.h"

using namespace vgl;

namespace {

struct TTreeCounts {
    std::size_t Elements = 0;
    std::size_t Attributes = 0;
    std::size_t Declarations = 0;
    std::size_t MostInScope = 0;
};

/// Counts the element `node` and everything below it; `inScope`: the declarations of the elements
/// it lies in.
void CountTree(const TXmlDom& dom, TXmlNodeRef node, std::size_t inScope, TTreeCounts& counts) {
    if (dom.Kind(node) != TXmlNodeKind::Element)
        return;
    ++counts.Elements;
    const int attributes = dom.AttributeCount(node);
    counts.Attributes += std::size_t(attributes);
    for (int i = 0; i < attributes; ++i)
        if (dom.Kind(dom.Attribute(node, i)) == TXmlNodeKind::NamespaceDeclaration) {
            ++counts.Declarations;
            ++inScope;
        }
    counts.MostInScope = std::max(counts.MostInScope, inScope);
    for (TXmlNodeRef child = dom.FirstChild(node); child; child = dom.NextSibling(child))
        CountTree(dom, child, inScope, counts);
}

/// True when the document holds a code unit 0, in the unit the parser reads it in.
bool HoldsZeroUnit(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> head = bytes.first(std::min<std::size_t>(bytes.size(), 4));
    const auto at = [&](std::size_t i) { return i < head.size() ? head[i] : std::uint8_t(0xFF); };
    std::size_t unit = 1, start = 0;
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) {
        unit = 2;
        start = 2;
    } else if ((at(0) == 0x3C && at(1) == 0 && at(2) == 0x3F && at(3) == 0) ||
               (at(0) == 0 && at(1) == 0x3C && at(2) == 0 && at(3) == 0x3F)) {
        unit = 2;
    } else if (head.size() == 4 && std::count(head.begin(), head.end(), 0) == 3 &&
               std::count(head.begin(), head.end(), 0x3C) == 1) {
        unit = 4;
    }
    for (std::size_t i = start; i + unit <= bytes.size(); i += unit)
        if (std::all_of(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + unit),
                        [](std::uint8_t b) { return b == 0; }))
            return true;
    return false;
}

bool RefusedInScope(std::span<const std::uint8_t> bytes, std::size_t limit) {
    TXmlMarkupCounter counter(bytes.first(std::min<std::size_t>(bytes.size(), 4)), false, {.NamespacesInScope = limit});
    counter.Feed(bytes);
    return counter.Error().has_value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    TXmlDom dom;
    // Limits keep the parser's time per input small; the counts below are exact whatever they are.
    const TXmlParseOptions options{.ProhibitDTD = true,
                                   .MaxAttributesPerElement = 64,
                                   .MaxElements = 2000,
                                   .MaxAttributes = 4000,
                                   .MaxNamespacesInScope = 64};
    if (dom.Parse(bytes, options))
        return 0;
    TTreeCounts tree;
    for (TXmlNodeRef node = dom.FirstChild(dom.DocumentNode()); node; node = dom.NextSibling(node))
        CountTree(dom, node, 0, tree);
    TXmlMarkupCounter counter(bytes.first(std::min<std::size_t>(size, 4)), false, TXmlMarkupLimits{});
    fuzz::Require(!counter.UnfollowedEncoding(bytes), "an encoding the counter does not follow was read");
    fuzz::Require(counter.Feed(bytes) == size, "the counter stopped without a limit");
    fuzz::Require(counter.Elements() >= tree.Elements, "fewer elements");
    fuzz::Require(counter.Attributes() >= tree.Attributes, "fewer attributes");
    fuzz::Require(counter.NamespaceDeclarations() >= tree.Declarations, "fewer namespace declarations");
    if (tree.MostInScope > 1)
        fuzz::Require(RefusedInScope(bytes, tree.MostInScope - 1), "let through below the most in scope");
    if (HoldsZeroUnit(bytes))
        return 0;
    fuzz::Require(counter.Elements() == tree.Elements, "elements");
    fuzz::Require(counter.Attributes() == tree.Attributes, "attributes");
    fuzz::Require(counter.NamespaceDeclarations() == tree.Declarations, "namespace declarations");
    if (tree.MostInScope > 0)
        fuzz::Require(!RefusedInScope(bytes, tree.MostInScope), "refused at the most declarations in scope");
    return 0;
}
