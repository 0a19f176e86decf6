// Loading, saving and copying report objects through the serializer, and the differences a
// prepared page stores of an object from its source.

#include "report/model/report_component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/rtl/extended_bits.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_item.h"

namespace vgl {

namespace {

StringView BoolText(bool v) {
    return v ? u"1" : u"0";
}

// Equal texts, compared as memory: the generic compare goes one character at a time.
bool SameUnits(const String& a, const String& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

int FontStyleBits(const TFont& font) {
    int bits = 0;
    const TFontStyles style = font.GetStyle();
    if (style.Contains(fsBold))
        bits |= 1;
    if (style.Contains(fsItalic))
        bits |= 2;
    if (style.Contains(fsUnderline))
        bits |= 4;
    if (style.Contains(fsStrikeOut))
        bits |= 8;
    return bits;
}

bool Differs(long double a, long double b) {
    return std::fabs(double(a - b)) > 0.0001;
}

// The key of a bound's stored text: FloatToStr's text follows from the value's bits and the
// decimal separator alone.
struct TBoundTextKey {
    std::uint64_t Significand = 0;
    std::uint16_t SignExponent = 0;
    Char Separator = 0;
    bool operator==(const TBoundTextKey&) const = default;
    std::uint64_t Hash() const { return RecentHash(Significand, std::uint64_t(SignExponent) << 16 | Separator); }
};

// Writes ` <name>="<FloatToStr(value)>"`. A page's bands stand at the same heights page after
// page: each thread keeps the texts of its recent values. (The bits are read where the value
// lies, not copied through the floating-point unit.)
void AppendBoundAttribute(String& s, StringView name, const long double& value) {
    const TFormatSettings& settings = FormatSettings();
    const TExtendedBits bits = ExtendedBits(value);
    const TBoundTextKey key{bits.Significand, bits.SignExponent, settings.DecimalSeparator};
    thread_local TRecentTable<TBoundTextKey, String, 8> recent;
    AppendXMLAttribute(s, name, recent.Get(key, [&] { return FloatToStr(value, settings); }));
}

// The attributes of an attribute text (" a=\"1\" b=\"x\""), in order. Values are XML-escaped and
// hold no raw quote.
std::vector<std::pair<String, String>> ParseAttributes(const String& text) {
    std::vector<std::pair<String, String>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ')
            ++i;
        const std::size_t eq = text.find(u"=\"", i);
        if (eq == String::npos)
            break;
        const std::size_t close = text.find(u'"', eq + 2);
        if (close == String::npos)
            break;
        out.emplace_back(text.substr(i, eq - i), text.substr(eq + 2, close - eq - 2));
        i = close + 1;
    }
    return out;
}

} // namespace

// ---- Loading, saving, copying ---------------------------------------------------------------

void TfrxComponent::LoadFromStream(TStream& stream) {
    LoadFrom(&stream, nullptr);
}

void TfrxComponent::LoadFromXMLItem(TfrxXMLItem& item, bool oldFormat) {
    LoadFrom(nullptr, &item, oldFormat);
}

void TfrxComponent::LoadFrom(TStream* stream, TfrxXMLItem* item, bool oldFormat, TfrxAttributeStore* attributes) {
    if (!FAncestorOnlyStream)
        Clear();
    TfrxComponent* report = GetReport();
    TfrxXMLSerializer serializer(stream);
    serializer.Attributes = attributes;
    serializer.OldFormat = oldFormat;
    serializer.HandleNestedProperties = true;
    serializer.SetOwner(report);
    if (report) {
        report->SetReportSerializer(&serializer);
        serializer.OnGetCustomDataEvent = report->ReportGetCustomData();
    }
    const TScopeExit clearSlot([report] {
        if (report)
            report->SetReportSerializer(nullptr);
    });
    serializer.ReadRootComponent(this, item);
    if (report)
        if (TStringList* errors = report->ReportErrors())
            errors->AddStrings(serializer.Errors());
}

void TfrxComponent::SaveToStream(TStream& stream, bool saveChildren, bool saveDefaultValues, bool streaming) {
    SaveTo(&stream, nullptr, saveChildren, saveDefaultValues, streaming);
}

void TfrxComponent::SaveTo(TStream* stream, TfrxXMLItem* item, bool saveChildren, bool saveDefaultValues,
                           bool streaming, TfrxAttributeStore* attributes) {
    TfrxComponent* report = GetReport();
    TfrxXMLSerializer serializer(stream);
    serializer.Attributes = attributes;
    serializer.HandleNestedProperties = true;
    serializer.SaveAncestorOnly = FAncestorOnlyStream;
    serializer.SetOwner(report);
    serializer.SerializeDefaultValues = saveDefaultValues;
    serializer.IgnoreName = FOriginalComponent && FComponentStyle.Contains(csObjectsContainer);
    if (report && (IsReport() || FAncestorOnlyStream)) {
        if (!FAncestorOnlyStream)
            serializer.OnSaveCustomDataEvent = report->ReportSaveCustomData();
        if (!streaming)
            serializer.OnGetAncestor = report->ReportGetAncestor();
    }
    serializer.WriteRootComponent(this, saveChildren, item);
}

namespace {

// The stored form is UTF-8, in which a lone surrogate cannot be written: it reads back as
// U+FFFD. A copy made through an item tree gets the same, so it equals what saving and loading
// would give. (Escaping leaves surrogates alone, so the values kept apart take it as well.)
void ReplaceLoneSurrogates(String& text) {
    if (std::any_of(text.begin(), text.end(), [](Char c) { return IsSurrogate(c); }))
        text = Utf8ToString(StringToUtf8(text));
}

void ReplaceLoneSurrogates(TfrxXMLItem& item) {
    const String& text = item.Text();
    if (std::any_of(text.begin(), text.end(), [](Char c) { return IsSurrogate(c); }))
        item.SetText(Utf8ToString(StringToUtf8(text)));
    for (int i = 0; i < item.Count(); ++i)
        ReplaceLoneSurrogates(*item.Items(i));
}

} // namespace

void TfrxComponent::CopyFrom(TfrxComponent& source, bool saveChildren, bool streaming) {
    if (IsReport() || source.IsReport()) {
        // A report reads and writes its whole storage format (codecs, options it keeps).
        TMemoryStream stream;
        source.SaveToStream(stream, saveChildren, true, streaming);
        stream.SetPosition(0);
        LoadFromStream(stream);
        return;
    }
    // Other components give what the stored form would give without writing and parsing any
    // text: alone, each attribute is read into this one as it is written; with children, through
    // the serializer's item tree, their attributes kept as values beside it.
    if (!saveChildren && CopyAttributesFrom(source))
        return;
    TfrxXMLItem item;
    TfrxAttributeStore attributes;
    source.SaveTo(nullptr, &item, saveChildren, true, streaming, &attributes);
    ReplaceLoneSurrogates(item);
    attributes.TransformTexts([](String& text) { ReplaceLoneSurrogates(text); });
    LoadFrom(nullptr, &item, false, &attributes);
}

bool TfrxComponent::CopyAttributesFrom(TfrxComponent& source) {
    // The reading starts by clearing this one, which must not take the source with it.
    for (const TfrxComponent* c = &source; c; c = c->FParent)
        if (c == this)
            return false;
    if (FAncestorOnlyStream || source.FAncestorOnlyStream)
        return false;
    // The writing as SaveTo sets it up for the source, the reading as LoadFrom for this one.
    TfrxXMLSerializer writer;
    writer.HandleNestedProperties = true;
    writer.SetOwner(source.GetReport());
    writer.SerializeDefaultValues = true;
    writer.IgnoreName = source.FOriginalComponent && source.FComponentStyle.Contains(csObjectsContainer);
    // (SaveTo asks for ancestors only for a report, which CopyFrom copies in full.)
    Clear();
    TfrxComponent* report = GetReport();
    TfrxXMLSerializer reader;
    reader.HandleNestedProperties = true;
    reader.SetOwner(report);
    if (report) {
        report->SetReportSerializer(&reader);
        reader.OnGetCustomDataEvent = report->ReportGetCustomData();
    }
    const TScopeExit clearSlot([report] {
        if (report)
            report->SetReportSerializer(nullptr);
    });
    if (!reader.CopyRootComponent(writer, source, *this))
        return false;
    if (report)
        if (TStringList* errors = report->ReportErrors())
            errors->AddStrings(reader.Errors());
    return true;
}

void TfrxComponent::Assign(const TPersistent* source) {
    auto* from = const_cast<TfrxComponent*>(CachedCast<const TfrxComponent>(source));
    if (!from) {
        TComponent::Assign(source);
        return;
    }
    CopyFrom(*from, false, false);
}

void TfrxComponent::AssignAll(TfrxComponent* source, bool streaming) {
    if (!source)
        return;
    CopyFrom(*source, true, streaming);
}

void TfrxComponent::AssignOriginals(TfrxComponent* source) {
    if (!source)
        return;
    FAliasName = source->FAliasName;
    FOriginalComponent = source->FOriginalComponent;
}

void TfrxComponent::AssignAllWithOriginals(TfrxComponent* source, bool streaming) {
    AssignAll(source, streaming);
    std::function<void(TfrxComponent*, TfrxComponent*)> pair = [&](TfrxComponent* from, TfrxComponent* to) {
        to->FAliasName = from->FAliasName;
        to->FOriginalComponent = from->FOriginalComponent;
        const int n = std::min(from->FObjects.Count(), to->FObjects.Count());
        for (int i = 0; i < n; ++i)
            pair(from->FObjects.Get(i), to->FObjects.Get(i));
    };
    if (source)
        pair(source, this);
}

void TfrxComponent::AssignToDict(TfrxComponent* source) {
    if (!source)
        return;
    const bool had = source->FComponentState.Contains(csFrxSerializeToDict);
    source->FComponentState.Include(csFrxSerializeToDict);
    const TScopeExit restore([&] {
        if (!had)
            source->FComponentState.Exclude(csFrxSerializeToDict);
    });
    Assign(source);
}

String TfrxComponent::Diff(TfrxComponent* component) {
    String s;
    AppendDiff(s, component);
    return s;
}

void TfrxComponent::AppendDiff(String& s, TfrxComponent* component) {
    if (!component)
        return;
    if (Differs(FLeft, component->FLeft) && IsLeftStored())
        AppendBoundAttribute(s, u"l", FLeft);
    if ((ClassTest(kIsBand) || Differs(FTop, component->FTop)) && IsTopStored())
        AppendBoundAttribute(s, u"t", FTop);
    if (!(ClassTest(kIsCustomMemoView) && AutoWidth()) && IsWidthStored() && Differs(FWidth, component->FWidth))
        AppendBoundAttribute(s, u"w", FWidth);
    if (Differs(FHeight, component->FHeight) && IsHeightStored())
        AppendBoundAttribute(s, u"h", FHeight);
    if (FVisible != component->FVisible)
        AppendXMLAttribute(s, u"Visible", BoolText(FVisible));
    if (!FParentFont) {
        const TFont& a = *FFont;
        const TFont& b = *component->FFont;
        if (!SameUnits(a.GetName(), b.GetName()))
            AppendXMLEscapedAttribute(s, u"Font.Name", a.GetName());
        // The size follows from height and resolution: equal ones need no conversion.
        if ((a.GetHeight() != b.GetHeight() || a.GetPixelsPerInch() != b.GetPixelsPerInch()) &&
            a.GetSize() != b.GetSize())
            AppendXMLIntAttribute(s, u"Font.Size", a.GetSize());
        if (a.GetColor() != b.GetColor())
            AppendXMLIntAttribute(s, u"Font.Color", std::int64_t(a.GetColor()));
        if (FontStyleBits(a) != FontStyleBits(b))
            AppendXMLIntAttribute(s, u"Font.Style", FontStyleBits(a));
        if (a.GetCharset() != b.GetCharset())
            AppendXMLIntAttribute(s, u"Font.Charset", int(a.GetCharset()));
    }
    if (FParentFont != component->FParentFont)
        AppendXMLAttribute(s, u"ParentFont", BoolText(FParentFont));
    if (Tag() != component->Tag())
        AppendXMLIntAttribute(s, u"Tag", std::int64_t(Tag()));
    if (FAllowMirrorMode != component->FAllowMirrorMode)
        AppendXMLAttribute(s, u"AllowMirrorMode", BoolText(FAllowMirrorMode));
}

String TfrxComponent::AllDiff(TfrxComponent* component) {
    const bool hadSelf = FComponentState.Contains(csFrxSerializeToPreviewPages);
    const bool hadOther = component && component->FComponentState.Contains(csFrxSerializeToPreviewPages);
    FComponentState.Include(csFrxSerializeToPreviewPages);
    if (component)
        component->FComponentState.Include(csFrxSerializeToPreviewPages);
    const TScopeExit restore([&] {
        if (!hadSelf)
            FComponentState.Exclude(csFrxSerializeToPreviewPages);
        if (component && !hadOther)
            component->FComponentState.Exclude(csFrxSerializeToPreviewPages);
    });

    TStringStream stream;
    TfrxXMLSerializer serializer(&stream);
    serializer.SetOwner(GetReport());
    serializer.WriteComponent(this, component);
    const String text = stream.DataString();
    String attributes;
    const std::size_t blank = text.find(u' ');
    if (blank != String::npos && text.size() >= blank + 3)
        attributes = text.substr(blank + 1, text.size() - blank - 3);

    String extra;
    if (component)
        extra = Diff(component);
    if (ClassTest(kIsNullBand)) {
        AppendXMLAttribute(extra, u"l", FloatToStr(FLeft));
        AppendXMLAttribute(extra, u"t", FloatToStr(FTop));
    }
    if (extra.empty())
        return attributes;
    // Each attribute is written once: an attribute that the base difference writes again drops
    // its earlier occurrence, so the element stays well-formed and the reader applies the same
    // final values in the same order.
    auto list = ParseAttributes(attributes);
    const auto later = ParseAttributes(extra);
    std::erase_if(list, [&](const auto& a) {
        return std::any_of(later.begin(), later.end(), [&](const auto& b) { return b.first == a.first; });
    });
    String result;
    for (const auto& [name, value] : list)
        AppendXMLAttribute(result, name, value);
    if (!result.empty())
        result.erase(0, 1);
    for (std::size_t i = 0; i < later.size(); ++i) {
        const bool repeated = std::any_of(later.begin() + std::ptrdiff_t(i) + 1, later.end(),
                                          [&](const auto& b) { return b.first == later[i].first; });
        if (!repeated)
            AppendXMLAttribute(result, later[i].first, later[i].second);
    }
    return result;
}

} // namespace vgl
