/*
 * Describes what a view's hyperlink points to, reflected for storage with Kind defaulting to hkURL
 * and the separator stored only when it differs from ";". Emptiness depends on the kind: each kind
 * looks only at the field it uses. AssignVariables pairs a separated list of variable names with a
 * list of values, and DiffTo writes the short-form attributes that differ from a source hyperlink.
 */
#include "report/model/hyperlink.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

// The names are listed in the order of the enum values, so each value maps to its own name.
VGL_DEFINE_ENUM(TfrxHyperlinkKind, u"hkURL", u"hkAnchor", u"hkPageNumber", u"hkDetailReport", u"hkDetailPage",
                u"hkCustom", u"hkNone")

VGL_DEFINE_CLASS(TfrxHyperlink) {
    b.Property(u"Kind", &TfrxHyperlink::Kind, &TfrxHyperlink::SetKind).Default(hkURL);
    b.Property(u"DetailReport", &TfrxHyperlink::DetailReport, &TfrxHyperlink::SetDetailReport);
    b.Property(u"DetailPage", &TfrxHyperlink::DetailPage, &TfrxHyperlink::SetDetailPage);
    b.Property(u"Expression", &TfrxHyperlink::Expression, &TfrxHyperlink::SetExpression);
    b.Property(u"ReportVariable", &TfrxHyperlink::ReportVariable, &TfrxHyperlink::SetReportVariable);
    b.Property(u"Value", &TfrxHyperlink::Value, &TfrxHyperlink::SetValue);
    b.Property(u"ValuesSeparator", &TfrxHyperlink::ValuesSeparator, &TfrxHyperlink::SetValuesSeparator)
        .Stored(&TfrxHyperlink::IsValuesSeparatorStored);
    b.Property(u"TabCaption", &TfrxHyperlink::TabCaption, &TfrxHyperlink::SetTabCaption);
}

// Example with ";": "a;;b" gives {"a", "", "b"}, and "a;" gives {"a", ""}. Empty pieces are kept,
// so every separator adds exactly one part.
std::vector<String> SplitAtSeparator(const String& text, const String& separator) {
    std::vector<String> parts;
    if (text.empty())
        return parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    // Only the separator's first character splits; with "::" the text "x::y" gives {"x", "", "y"}.
    const Char c = separator[0];
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(c, start);
        if (at == String::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

// Every field is copied, Expression and TabCaption included.
void TfrxHyperlink::Assign(const TPersistent* source) {
    const auto* s = dynamic_cast<const TfrxHyperlink*>(source);
    if (!s)
        return;
    FKind = s->FKind;
    FDetailReport = s->FDetailReport;
    FDetailPage = s->FDetailPage;
    FReportVariable = s->FReportVariable;
    FExpression = s->FExpression;
    FValue = s->FValue;
    FValuesSeparator = s->FValuesSeparator;
    FTabCaption = s->FTabCaption;
}

// Each kind tests only the field it reads: URLs, anchors and page numbers use Value, and detail
// links use their report or page name. hkCustom never counts as empty, and hkNone always does.
bool TfrxHyperlink::IsEmpty() const {
    switch (FKind) {
    case hkURL:
    case hkAnchor:
    case hkPageNumber:
        return FValue.empty();
    case hkDetailPage:
        return FDetailPage.empty();
    case hkDetailReport:
        return FDetailReport.empty();
    case hkNone:
        return true;
    case hkCustom:
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

bool TfrxHyperlink::DetailIsEmpty() const {
    return (FKind == hkDetailReport && FDetailReport.empty()) || (FKind == hkDetailPage && FDetailPage.empty());
}

// Example: ReportVariable "a;b;c" and Value "1;2" set a=1, b=2 and c=2. A name without a value of
// its own takes the last one seen; with an empty Value every name gets the empty string.
void TfrxHyperlink::AssignVariables(TfrxVariables& variables) const {
    auto set = [&](const String& name, const String& value) {
        if (variables.IndexOf(name) >= 0)
            variables.SetVariable(name, Variant(value));
    };
    // The list form needs the whole separator inside ReportVariable; otherwise the names are taken
    // as one variable name that receives the whole Value.
    if (!FValuesSeparator.empty() && FReportVariable.find(FValuesSeparator) != String::npos) {
        const std::vector<String> names = SplitAtSeparator(FReportVariable, FValuesSeparator);
        const std::vector<String> values = SplitAtSeparator(FValue, FValuesSeparator);
        String current = FValue;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i < values.size())
                current = values[i];
            set(names[i], current);
        }
    } else
        set(FReportVariable, FValue);
}

String TfrxHyperlink::Diff(const TfrxHyperlink* link, StringView add) const {
    String r;
    DiffTo(r, link, add);
    return r;
}

void TfrxHyperlink::DiffTo(String& out, const TfrxHyperlink* link, StringView add) const {
    // With no source hyperlink nothing is written.
    if (!link)
        return;
    // Most views link nowhere, as their sources do: then only the separators may differ.
    const auto blank = [](const TfrxHyperlink& l) {
        // The sizes are OR-ed, so the result is zero only when all five strings are empty.
        return (l.FDetailReport.size() | l.FDetailPage.size() | l.FReportVariable.size() | l.FTabCaption.size() |
                l.FValue.size()) == 0;
    };
    if (FKind == link->FKind && blank(*this) && blank(*link) &&
        StringView(FValuesSeparator) == StringView(link->FValuesSeparator))
        return;
    // Kind is written as its integer value, not its name.
    if (FKind != link->FKind)
        AppendXMLIntAttribute(out, add, u".Kind", int(FKind));
    auto text = [&](const char16_t* name, const String& mine, const String& theirs) {
        if (StringView(mine) != StringView(theirs)) // lengths first
            AppendXMLEscapedAttribute(out, add, name, mine);
    };
    text(u".DetailReport", FDetailReport, link->FDetailReport);
    text(u".DetailPage", FDetailPage, link->FDetailPage);
    text(u".ReportVariable", FReportVariable, link->FReportVariable);
    text(u".TabCaption", FTabCaption, link->FTabCaption);
    text(u".Value", FValue, link->FValue);
    text(u".ValuesSeparator", FValuesSeparator, link->FValuesSeparator);
}

} // namespace vgl
