/*
 * Builds the reflection data for the label service's wire types, checks a request record against
 * the header's text limits and number bounds, and registers every type at start-up. Enum value
 * names and class properties are published here, and TGeoLabelData's fields are published straight
 * from its field list, with default documentation attached. A static_assert keeps the field list
 * and the limit list the same size. Each check throws EROException at the first failing value.
 */
#include "service/geo_label_types.h"

#include <type_traits>
#include <utility>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_type_registry.h"

namespace vgl {

// The value names are listed in the same order as the header's enumerators, so the n-th name
// belongs to ordinal n.
VGL_DEFINE_RO_ENUM(TResultType, u"resGeoLabel", u"resHazlqLabel", u"resSWAPLabel", u"resReceiptLabel",
                   u"resReturnLabel")
VGL_DEFINE_RO_ENUM(TImageType, u"imgBMP", u"imgJPEG", u"imgTIFF", u"imgGIF")
VGL_DEFINE_RO_ENUM(TCODType, u"codUnknown", u"codNone", u"codCash", u"codCrossedCheque", u"codCreditCard")

VGL_DEFINE_CLASS(TCountryInfo) {
    // These property names are the published wire names, so renaming one changes the service
    // contract.
    b.Property(u"iso_3166n", &TCountryInfo::Fiso_3166n);
    b.Property(u"iso_3166a2", &TCountryInfo::Fiso_3166a2);
    b.Property(u"countryname", &TCountryInfo::Fcountryname);
    b.Property(u"IsEU", &TCountryInfo::FIsEU);
}

namespace {

/// The documentation text the service description publishes with a field whose empty value
/// stands for a default: none for the other fields.
String DefaultDocumentation(StringView field) {
    const char16_t* value = nullptr;
    if (field == u"ActWorkStationID")
        value = DefaultWorkStationID;
    else if (field == u"MiscDisclaimerText")
        value = DefaultDisclaimerText;
    else if (field == u"MiscSoftwareInfoText")
        value = DefaultSoftwareInfoText;
    // For "ActWorkStationID" this yields `If value is empty, default is "999"`; any other field
    // gets an empty String, and the publishing macro then adds no attribute.
    return value ? u"If value is empty, default is \"" + String(value) + u"\"" : String();
}

} // namespace

// Each field in list order; a field with a default gets its documentation right after it.
#define VGL_PUBLISH_GEO_LABEL_FIELD(Type, Name)                                                                        \
    VGL_PUBLISH_FIELD(Type, Name)                                                                                      \
    if (String doc = DefaultDocumentation(u"" #Name); !doc.empty())                                                    \
        AddROAttribute(b, RODocumentationAttribute(doc));

// One VGL_PUBLISH_FIELD per entry of the field list, so the published order is the wire order.
VGL_DEFINE_CLASS(TGeoLabelData){TGeoLabelData_FIELDS(VGL_PUBLISH_GEO_LABEL_FIELD)}

#undef VGL_PUBLISH_GEO_LABEL_FIELD

VGL_DEFINE_CLASS(TResultInfo) {
    b.Property(u"ResultType", &TResultInfo::FResultType);
    b.Property(u"ResultBase64", &TResultInfo::FResultBase64);
}

// Publishes no properties of its own.
VGL_DEFINE_CLASS(TResultArray) {}

namespace {

#define VGL_COUNT_TEXT_FIELD(Type, Name) +(std::is_same_v<Type, String> ? 1 : 0)
#define VGL_COUNT_LIMIT(Name, Limit) +1
// Only the counts are compared, not the names: adding a text field without a limit breaks the
// build, but a limit on the wrong field does not.
static_assert(0 TGeoLabelData_FIELDS(VGL_COUNT_TEXT_FIELD) == 0 TGeoLabelData_TEXT_LIMITS(VGL_COUNT_LIMIT),
              "every text field of TGeoLabelData has a limit");
#undef VGL_COUNT_TEXT_FIELD
#undef VGL_COUNT_LIMIT

/// The characters of a text: its code units less the second halves of surrogate pairs.
std::size_t CodePoints(const String& text) {
    std::size_t count = text.size();
    // Each pair is seen from its low half, and an unpaired surrogate counts as one character. For
    // example, "a" followed by one character outside the BMP is 3 units and gives 2.
    for (std::size_t i = 1; i < text.size(); ++i)
        if (IsLowSurrogate(text[i]) && IsHighSurrogate(text[i - 1]))
            --count;
    return count;
}

void CheckLength(const String& text, StringView field, std::size_t limit) {
    // No more code units than the limit: no more characters either.
    if (text.size() <= limit)
        return;
    // Reached only when the units exceed the limit. With limit 6, seven units holding one
    // surrogate pair make 6 characters and pass.
    const std::size_t characters = CodePoints(text);
    if (characters > limit)
        throw EROException(u"%s holds %d characters; at most %d are allowed",
                           {String(field), std::int64_t(characters), std::int64_t(limit)});
}

} // namespace

void CheckGeoLabelTextLimits(const TGeoLabelData& record) {
// One CheckLength per limit entry in field order, so the first field over its limit is the one
// reported.
#define VGL_CHECK_TEXT_LIMIT(Name, Limit) CheckLength(record.F##Name, u"" #Name, Limit);
    TGeoLabelData_TEXT_LIMITS(VGL_CHECK_TEXT_LIMIT)
#undef VGL_CHECK_TEXT_LIMIT
        const std::pair<const char16_t*, const TCountryInfo*>
            countries[] = {{u"RCountry", record.FRCountry.get()},
                           {u"SCountry", record.FSCountry.get()},
                           {u"SDepotCountry", record.FSDepotCountry.get()}};
    for (const auto& [name, country] : countries) {
        // An absent country record has nothing to check; a present one's texts use the free-text
        // limit.
        if (!country)
            continue;
        CheckLength(country->Fiso_3166a2, String(name) + u".iso_3166a2", GeoLabelTextChars);
        CheckLength(country->Fcountryname, String(name) + u".countryname", GeoLabelTextChars);
    }
}

void CheckGeoLabelNumbers(const TGeoLabelData& record) {
// Only the upper bound is checked, so zero and negative values pass.
#define VGL_CHECK_NUMBER_BOUND(Name, Bound)                                                                            \
    if (record.F##Name > Bound)                                                                                        \
        throw EROException(u"%s holds %d; at most %d can be printed",                                                  \
                           {String(u"" #Name), std::int64_t(record.F##Name), std::int64_t(Bound)});
    TGeoLabelData_NUMBER_BOUNDS(VGL_CHECK_NUMBER_BOUND)
#undef VGL_CHECK_NUMBER_BOUND
}

void InitializeServiceTypes() {
    // The class types come from each class's static info.
    for (TClass cls : {&TCountryInfo::StaticClassInfo(), &TGeoLabelData::StaticClassInfo(),
                       &TResultInfo::StaticClassInfo(), &TResultArray::StaticClassInfo()})
        RegisterRttiType(cls->Type());
    // The enumerations have no class info, so their type info comes from TypeInfoFor.
    RegisterRttiType(TypeInfoFor(TypeTag<TResultType>{}));
    RegisterRttiType(TypeInfoFor(TypeTag<TImageType>{}));
    RegisterRttiType(TypeInfoFor(TypeTag<TCODType>{}));
    // A registry built before this call sees the new types at its next type pass.
    ClearRttiClientCache();
}

} // namespace vgl
