// Collections in report files: a collection written as XML into a component's stream, and read
// back from a stream or from an XML item, with the report's own serializer when there is one.

#include "report/foundation/xml_serializer.h"

#include "report/foundation/xml_serializer_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "report/foundation/report_collections.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/wide_strings.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

using xml_serializer_detail::Attribute;

// ---- Collections ---------------------------------------------------------------------------

namespace {

// The report's own serializer while it is being read, else a temporary one owned here.
struct CollectionSerializer {
    // Looks up the component's report and takes that report's serializer. When there is none, it
    // makes a temporary serializer owned here, whose owner is the report; the report may be null
    // if the component is not serializable.
    explicit CollectionSerializer(TComponent* component) {
        IfrxSerializableComponent* s = AsSerializable(component);
        Report = s ? s->Report() : nullptr;
        if (IfrxSerializableComponent* report = AsSerializable(Report))
            Shared = report->XMLSerializer();
        if (!Shared) {
            Temporary = std::make_unique<TfrxXMLSerializer>(nullptr);
            Temporary->SetOwner(Report);
        }
    }
    // The constructor makes Temporary whenever Shared stays null, so after construction one of the
    // two is set.
    TfrxXMLSerializer& Get() { return Shared ? *Shared : *Temporary; }

    TComponent* Report = nullptr;
    TfrxXMLSerializer* Shared = nullptr;
    std::unique_ptr<TfrxXMLSerializer> Temporary;
};

// Old collection data carried characters above 127 as U+0001 followed by the character - 128.
String DecodeHighCharacters(const String& text) {
    // Example: u"a\x01A" becomes "a" followed by Char(65 + 128), which is U+00C1. A U+0001 at the
    // very end has no character after it and is copied unchanged.
    String result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\x01' && i + 1 < text.size())
            result += Char(text[++i] + 128);
        else
            result += text[i];
    }
    return result;
}

// Only properties that are both readable and writable are considered, since the decoded text is
// written back. Only text properties, and variant properties holding a string, are rewritten, and
// only when they contain U+0001. Every other kind is left alone.
void DecodeStringProperties(TCollectionItem& item) {
    for (const PropInfo* prop : item.ClassType()->Properties()) {
        if (!prop->Readable() || !prop->Writable())
            continue;
        VisitProperty(*prop, ValueVisitor{
                                 [&](valuekind::Text) {
                                     const String value = GetStrProp(item, *prop);
                                     if (value.find(u'\x01') != String::npos)
                                         SetStrProp(item, *prop, DecodeHighCharacters(value));
                                 },
                                 [&](valuekind::VariantValue) {
                                     const Variant value = GetPropValue(item, *prop);
                                     if (VarIsStr(value))
                                         if (const String text = VarToStr(value); text.find(u'\x01') != String::npos)
                                             SetPropValue(item, *prop, Variant(DecodeHighCharacters(text)));
                                 },
                                 [](valuekind::AnyValue) {},
                             });
    }
}

} // namespace

// The XML form is written only while a serializable component is in the middle of writing;
// otherwise the collection goes out in the writer's ordinary collection form. The XML form is an
// outer list holding one inner list per item, and each inner list carries a single string: that
// item's ObjToXML text. ReadCollectionFromReader expects exactly this nesting.
void WriteCollectionAsXML(const TCollection& collection, TWriter& writer, TComponent* component) {
    IfrxSerializableComponent* s = AsSerializable(component);
    if (!(s && s->IsWriting())) {
        writer.WriteCollection(collection);
        return;
    }
    CollectionSerializer serializer(component);
    writer.WriteListBegin();
    for (int i = 0; i < collection.Count(); ++i) {
        writer.WriteListBegin();
        writer.WriteString(serializer.Get().ObjToXML(collection.Items(i)));
        writer.WriteListEnd();
    }
    writer.WriteListEnd();
}

void ReadCollectionFromReader(TCollection& collection, TReader& reader, TComponent* component) {
    // An ordinary collection value is read natively and then passed through the U+0001 decoding.
    // Anything else is taken to be the nested-list form written by WriteCollectionAsXML.
    if (reader.NextValue() == vaCollection) {
        reader.ReadCollection(collection);
        for (int i = 0; i < collection.Count(); ++i)
            DecodeStringProperties(*collection.Items(i));
        return;
    }
    CollectionSerializer serializer(component);
    reader.ReadListBegin();
    // Existing items are removed before reading, so the collection ends up holding exactly the
    // items in the stream.
    collection.Clear();
    while (!reader.EndOfList()) {
        reader.ReadListBegin();
        const String text = reader.ReadString();
        reader.ReadListEnd();
        TCollectionItem* item = collection.Add();
        // The report's serializer reads with XMLToObj. The temporary one goes through
        // ReadPersistentStr, with the report passed in.
        if (serializer.Shared)
            serializer.Shared->XMLToObj(text, *item);
        else
            serializer.Temporary->ReadPersistentStr(serializer.Report, *item, text);
    }
    reader.ReadListEnd();
}

// Adds one element named `name` under `parent`, with one "item" child per entry; each child's text
// is a string of attributes rather than nested elements.
void SaveCollectionToXML(TCollection& collection, const String& name, TfrxXMLItem& parent, TCollection* ancestor,
                         TComponent* component) {
    CollectionSerializer serializer(component);
    auto* reportCollection = dynamic_cast<TfrxCollection*>(&collection);
    auto* ancestorCollection = dynamic_cast<TfrxCollection*>(ancestor);
    TfrxXMLItem* node = parent.Add(name);
    for (int i = 0; i < collection.Count(); ++i) {
        TCollectionItem* entry = collection.Items(i);
        auto* reportEntry = dynamic_cast<TfrxCollectionItem*>(entry);
        TfrxCollectionItem* ancestorEntry = nullptr;
        // An ancestor entry is looked up only when both collections and the entry are report
        // types. With a match, ObjToXML writes only the values that differ from that entry, and an
        // InheritedName attribute placed first lets loading find the entry again.
        if (reportCollection && ancestorCollection && reportEntry)
            ancestorEntry = ancestorCollection->FindByName(reportEntry->GetInheritedName());
        String text;
        if (ancestorEntry)
            text = Attribute({}, u"InheritedName", XMLEscapeText(ancestorEntry->GetInheritedName()));
        text += serializer.Get().ObjToXML(entry, {}, ancestorEntry);
        // The unique index is written only for entries that store their unique name.
        // LoadCollectionFromXML reads it back from "uin" under the same condition.
        if (reportCollection && reportEntry && reportEntry->IsUniqueNameStored())
            text += Attribute({}, u"uin", IntToStr(reportEntry->UniqueIndex()));
        node->Add(u"item")->SetText(text);
    }
}

void LoadCollectionFromXML(TCollection& collection, TfrxXMLItem& item, TComponent* component) {
    CollectionSerializer serializer(component);
    TfrxXMLSerializer& reader = serializer.Get();
    IfrxSerializableComponent* s = AsSerializable(component);
    // The inherited-name matching below is used only when the component reports IsAncestor.
    const bool isAncestor = s && s->IsAncestor();
    auto* reportCollection = dynamic_cast<TfrxCollection*>(&collection);
    // The report's serializer resolves references with the rest of the report; a temporary one
    // resolves them entry by entry.
    const auto assign = [&](TCollectionItem& entry, const String& text) {
        if (serializer.Shared)
            serializer.Shared->XMLToObj(text, entry);
        else
            serializer.Temporary->ReadPersistentStr(serializer.Report, entry, text);
    };
    // A plain collection being loaded as an ancestor is cleared first; a report collection keeps
    // its entries so that inherited children can be matched to them. In every other case, children
    // are appended to whatever the collection already holds.
    if (isAncestor && !reportCollection)
        collection.Clear();
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        try {
            if (isAncestor && reportCollection) {
                // A child that carries an InheritedName never adds an entry. It updates the
                // existing entry with that name and marks it inherited, or it is skipped when no
                // entry matches.
                if (const String inheritedName = child.GetProp(u"InheritedName"); !inheritedName.empty()) {
                    if (TfrxCollectionItem* entry = reportCollection->FindByName(inheritedName)) {
                        assign(*entry, child.Text());
                        entry->SetIsInherited(true);
                    }
                    continue;
                }
            }
            TCollectionItem* entry = collection.Add();
            assign(*entry, child.Text());
            auto* reportEntry = dynamic_cast<TfrxCollectionItem*>(entry);
            if (reportCollection && reportEntry && reportEntry->IsUniqueNameStored())
                if (const String uin = child.GetProp(u"uin"); !uin.empty())
                    reportEntry->SetUniqueIndex(StrToInt(uin));
        } catch (const Exception& e) {
            reader.AddError(e.Message());
        }
    }
}

} // namespace vgl
