/*
 * Implements named styles and their collection. Each style owns a font, a frame and a fill whose
 * kind can be swapped, and its name is kept unique within its collection, compared
 * case-insensitively. The collection reads and writes itself as XML, with each style serialized
 * into the text of an "item" child. After loading it walks the owning report's objects so that
 * every memo naming a style takes it again, and a memo naming a style no longer present loses that
 * name. Loading clears first, so a style sheet replaces the styles instead of merging with them.
 */
#include "report/model/styles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"

namespace vgl {

// The property table the serializer works from. FillType comes before Fill because setting
// FillType replaces the fill with a new default one, so any values read into Fill before it would
// be lost. The Default values of the Apply flags and FillType match what the constructor sets.
VGL_DEFINE_CLASS(TfrxStyleItem) {
    b.Property(u"Name", &TfrxStyleItem::Name, &TfrxStyleItem::SetName);
    b.Property(u"Color", &TfrxStyleItem::Color, &TfrxStyleItem::SetColor).Type(ColorTypeInfo());
    b.Property(u"Font", &TfrxStyleItem::Font, &TfrxStyleItem::SetFont);
    b.Property(u"Frame", &TfrxStyleItem::Frame, &TfrxStyleItem::SetFrame);
    b.Property(u"ApplyFont", &TfrxStyleItem::ApplyFont, &TfrxStyleItem::SetApplyFont).Default(true);
    b.Property(u"ApplyFill", &TfrxStyleItem::ApplyFill, &TfrxStyleItem::SetApplyFill).Default(true);
    b.Property(u"ApplyFrame", &TfrxStyleItem::ApplyFrame, &TfrxStyleItem::SetApplyFrame).Default(true);
    b.Property(u"FillType", &TfrxStyleItem::FillType, &TfrxStyleItem::SetFillType).Default(ftBrush);
    b.Property(u"Fill", &TfrxStyleItem::Fill, &TfrxStyleItem::SetFill);
}

// The collection publishes no properties of its own. Its name and items are written by
// SaveToXMLItem.
VGL_DEFINE_CLASS(TfrxStyles) {}

// ---- TfrxStyleItem ----------------------------------------------------------------------------

TfrxStyleItem::TfrxStyleItem(TCollection* collection)
    : TfrxCollectionItem(collection), FFont(std::make_unique<TFont>()), FFrame(std::make_unique<TfrxFrame>()),
      FFill(std::make_unique<TfrxBrushFill>()) {
    FFont->SetName(u"Arial");
    FFont->SetPixelsPerInch(96);
    FFont->SetSize(10);
    FFont->SetCharset(DEFAULT_CHARSET);
}

TfrxStyleItem::~TfrxStyleItem() = default;

// Counts the base's share, the name's text and the three owned objects.
void TfrxStyleItem::TallyHeap(THeapTally& tally) const {
    TfrxCollectionItem::TallyHeap(tally);
    tally.AddText(FName);
    tally.AddOwned(FFont.get());
    tally.AddOwned(FFrame.get());
    tally.AddOwned(FFill.get());
}

void TfrxStyleItem::SetName(const String& value) {
    // A name is kept as it is saved, where a NUL is written as a blank: two names that differ in
    // that alone would be one name when read back.
    String name = value;
    // For example, "A\0B" becomes "A B", which is then rejected if another style is named "a b".
    std::replace(name.begin(), name.end(), Char(0), u' ');
    // The check compares the stored FName of every other item with AnsiSameText. Renaming a style
    // to another case of its own name passes, and an item outside any collection takes any name.
    if (const TCollection* styles = Collection())
        for (int i = 0; i < styles->Count(); ++i) {
            const auto* other = static_cast<const TfrxStyleItem*>(styles->Items(i));
            if (other != this && AnsiSameText(other->FName, name))
                throw Exception(frxResourcesInstance().Get(u"clDupName"));
        }
    // The name is stored only after the whole scan passes, so a duplicate leaves the old name in
    // place.
    FName = std::move(name);
}

void TfrxStyleItem::CreateUniqueName() {
    // Without a TfrxStyles collection Find is skipped, and "Style1" is always taken.
    const auto* styles = dynamic_cast<const TfrxStyles*>(Collection());
    for (int i = 1;; ++i) {
        const String name = u"Style" + IntToStr(i);
        const TfrxStyleItem* found = styles ? styles->Find(name) : nullptr;
        // A match with this item itself counts as free. If another style holds "Style1" and this
        // one is "Style2", the loop stops at "Style2" and keeps it. Because Find ignores case,
        // "style1" also blocks "Style1".
        if (!found || found == this) {
            SetName(name);
            return;
        }
    }
}

// Any fill kind other than brush and gradient yields clNone.
TColor TfrxStyleItem::Color() const {
    if (const auto* brush = dynamic_cast<const TfrxBrushFill*>(FFill.get()))
        return brush->BackColor();
    if (const auto* gradient = dynamic_cast<const TfrxGradientFill*>(FFill.get()))
        return gradient->GetColor();
    return clNone;
}

void TfrxStyleItem::SetColor(TColor value) {
    // For a gradient or any other non-brush fill, setting Color changes nothing.
    if (auto* brush = dynamic_cast<TfrxBrushFill*>(FFill.get()))
        brush->SetBackColor(value);
}

// The kind is switched first so that Assign copies into a fill of the same class as `value`. A
// null leaves the fill as it is.
void TfrxStyleItem::SetFill(TfrxCustomFill* value) {
    if (!value)
        return;
    SetFillType(FillKindOf(value));
    FFill->Assign(value);
}

void TfrxStyleItem::SetFillType(TfrxFillType value) {
    // The same kind keeps the existing fill and its values. If NewFillOfKind returns nothing for
    // the kind, the old fill also stays.
    if (FillType() != value)
        if (auto fill = NewFillOfKind(value))
            FFill = std::move(fill);
}

// SetName runs first. If it raises on a duplicate in this item's collection, nothing else has been
// copied yet. Copying from another style of the same collection that holds a name raises for that
// reason.
void TfrxStyleItem::Assign(const TPersistent* source) {
    const auto* s = dynamic_cast<const TfrxStyleItem*>(source);
    if (!s) {
        TfrxCollectionItem::Assign(source);
        return;
    }
    SetName(s->FName);
    SetFill(s->FFill.get());
    FFont->Assign(s->FFont.get());
    FFrame->Assign(s->FFrame.get());
    FApplyFont = s->FApplyFont;
    FApplyFill = s->FApplyFill;
    FApplyFrame = s->FApplyFrame;
    FIsInherited = s->FIsInherited;
}

// Only an empty name falls back to the base rule.
String TfrxStyleItem::GetInheritedName() const {
    return FName.empty() ? TfrxCollectionItem::GetInheritedName() : FName;
}

// ---- TfrxStyles -------------------------------------------------------------------------------

TfrxStyles::TfrxStyles(TfrxReport* report) : TfrxCollection(&TfrxStyleItem::StaticClassInfo()), FReport(report) {}

// The collection was built with TfrxStyleItem's class info, so every item it creates is a
// TfrxStyleItem; that is what the static cast relies on.
TfrxStyleItem* TfrxStyles::Add() {
    return static_cast<TfrxStyleItem*>(TCollection::Add());
}

TfrxStyleItem* TfrxStyles::Items(int index) const {
    return static_cast<TfrxStyleItem*>(TCollection::Items(index));
}

// A linear scan that returns the first match.
TfrxStyleItem* TfrxStyles::Find(const String& name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), name))
            return Items(i);
    return nullptr;
}

void TfrxStyles::GetList(TStrings& list) const {
    list.Clear();
    for (int i = 0; i < Count(); ++i)
        list.Add(Items(i)->Name());
}

// Each "item" child's text is the XML of one object; it is read into a freshly added style with
// empty defaults. Children with other names are skipped. Apply runs last, so memos are re-styled
// against the complete set.
void TfrxStyles::LoadFromXMLItem(TfrxXMLItem& item, bool oldXMLFormat) {
    Clear();
    FName = item.Prop(u"Name");
    TfrxXMLSerializer serializer;
    serializer.OldFormat = oldXMLFormat;
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        if (SameText(child.Name(), u"item"))
            serializer.XMLToObj(child.Text(), *Add());
    }
    Apply();
}

void TfrxStyles::SaveToXMLItem(TfrxXMLItem& item) const {
    item.SetName(u"style");
    item.SetProp(u"Name", FName);
    TfrxXMLSerializer serializer;
    for (int i = 0; i < Count(); ++i)
        item.Add(u"item")->SetText(serializer.ObjToXML(Items(i)));
}

// The collection is cleared even when the root is not "style", so a foreign document leaves it
// empty without Apply being run. OldVersion selects the old attribute format for the load.
void TfrxStyles::LoadFromStream(TStream& stream) {
    Clear();
    TfrxXMLDocument document;
    document.LoadFromStream(stream);
    if (SameText(document.Root()->Name(), u"style"))
        LoadFromXMLItem(*document.Root(), document.OldVersion());
}

// Only the stream form turns on AutoIndent; SaveToXMLItem alone leaves layout to the caller's
// document.
void TfrxStyles::SaveToStream(TStream& stream) const {
    TfrxXMLDocument document;
    document.AutoIndent = true;
    SaveToXMLItem(*document.Root());
    document.SaveToStream(stream);
}

void TfrxStyles::LoadFromFile(const String& fileName) {
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStream(stream);
}

void TfrxStyles::SaveToFile(const String& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

// Iterates over a copy of AllObjects, so the loop does not depend on that list staying unchanged
// while memos are re-styled.
void TfrxStyles::Apply() {
    if (!FReport)
        return;
    // Setting a memo's Style applies the style of that name; a name no style has any more is
    // emptied.
    for (TfrxComponent* object : std::vector<TfrxComponent*>(FReport->AllObjects()))
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object))
            memo->SetStyle(Find(memo->Style()) ? String(memo->Style()) : String());
}

} // namespace vgl
