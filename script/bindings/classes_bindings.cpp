/*
 * Exposes the runtime's base classes to scripts: objects, persistents, collections, lists, string
 * lists, streams, components, and XML items and documents. The TFunctions constructor registers
 * constants, enums, classes and their members with the script, sending every method to
 * MethodHandler, every getter to PropertyGetter and every setter to PropertySetter. Each handler
 * picks its branch by comparing classType with the cached TKnownClasses and the member with its
 * upper-case name. Before work that can make an object grow by a lot, the handlers estimate the
 * growth and pass it to fsChargeGrowth first. Objects returned by fsSharedObjectLock are used only
 * under that lock.
 */
#include "script/bindings/classes_bindings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/list.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_xml.h"

namespace vgl::fs_classes {

namespace {

// Takes the address of a class's static info, the form that AddClass and the class comparisons
// below use.
TClass Cls(const ClassInfo& info) {
    return &info;
}

// The stream origin of the script's soFromBeginning, soFromCurrent and soFromEnd.
TSeekOrigin Origin(const Variant& v) {
    // Maps the script's 0, 1 and 2 in that order; any other value raises EStreamError naming the
    // value, and Seek is never reached.
    switch (v.AsInteger()) {
    case 0:
        return soBeginning;
    case 1:
        return soCurrent;
    case 2:
        return soEnd;
    default:
        throw EStreamError(u"Invalid stream origin %d", {v.AsInteger()});
    }
}

// Stream copies go through a buffer of at most this many bytes.
constexpr std::int64_t CopyBufferSize = 1048576;

// What a list grows by when it takes `text` as its lines (Text) or items (CommaText): the
// characters and, for each place where a line may end, the slot of a line.
std::int64_t LinesGrowth(StringView text, bool commaText) {
    // Each possible line end is charged 48 bytes on top of the text's own bytes.
    constexpr std::int64_t kLineSlot = 48;
    std::int64_t ends = 1;
    for (const Char c : text)
        ends += commaText ? c == u',' || c <= u' ' : c == u'\n' || c == u'\r';
    // Example for Text "a\r\nb": ends = 1 + 2 = 3, so the growth is the bytes of the 4 characters
    // plus 3 * 48 = 144.
    return std::int64_t(text.size() * sizeof(Char)) + ends * kLineSlot;
}

// What a list grows by when it loads the bytes from the stream's position to its end: the
// characters (at most two bytes each) and a line slot for each place where a line may end,
// counted in a pass over the bytes that leaves the position where it was.
std::int64_t LoadGrowth(TStream& stream) {
    constexpr std::int64_t kLineSlot = 48;
    constexpr std::int64_t kChunk = 65536;
    // The start is saved so the counting pass can rewind, and the list then loads from the very
    // place the count began.
    const std::int64_t start = stream.GetPosition();
    std::int64_t bytes = 0, ends = 1;
    std::vector<std::uint8_t> chunk(static_cast<size_t>(kChunk));
    // Reads in 64 KiB chunks until Read returns 0, so the memory used for counting stays the same
    // however large the stream is.
    for (std::int64_t got; (got = stream.Read(chunk.data(), kChunk)) > 0;) {
        // Runs the engine's run-time check between chunks, so a long count over a large stream is
        // not one unbroken step.
        fsCheckRunTime();
        bytes += got;
        ends += std::count_if(chunk.begin(), chunk.begin() + got, [](std::uint8_t b) { return b == 10 || b == 13; });
    }
    stream.SetPosition(start);
    // Example: 1000 bytes holding 9 LF bytes give 2 * 1000 + (1 + 9) * 48 = 2480.
    return 2 * bytes + ends * kLineSlot;
}

// Loading makes the lines of a whole file or stream at once: they count first.
void LoadStrings(TStrings& list, TfsScript* script, const String& fileName) {
    // The file is opened and counted only when fsFileSizeForGrowth reports a positive size;
    // otherwise nothing is charged and LoadFromFile runs directly.
    if (fsFileSizeForGrowth(fileName) > 0) {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        // The counting stream ends at the closing brace, so the file is closed before LoadFromFile
        // opens it again.
        fsChargeGrowth(script, &list, LoadGrowth(file));
    }
    list.LoadFromFile(fileName);
}

void LoadStrings(TStrings& list, TfsScript* script, TStream& stream) {
    // LoadGrowth puts the position back where it was, so LoadFromStream reads exactly the bytes
    // that were counted.
    fsChargeGrowth(script, &list, LoadGrowth(stream));
    list.LoadFromStream(stream);
}

// The item a script hands to AddItem or InsertItem of `parent`, which takes it over: one the
// script made (its module lets go of it) or one inside another item (it moves). A root that a
// document or the host holds cannot move, and neither can `parent` itself or one of its ancestors,
// which would make the tree a cycle.
TfsXMLItem& MovableItem(TfsScript* script, TfsXMLItem& parent, const Variant& value) {
    TfsXMLItem& item = fsArgRef<TfsXMLItem>(value);
    // Walks from parent up through its ancestors; meeting item on the way means item is parent
    // itself or one of its ancestors.
    for (const TfsXMLItem* p = &parent; p; p = p->Parent()) {
        if (p == &item)
            throw EInvalidOperation(u"An XML item cannot be put inside itself or its own children");
    }
    // An item with a parent may always move out of it. An item without a parent may move only if a
    // module of this script keeps it, which is the case for items the script created.
    if (!item.Parent() && !fsModuleKeeping(script, &item))
        throw EInvalidOperation(u"This XML item belongs to its document and cannot be moved");
    return item;
}

// Hands `item` over to its new parent: a module that kept it keeps it no longer.
void ItemMoved(TfsScript* script, TfsXMLItem& item) {
    // Callers run this after AddItem or InsertItem has taken the item. If the insertion throws,
    // this is never reached and the module still holds the item.
    if (TfsBindingModule* module = fsModuleKeeping(script, &item))
        module->Disown(&item);
}

// The classes the handlers tell apart, looked up once.
struct TKnownClasses {
    TClass Collection = &TCollection::StaticClassInfo();
    TClass Component = &TComponent::StaticClassInfo();
    TClass List = &TList::StaticClassInfo();
    TClass MemoryStream = &TMemoryStream::StaticClassInfo();
    TClass Object = &TObject::StaticClassInfo();
    TClass Persistent = &TPersistent::StaticClassInfo();
    TClass Stream = &TStream::StaticClassInfo();
    TClass StringList = &TStringList::StaticClassInfo();
    TClass Strings = &TStrings::StaticClassInfo();
    TClass XMLDocument = &TfsXMLDocument::StaticClassInfo();
    TClass XMLItem = &TfsXMLItem::StaticClassInfo();
};

const TKnownClasses& Known() {
    // A function-local static is built once, on first use, even when several threads reach it at
    // the same time, and it lives until the program exits.
    static const TKnownClasses known;
    return known;
}

} // namespace

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    // One shared event each for methods, getters and setters; the handlers tell members apart by
    // classType and name.
    const auto method = fsMethodEvent(this);
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);
    // ctor makes a constructor event that remembers the class the constructor was registered on
    // (on). Construct chooses how to build from that, while c is the class the script named in its
    // Create call.
    auto ctor = [this](const String& on) {
        return [this, on](TObject*, TClass c, const String&, TfsMethodHelper* h) { return Construct(c, on, h); };
    };

    // TFileStream's constructor takes only the low 16 bits of the mode. The three so* values are
    // the ones Origin accepts.
    s.AddConst(u"fmCreate", u"Integer", 65280);
    s.AddConst(u"fmOpenRead", u"Integer", 0);
    s.AddConst(u"fmOpenWrite", u"Integer", 1);
    s.AddConst(u"fmOpenReadWrite", u"Integer", 2);
    s.AddConst(u"fmShareExclusive", u"Integer", 16);
    s.AddConst(u"fmShareDenyWrite", u"Integer", 32);
    s.AddConst(u"fmShareDenyNone", u"Integer", 64);
    s.AddConst(u"soFromBeginning", u"Integer", 0);
    s.AddConst(u"soFromCurrent", u"Integer", 1);
    s.AddConst(u"soFromEnd", u"Integer", 2);
    // Duplicates is read and written as the integer position in this list, so the order must match
    // the native TDuplicates values dupIgnore..dupError.
    s.AddEnum(u"TDuplicates", u"dupIgnore, dupAccept, dupError");
    s.AddEnum(u"TPrinterOrientation", u"poPortrait, poLandscape");

    // AddClass may return null, and then that class's members are skipped. The second argument
    // names the script-side parent class and is empty for TObject.
    if (auto* c = s.AddClass(Cls(TObject::StaticClassInfo()), String())) {
        c->AddConstructor(u"constructor Create", ctor(u"TObject"));
        c->AddMethod(u"procedure Free", method);
        c->AddMethod(u"function ClassName: String", method);
    }
    if (auto* c = s.AddClass(Cls(TPersistent::StaticClassInfo()), u"TObject"))
        c->AddMethod(u"procedure Assign(Source: TPersistent)", method);
    s.AddClass(Cls(TCollectionItem::StaticClassInfo()), u"TPersistent");
    if (auto* c = s.AddClass(Cls(TCollection::StaticClassInfo()), u"TPersistent")) {
        c->AddMethod(u"procedure Clear", method);
        c->AddProperty(u"Count", u"Integer", getter);
        c->AddDefaultProperty(u"Items", u"Integer", u"TCollectionItem", method, true);
    }
    if (auto* c = s.AddClass(Cls(TList::StaticClassInfo()), u"TObject")) {
        c->AddMethod(u"function Add(Item: TObject): Integer", method);
        c->AddMethod(u"procedure Clear", method);
        c->AddMethod(u"procedure Delete(Index: Integer)", method);
        c->AddMethod(u"function IndexOf(Item: TObject): Integer", method);
        c->AddMethod(u"procedure Insert(Index: Integer; Item: TObject)", method);
        c->AddMethod(u"function Remove(Item: TObject): Integer", method);
        c->AddProperty(u"Count", u"Integer", getter);
        c->AddDefaultProperty(u"Items", u"Integer", u"TObject", method);
    }
    if (auto* c = s.AddClass(Cls(TStrings::StaticClassInfo()), u"TPersistent")) {
        c->AddConstructor(u"constructor Create", ctor(u"TStrings"));
        c->AddMethod(u"function Add(const S: string): Integer", method);
        c->AddMethod(u"function AddObject(const S: string; AObject: TObject): Integer", method);
        c->AddMethod(u"procedure Clear", method);
        c->AddMethod(u"procedure Delete(Index: Integer)", method);
        c->AddMethod(u"function IndexOf(const S: string): Integer", method);
        c->AddMethod(u"function IndexOfName(const Name: string): Integer", method);
        c->AddMethod(u"function IndexOfObject(AObject: TObject): Integer", method);
        c->AddMethod(u"procedure Insert(Index: Integer; const S: string)", method);
        c->AddMethod(u"procedure InsertObject(Index: Integer; const S: string; AObject: TObject)", method);
        c->AddMethod(u"procedure LoadFromFile(const FileName: string)", method);
        c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
        c->AddMethod(u"procedure SaveToFile(const FileName: string)", method);
        c->AddMethod(u"procedure Move(CurIndex, NewIndex: Integer)", method);
        c->AddMethod(u"procedure SaveToStream(Stream: TStream)", method);
        c->AddProperty(u"CommaText", u"string", getter, setter);
        c->AddProperty(u"Count", u"Integer", getter);
        c->AddIndexProperty(u"Names", u"Integer", u"string", method, true);
        c->AddIndexProperty(u"Objects", u"Integer", u"TObject", method);
        c->AddIndexProperty(u"Values", u"String", u"string", method);
        c->AddDefaultProperty(u"Strings", u"Integer", u"string", method);
        c->AddProperty(u"Text", u"string", getter, setter);
    }
    if (auto* c = s.AddClass(Cls(TStringList::StaticClassInfo()), u"TStrings")) {
        c->AddMethod(u"function Find(s: String; var Index: Integer): Boolean", method);
        c->AddMethod(u"procedure Sort", method);
        c->AddProperty(u"Duplicates", u"TDuplicates", getter, setter);
        c->AddProperty(u"Sorted", u"Boolean", getter, setter);
    }
    if (auto* c = s.AddClass(Cls(TStream::StaticClassInfo()), u"TObject")) {
        // Buffer is a var parameter: MethodHandler writes the text it read back into argument 0,
        // and the function result is the byte count.
        c->AddMethod(u"function Read(var Buffer: string; Count: Longint): Longint", method);
        c->AddMethod(u"function Write(Buffer: string; Count: Longint): Longint", method);
        c->AddMethod(u"function Seek(Offset: Longint; Origin: Word): Longint", method);
        c->AddMethod(u"function CopyFrom(Source: TStream; Count: Longint): Longint", method);
        c->AddProperty(u"Position", u"Longint", getter, setter);
        c->AddProperty(u"Size", u"Longint", getter);
    }
    if (auto* c = s.AddClass(Cls(TFileStream::StaticClassInfo()), u"TStream"))
        c->AddConstructor(u"constructor Create(Filename: String; Mode: Word)", ctor(u"TFileStream"));
    if (auto* c = s.AddClass(Cls(TMemoryStream::StaticClassInfo()), u"TStream")) {
        c->AddMethod(u"procedure Clear", method);
        c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
        c->AddMethod(u"procedure LoadFromFile(Filename: String)", method);
        c->AddMethod(u"procedure SaveToStream(Stream: TStream)", method);
        c->AddMethod(u"procedure SaveToFile(Filename: String)", method);
    }
    if (auto* c = s.AddClass(Cls(TComponent::StaticClassInfo()), u"TPersistent")) {
        // Routes to the TComponent case of Construct, where a non-nil AOwner makes the new
        // component through CreateComponent on that owner.
        c->AddConstructor(u"constructor Create(AOwner: TComponent)", ctor(u"TComponent"));
        c->AddProperty(u"Owner", u"TComponent", getter);
    }
    if (auto* c = s.AddClass(Cls(TfsXMLItem::StaticClassInfo()), u"TObject")) {
        c->AddConstructor(u"constructor Create", ctor(u"TfsXMLItem"));
        c->AddMethod(u"procedure AddItem(Item: TfsXMLItem)", method);
        c->AddMethod(u"procedure Clear", method);
        c->AddMethod(u"procedure InsertItem(Index: Integer; Item: TfsXMLItem)", method);
        c->AddMethod(u"function Add: TfsXMLItem", method);
        c->AddMethod(u"function Find(const Name: String): Integer", method);
        c->AddMethod(u"function FindItem(const Name: String): TfsXMLItem", method);
        c->AddMethod(u"function Root: TfsXMLItem", method);
        c->AddProperty(u"Data", u"Integer", getter, setter);
        c->AddProperty(u"Count", u"Integer", getter);
        c->AddDefaultProperty(u"Items", u"Integer", u"TfsXMLItem", method, true);
        c->AddIndexProperty(u"Prop", u"String", u"String", method);
        c->AddProperty(u"Name", u"String", getter, setter);
        c->AddProperty(u"Parent", u"TfsXMLItem", getter);
        c->AddProperty(u"Text", u"String", getter, setter);
    }
    if (auto* c = s.AddClass(Cls(TfsXMLDocument::StaticClassInfo()), u"TObject")) {
        c->AddConstructor(u"constructor Create", ctor(u"TfsXMLDocument"));
        c->AddMethod(u"procedure SaveToStream(Stream: TStream)", method);
        c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
        c->AddMethod(u"procedure SaveToFile(const FileName: String)", method);
        c->AddMethod(u"procedure LoadFromFile(const FileName: String)", method);
        c->AddProperty(u"Root", u"TfsXMLItem", getter);
    }
}

// Builds the object for a script's Create call, choosing the case by the class the constructor was
// registered on. Objects made without an owner are handed to Keep, and the object is returned as a
// Variant. A null classType raises before anything is built.
Variant TFunctions::Construct(TClass classType, const String& registeredOn, TfsMethodHelper* caller) {
    if (!classType)
        throw Exception(u"Create needs a class");
    if (registeredOn == u"TComponent") {
        // With a nil owner the component is made like a plain object and handed to Keep instead.
        auto* owner = fsArgObject<TComponent>(caller->GetVParam(0));
        if (owner)
            return Variant::FromObject(&classType->CreateComponent(*owner));
        return Variant::FromObject(Keep(classType->Create()));
    }
    if (registeredOn == u"TFileStream") {
        if (classType != Cls(TFileStream::StaticClassInfo()))
            throw Exception(u"%s cannot be created as a file stream", {ClassNameOf(classType)});
        // Only the low 16 bits reach TFileStream. For example, fmOpenRead or fmShareDenyWrite is 0
        // | 32 = 32, and fmCreate, 65280, fits in 16 bits and passes unchanged.
        const int mode = caller->GetVParam(1).AsInteger();
        return Variant::FromObject(
            Keep(std::make_unique<TFileStream>(caller->GetVParam(0).AsString(), unsigned(mode & 0xFFFF))));
    }
    // TObject and TStrings: the named class's own construction.
    return Variant::FromObject(Keep(classType->Create()));
}

// Runs a TStrings member by its upper-case name. Procedures and unknown names return 0. Index
// properties arrive as NAME.GET and NAME.SET, with the index as argument 0 and, for SET, the value
// as argument 1.
Variant CallStringsMethod(TStrings& list, const TfsMemberName& name, TfsMethodHelper* caller) {
    Variant result = 0;
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    auto* l = &list;
    // Loads go through LoadStrings so their growth is charged before the list changes. A save to a
    // stream goes through fsSaveIntoStream together with the script. Objects are stored with the
    // tracked Add, Insert and Put variants and read back through LiveObject.
    if (name == u"ADD")
        result = l->Add(arg(0).AsString());
    else if (name == u"ADDOBJECT")
        result = l->AddTrackedObject(arg(0).AsString(), fsScriptValueToObject(arg(1)));
    else if (name == u"CLEAR")
        l->Clear();
    else if (name == u"DELETE")
        l->Delete(arg(0).AsInteger());
    else if (name == u"INDEXOF")
        result = l->IndexOf(arg(0).AsString());
    else if (name == u"INDEXOFNAME")
        result = l->IndexOfName(arg(0).AsString());
    else if (name == u"INDEXOFOBJECT")
        result = l->IndexOfObject(fsScriptValueToObject(arg(0)));
    else if (name == u"INSERT")
        l->Insert(arg(0).AsInteger(), arg(1).AsString());
    else if (name == u"INSERTOBJECT")
        l->InsertTrackedObject(arg(0).AsInteger(), arg(1).AsString(), fsScriptValueToObject(arg(2)));
    else if (name == u"LOADFROMFILE")
        LoadStrings(*l, caller->Prog, arg(0).AsString());
    else if (name == u"LOADFROMSTREAM")
        LoadStrings(*l, caller->Prog, fsArgRef<TStream>(arg(0)));
    else if (name == u"SAVETOFILE")
        l->SaveToFile(arg(0).AsString());
    else if (name == u"MOVE")
        l->Move(arg(0).AsInteger(), arg(1).AsInteger());
    else if (name == u"SAVETOSTREAM")
        fsSaveIntoStream(caller->Prog, fsArgRef<TStream>(arg(0)), [l](TStream& to) { l->SaveToStream(to); });
    else if (name == u"NAMES.GET")
        result = l->Names(arg(0).AsInteger());
    else if (name == u"OBJECTS.GET")
        result = fsObjectValue(l->LiveObject(arg(0).AsInteger()));
    else if (name == u"OBJECTS.SET")
        l->PutTrackedObject(arg(0).AsInteger(), fsScriptValueToObject(arg(1)));
    else if (name == u"VALUES.GET")
        result = l->Values(arg(0).AsString());
    else if (name == u"VALUES.SET")
        l->SetValue(arg(0).AsString(), arg(1).AsString());
    else if (name == u"STRINGS.GET")
        result = l->Get(arg(0).AsInteger());
    else if (name == u"STRINGS.SET")
        l->Put(arg(0).AsInteger(), arg(1).AsString());
    return result;
}

// Branches by exact equality on classType, so each member is handled only in the branch of the
// class that registered it. Procedures and names that match no branch return 0.
Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    const TKnownClasses& k = Known();
    Variant result = 0;
    // The instance is checked against classType before any of the static_casts below treat it as
    // that class.
    fsCheckInstance(instance, classType);
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    if (classType == k.Object) {
        if (name == u"FREE")
            fsScriptFree(Script(), instance);
        else if (name == u"CLASSNAME")
            result = instance->ClassName();
    } else if (classType == k.Persistent) {
        if (name == u"ASSIGN") {
            TPersistent* source = fsArgObject<TPersistent>(arg(0));
            // An object shared by every script of the process (the global report variables) is
            // written, or read as the source, under its lock.
            std::unique_lock<std::shared_mutex> write;
            // The target is locked exclusively and the source shared. When source is the instance
            // itself, only the exclusive lock is taken, because locking the same mutex a second
            // time from this thread would deadlock.
            std::shared_lock<std::shared_mutex> read;
            if (std::shared_mutex* m = fsSharedObjectLock(instance))
                write = std::unique_lock(*m);
            if (std::shared_mutex* m = source != instance ? fsSharedObjectLock(source) : nullptr)
                read = std::shared_lock(*m);
            // The charge is the heap the source holds, since the target may come to hold a copy of
            // it. A nil source charges nothing and is passed to Assign as it is.
            if (source)
                fsChargeGrowth(Script(), instance, std::int64_t(HeapHeldBy(*source)));
            static_cast<TPersistent*>(instance)->Assign(source);
        }
    } else if (classType == k.Collection) {
        auto* c = static_cast<TCollection*>(instance);
        // Clear and Items run under the exclusive lock of a shared collection, which is held until
        // this branch ends.
        std::unique_lock<std::shared_mutex> lock;
        if (std::shared_mutex* m = fsSharedObjectLock(c))
            lock = std::unique_lock(*m);
        if (name == u"CLEAR")
            c->Clear();
        else if (name == u"ITEMS.GET")
            result = fsObjectValue(c->Items(arg(0).AsInteger()));
    } else if (classType == k.List) {
        auto* l = static_cast<TList*>(instance);
        if (name == u"ADD")
            result = l->Add(fsScriptValueToObject(arg(0)));
        else if (name == u"CLEAR")
            l->Clear();
        else if (name == u"DELETE")
            l->Delete(arg(0).AsInteger());
        else if (name == u"INDEXOF")
            result = l->IndexOf(fsScriptValueToObject(arg(0)));
        else if (name == u"INSERT")
            l->Insert(arg(0).AsInteger(), fsScriptValueToObject(arg(1)));
        else if (name == u"REMOVE")
            result = l->Remove(fsScriptValueToObject(arg(0)));
        else if (name == u"ITEMS.GET")
            result = fsObjectValue(l->Get(arg(0).AsInteger()));
        else if (name == u"ITEMS.SET")
            l->Put(arg(0).AsInteger(), fsScriptValueToObject(arg(1)));
    } else if (classType == k.Strings) {
        result = CallStringsMethod(*static_cast<TStrings*>(instance), name, caller);
    } else if (classType == k.StringList) {
        auto* l = static_cast<TStringList*>(instance);
        if (name == u"FIND") {
            int index = 0;
            // Find returns whether the string was found and writes the index into the var argument
            // 1 either way.
            result = l->Find(arg(0).AsString(), index);
            caller->SetVParam(1, index);
        } else if (name == u"SORT") {
            l->Sort();
        }
    } else if (classType == k.Stream) {
        auto* st = static_cast<TStream*>(instance);
        if (name == u"READ") {
            // One byte per character (Latin-1), so that what Write stored reads back unchanged.
            const std::int64_t count = std::max<std::int64_t>(0, arg(1).AsInt64());
            // The buffer is capped at the stream's size, so a huge Count never allocates more. For
            // example, Count 100 on a 40-byte stream allocates 40 bytes, and Read returns only
            // what lies after the position.
            std::vector<std::uint8_t> bytes(size_t(std::min<std::int64_t>(count, st->GetSize())));
            // With an empty buffer, Read is not called and the result is 0.
            const std::int64_t got = bytes.empty() ? 0 : st->Read(bytes.data(), std::int64_t(bytes.size()));
            String text(size_t(got), u'\0');
            for (std::int64_t i = 0; i < got; ++i)
                text[size_t(i)] = char16_t(bytes[size_t(i)]);
            caller->SetVParam(0, text);
            result = static_cast<long long>(got);
        } else if (name == u"WRITE") {
            // One byte per character (the low byte), and never more than the text holds.
            const String text = arg(0).AsString();
            // Count is clamped to 0..length of the text. For example, Write('abc', 10) writes 3
            // bytes and returns what Write reports.
            const std::int64_t count = std::clamp<std::int64_t>(arg(1).AsInt64(), 0, std::int64_t(text.size()));
            // The growth is charged from the current position before any byte is written.
            fsChargeGrowth(Script(), st, fsStreamGrowth(*st, st->GetPosition(), count));
            std::vector<std::uint8_t> bytes(static_cast<size_t>(count));
            for (std::int64_t i = 0; i < count; ++i)
                bytes[size_t(i)] = std::uint8_t(text[size_t(i)] & 0xFF);
            result = static_cast<long long>(count ? st->Write(bytes.data(), count) : 0);
        } else if (name == u"SEEK") {
            // Origin raises for an origin other than 0, 1 or 2 before Seek runs.
            result = static_cast<long long>(st->Seek(arg(0).AsInt64(), Origin(arg(1))));
        } else if (name == u"COPYFROM") {
            TStream& source = fsArgRef<TStream>(arg(0));
            std::int64_t count = arg(1).AsInt64();
            // A Count of zero or less copies the whole source: the source is rewound to 0 and
            // Count becomes its size.
            if (count <= 0) {
                source.SetPosition(0);
                count = source.GetSize();
            }
            fsChargeGrowth(Script(), st, fsStreamGrowth(*st, st->GetPosition(), count));
            // The buffer is at most 1 MiB however large the count is. Each pass moves min(left, 1
            // MiB), so 2.5 MiB is copied as 1, then 1, then 0.5 MiB.
            std::vector<std::uint8_t> buffer(size_t(std::min(count, CopyBufferSize)));
            std::int64_t left = count;
            while (left > 0) {
                const std::int64_t n = std::min(left, CopyBufferSize);
                source.ReadBuffer(buffer.data(), n);
                st->WriteBuffer(buffer.data(), n);
                left -= n;
            }
            // The result is the count asked for, or the source size when rewound, since the loop
            // moves all of it.
            result = static_cast<long long>(count);
        }
    } else if (classType == k.MemoryStream) {
        auto* m = static_cast<TMemoryStream*>(instance);
        if (name == u"CLEAR") {
            m->Clear();
        } else if (name == u"LOADFROMSTREAM") {
            TStream& source = fsArgRef<TStream>(arg(0));
            // Charged as a fill of the source's full size starting at offset 0 of the memory
            // stream.
            fsChargeGrowth(Script(), m, fsStreamGrowth(*m, 0, source.GetSize()));
            m->LoadFromStream(source);
        } else if (name == u"LOADFROMFILE") {
            // The charge uses the size fsFileSizeForGrowth reports for the file name before the
            // file is loaded.
            fsChargeGrowth(Script(), m, fsStreamGrowth(*m, 0, fsFileSizeForGrowth(arg(0).AsString())));
            m->LoadFromFile(arg(0).AsString());
        } else if (name == u"SAVETOSTREAM") {
            TStream& target = fsArgRef<TStream>(arg(0));
            // Saving a memory stream into itself charges nothing.
            if (&target != m)
                fsChargeGrowth(Script(), &target, fsStreamGrowth(target, target.GetPosition(), m->GetSize()));
            m->SaveToStream(target);
        } else if (name == u"SAVETOFILE")
            m->SaveToFile(arg(0).AsString());
    } else if (classType == k.XMLItem) {
        auto* x = static_cast<TfsXMLItem*>(instance);
        if (name == u"ADDITEM") {
            // MovableItem rejects cycles and fixed roots before anything changes; ItemMoved then
            // releases the module's hold once the item is placed.
            TfsXMLItem& item = MovableItem(Script(), *x, arg(0));
            x->AddItem(&item);
            ItemMoved(Script(), item);
        } else if (name == u"CLEAR") {
            x->Clear();
        } else if (name == u"INSERTITEM") {
            // For InsertItem the item is argument 1 and the index is argument 0.
            TfsXMLItem& item = MovableItem(Script(), *x, arg(1));
            x->InsertItem(arg(0).AsInteger(), &item);
            ItemMoved(Script(), item);
        } else if (name == u"ADD") {
            TfsXMLItem* item = x->Add();
            // Add creates the child inside x, so it is not handed to Keep; its heap size is
            // charged through fsChargeHostCall instead.
            fsChargeHostCall(fsObjectHeapBytes(item));
            result = Variant::FromObject(item);
        } else if (name == u"FIND") {
            result = x->Find(arg(0).AsString());
        } else if (name == u"FINDITEM") {
            result = Variant::FromObject(x->FindItem(arg(0).AsString()));
        } else if (name == u"ROOT") {
            result = Variant::FromObject(x->Root());
        } else if (name == u"ITEMS.GET") {
            result = Variant::FromObject(x->Items(arg(0).AsInteger()));
        } else if (name == u"PROP.GET") {
            result = x->GetProp(arg(0).AsString());
        } else if (name == u"PROP.SET") {
            x->SetProp(arg(0).AsString(), arg(1).AsString());
        }
    } else if (classType == k.XMLDocument) {
        auto* d = static_cast<TfsXMLDocument*>(instance);
        // A document read holds its texts in UTF-16 and an item per element: about four times
        // the bytes read.
        if (name == u"SAVETOSTREAM") {
            // Saving goes through fsSaveIntoStream with the script, as TStrings.SaveToStream does.
            fsSaveIntoStream(Script(), fsArgRef<TStream>(arg(0)), [d](TStream& to) { d->SaveToStream(to); });
        } else if (name == u"LOADFROMSTREAM") {
            TStream& stream = fsArgRef<TStream>(arg(0));
            // Only the bytes from the current position to the end are counted; for example, 1000
            // bytes left give a charge of 4000.
            fsChargeGrowth(Script(), d, 4 * (stream.GetSize() - stream.GetPosition()));
            d->LoadFromStream(stream);
        } else if (name == u"SAVETOFILE") {
            d->SaveToFile(arg(0).AsString());
        } else if (name == u"LOADFROMFILE") {
            // The file's size as reported by fsFileSizeForGrowth is charged four times over before
            // the load.
            fsChargeGrowth(Script(), d, 4 * fsFileSizeForGrowth(arg(0).AsString()));
            d->LoadFromFile(arg(0).AsString());
        }
    }
    return result;
}

// Reads a property by upper-case name in the same branch order as MethodHandler; unknown names
// give 0.
Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name) {
    const TKnownClasses& k = Known();
    Variant result = 0;
    fsCheckInstance(instance, classType);
    if (classType == k.Collection) {
        // Count of a shared collection is read under a shared lock, so readers do not block one
        // another but do wait for a writer such as Clear.
        std::shared_lock<std::shared_mutex> lock;
        if (std::shared_mutex* m = fsSharedObjectLock(instance))
            lock = std::shared_lock(*m);
        if (name == u"COUNT")
            result = static_cast<TCollection*>(instance)->Count();
    } else if (classType == k.List) {
        if (name == u"COUNT")
            result = static_cast<TList*>(instance)->Count();
    } else if (classType == k.Strings) {
        auto* l = static_cast<TStrings*>(instance);
        if (name == u"COMMATEXT")
            result = l->CommaText();
        else if (name == u"COUNT")
            result = l->Count();
        else if (name == u"TEXT")
            result = l->Text();
    } else if (classType == k.StringList) {
        auto* l = static_cast<TStringList*>(instance);
        if (name == u"DUPLICATES")
            result = int(l->Duplicates);
        else if (name == u"SORTED")
            result = l->Sorted();
    } else if (classType == k.Stream) {
        auto* st = static_cast<TStream*>(instance);
        if (name == u"POSITION")
            result = static_cast<long long>(st->GetPosition());
        else if (name == u"SIZE")
            result = static_cast<long long>(st->GetSize());
    } else if (classType == k.Component) {
        if (name == u"OWNER")
            result = fsObjectValue(static_cast<TComponent*>(instance)->Owner());
    } else if (classType == k.XMLItem) {
        auto* x = static_cast<TfsXMLItem*>(instance);
        if (name == u"DATA")
            result = int(reinterpret_cast<std::intptr_t>(x->Data()));
        else if (name == u"COUNT")
            result = x->Count();
        else if (name == u"NAME")
            result = x->Name();
        else if (name == u"PARENT")
            result = fsObjectValue(x->Parent());
        else if (name == u"TEXT")
            result = x->Text();
    } else if (classType == k.XMLDocument) {
        if (name == u"ROOT")
            result = Variant::FromObject(static_cast<TfsXMLDocument*>(instance)->Root());
    }
    return result;
}

void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value) {
    const TKnownClasses& k = Known();
    fsCheckInstance(instance, classType);
    if (classType == k.Strings) {
        auto* l = static_cast<TStrings*>(instance);
        // Text and CommaText both charge their estimated growth before the list changes;
        // LinesGrowth counts line ends differently for the two.
        if (name == u"COMMATEXT" || name == u"TEXT") {
            const String text = value.AsString();
            fsChargeGrowth(Script(), l, LinesGrowth(text, name == u"COMMATEXT"));
            if (name == u"TEXT")
                l->SetText(text);
            else
                l->SetCommaText(text);
        }
    } else if (classType == k.StringList) {
        auto* l = static_cast<TStringList*>(instance);
        if (name == u"DUPLICATES") {
            const int v = value.AsInteger();
            // A value outside dupIgnore..dupError, for example 3, raises ERangeError and leaves
            // Duplicates unchanged.
            if (v < dupIgnore || v > dupError)
                throw ERangeError(u"Range check error");
            l->Duplicates = TDuplicates(v);
        } else if (name == u"SORTED") {
            l->SetSorted(value.AsBoolean());
        }
    } else if (classType == k.Stream) {
        if (name == u"POSITION")
            static_cast<TStream*>(instance)->SetPosition(value.AsInt64());
    } else if (classType == k.XMLItem) {
        auto* x = static_cast<TfsXMLItem*>(instance);
        // Data holds the script's integer in the item's untyped slot.
        if (name == u"DATA")
            x->SetData(reinterpret_cast<void*>(std::intptr_t(value.AsInteger())));
        else if (name == u"NAME")
            x->SetName(value.AsString());
        else if (name == u"TEXT")
            x->SetText(value.AsString());
    }
}

// The factory that the bindings table lists for this module; each call builds a new TFunctions
// registered on the given script.
std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_classes
