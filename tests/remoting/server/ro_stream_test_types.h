#pragma once
// Objects that stream themselves, for the serializer tests and the XML structure fuzz target: a
// nullable structure, an array, an enumeration value, an object offering none of the interfaces,
// and an ordinary structure holding the first three between two plain fields. Each counts its
// live instances (LiveStreamObjects), so a reader that loses one is seen.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/reflection.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_serializer.h"
#include "remoting/core/ro_stream_objects.h"
#include "remoting/core/ro_types.h"

namespace vgl::srvtest {

/// Counts the objects below while they live.
struct TStreamLive {
    TStreamLive() { ++Count; }
    TStreamLive(const TStreamLive&) { ++Count; }
    ~TStreamLive() { --Count; }
    static inline std::atomic<int> Count = 0;
};

/// A point with a label that may stand for no value.
class TStreamPoint : public TObject, public IROStructStreamObject, public IRONullableObject {
    VGL_CLASS(TStreamPoint, TObject)
    TStreamLive Counted;
    TStreamPoint() = default;
    std::int64_t X = 0, Y = 0;
    String Label;
    bool Null = false;

    String GetStreamTypeName() const override { return u"TPoint"; }
    bool IsNullValue() const override { return Null; }
    void SetNullValue() override { Null = true; }
    void WriteStreamContent(TROSerializer& s) const override {
        s.WriteInteger(u"X", otSLong, X, -1);
        s.WriteInteger(u"Y", otSLong, Y, -1);
        s.WriteUnicodeString(u"Label", Label, -1);
    }
    void ReadStreamContent(TROSerializer& s) override {
        s.ReadInteger(u"X", otSLong, X, -1);
        s.ReadInteger(u"Y", otSLong, Y, -1);
        s.ReadUnicodeString(u"Label", Label, -1);
    }
};

/// A list of integers.
class TStreamNumbers : public TObject, public IROArrayStreamObject {
    VGL_CLASS(TStreamNumbers, TObject)
    TStreamLive Counted;
    TStreamNumbers() = default;
    std::vector<std::int64_t> Items;

    String GetStreamTypeName() const override { return u"TNumbers"; }
    String GetItemTypeName() const override { return u"xsd:int"; }
    int GetItemCount() const override { return int(Items.size()); }
    void SetItemCount(int aCount) override { Items.assign(std::size_t(aCount), 0); }
    void WriteStreamContent(TROSerializer& s) const override {
        for (std::size_t i = 0; i < Items.size(); ++i)
            s.WriteInteger(s.GetArrayElementName(u"Integer"), otSLong, Items[i], int(i));
    }
    void ReadStreamContent(TROSerializer& s) override {
        for (std::size_t i = 0; i < Items.size(); ++i)
            s.ReadInteger(s.GetArrayElementName(u"Integer"), otSLong, Items[i], int(i));
    }
};

/// One of "Red", "Green"; any other text is refused.
class TStreamColor : public TObject, public IROEnumStreamObject {
    VGL_CLASS(TStreamColor, TObject)
    TStreamLive Counted;
    TStreamColor() = default;
    String Value = u"Red";

    String GetStreamTypeName() const override { return u"TColor"; }
    String GetValueText() const override { return Value; }
    void SetValueText(const String& aText) override {
        if (aText != u"Red" && aText != u"Green")
            throw EROException(u"The value \"%s\" for parameter \"%s\" of \"%s\" type is invalid",
                               {aText, String(u"Color"), String(u"TColor")});
        Value = aText;
    }
};

/// Offers none of the interfaces.
class TStreamPlain : public TObject {
    VGL_CLASS(TStreamPlain, TObject)
    TStreamLive Counted;
    TStreamPlain() = default;
};

/// An ordinary structure whose fields are the objects above, between two plain fields.
class TStreamHolder : public TROComplexType {
    VGL_CLASS(TStreamHolder, TROComplexType)
    TStreamLive Counted;
    TStreamHolder() = default;
    String FFirst;
    std::unique_ptr<TStreamPoint> FPoint;
    std::unique_ptr<TStreamNumbers> FNumbers;
    std::unique_ptr<TStreamColor> FColor;
    std::int32_t FLast = 0;
};

/// The stream objects alive now.
inline int LiveStreamObjects() {
    return TStreamLive::Count;
}

/// Files TStreamHolder with the type registry (once), so typed elements find it.
void RegisterStreamTestTypes();

} // namespace vgl::srvtest
