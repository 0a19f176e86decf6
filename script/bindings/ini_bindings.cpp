/*
 * Registers the three ini-file script classes and carries their members to the platform ini
 * classes. Members registered on TCustomIniFile are handled directly in MethodHandler. The two
 * concrete classes share the operations FileOperation handles, and the in-memory class adds Clear,
 * GetStrings and SetStrings. An operation that fills a script list or the ini itself charges the
 * expected growth before it runs. A string list is kept in a section as Items0 to ItemsN-1 plus
 * Count, written by WriteTStrings and read back by ReadTStrings. On a file-backed ini, a change of
 * several keys goes through one in-memory working copy.
 */
#include "script/bindings/ini_bindings.h"

#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "script/engine/script_limits.h"

namespace vgl::fs_ini {

namespace {

// The operations both ini-file classes register, after their constructor (the in-memory class
// adds Clear, GetStrings and SetStrings before the two stream operations).
constexpr const char16_t* FileOperations[] = {
    u"procedure WriteString(const Section, Ident, Value: String)",
    u"function ReadString(const Section, Ident, Default: String): String;",
    u"procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)",
    u"procedure DeleteKey(const Section, Ident: String)",
    u"procedure ReadSection(const Section: String; Strings: TStrings)",
    u"procedure ReadSections(Strings: TStrings)",
    u"procedure ReadSectionValues(const Section: String; Strings: TStrings)",
    u"procedure EraseSection(const Section: String)",
};
// Registered only for TMemIniFile.
constexpr const char16_t* MemoryOperations[] = {
    u"procedure Clear",
    u"procedure GetStrings(List: TStrings)",
    u"procedure SetStrings(List: TStrings)",
};
// Registered for both TMemIniFile and TIniFile, after their other operations.
constexpr const char16_t* StreamOperations[] = {
    u"procedure SaveIniFileToStream(oStream: TStream)",
    u"procedure LoadIniFileFromStream(oStream: TStream)",
};

// The object argument a member cannot do without; nil raises naming the member.
template <class T> T& Needed(const Variant& value, TClass classType, const char16_t* member) {
    // The message names the script class, the member and T's class name, so a nil list passed to
    // TIniFile.ReadSection raises naming all three.
    T* obj = fsArgObject<T>(value);
    if (!obj)
        throw Exception(u"%s.%s needs a %s object",
                        {ClassNameOf(classType), String(member), T::StaticClassInfo().Name()});
    return *obj;
}

// A change of several keys at once: on an in-memory file directly, on a file-backed one through
// one reading and one writing of its file (it would rewrite the file at every key).
template <class F> void Change(TCustomIniFile& ini, F change) {
    // An in-memory file is changed in place, and nothing is written to disk here.
    if (auto* mem = dynamic_cast<TMemIniFile*>(&ini)) {
        change(*mem);
        return;
    }
    // The working copy loads the whole file and writes it back once. If the change raises,
    // UpdateFile is never reached and the file stays as it was.
    TMemIniFile work(ini.FileName());
    change(work);
    work.UpdateFile();
}

// A list ["a", "b"] in section S becomes Items0=a, Items1=b and Count=2. isClear first erases the
// section, so higher ItemsN keys and other keys left from earlier writes go too. Without it they
// stay.
void WriteTStrings(TCustomIniFile& ini, const String& section, const TStrings& list, bool isClear) {
    Change(ini, [&](TMemIniFile& work) {
        if (isClear)
            work.EraseSection(section);
        for (int i = 0; i < list.Count(); ++i)
            work.WriteString(section, u"Items" + IntToStr(i), list.Get(i));
        work.WriteInteger(section, u"Count", list.Count());
    });
}

// The values of a section's keys by upper-cased name, the first line of a name winning as in
// ReadString.
std::unordered_map<String, String> SectionValues(const TCustomIniFile& ini, const String& section) {
    // Each line is name=value and is split at the first '=', so a value may itself contain '='.
    // Lines without '=' are skipped. emplace keeps the first of duplicate names. Upper-casing the
    // name makes lookups ignore case.
    TStringList lines;
    ini.ReadSectionValues(section, lines);
    std::unordered_map<String, String> values;
    values.reserve(size_t(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) {
        const String line = lines.Get(i);
        const size_t eq = line.find(u'=');
        if (eq != String::npos)
            values.emplace(UpperCase(StringView(line).substr(0, eq)), line.substr(eq + 1));
    }
    return values;
}

// Reads a list that WriteTStrings wrote. A Count beyond the section's keys cannot come from
// WriteTStrings: the section is damaged, and nothing is read.
void ReadTStrings(const TCustomIniFile& ini, const String& section, TStrings& list, bool isClear) {
    // A missing Count reads as 0. A zero or negative Count reads nothing, though isClear still
    // clears the list.
    const int count = ini.ReadInteger(section, u"Count", 0);
    const std::unordered_map<String, String> values = SectionValues(ini, section);
    // The Count key is among the section's keys. Count=3 with keys Count, Items0 and Items1
    // passes, and Items2 reads as empty. Count=5 with those same three keys raises.
    if (count > 0 && size_t(count) > values.size())
        throw EIniFileException(u"Section %s is damaged: its Count %d is more than its %d keys",
                                {section, count, int(values.size())});
    // Items are collected in a separate list first, so a raise while reading leaves the script's
    // list untouched. The scope guard ends the update even if Clear or AddStrings raises.
    TStringList read;
    for (int i = 0; i < count; ++i) {
        const auto it = values.find(u"ITEMS" + IntToStr(i));
        read.Add(it == values.end() ? String() : it->second);
    }
    list.BeginUpdate();
    const TScopeExit endUpdate([&] { list.EndUpdate(); });
    if (isClear)
        list.Clear();
    list.AddStrings(read);
}

// The list is always cleared and then gets only the values, split at the first '='. A line without
// '=' adds an empty string, so each section line still has a slot.
void ReadSectionValuesEx(const TCustomIniFile& ini, const String& section, TStrings& strings) {
    TStringList lines;
    ini.ReadSectionValues(section, lines);
    strings.BeginUpdate();
    const TScopeExit endUpdate([&] { strings.EndUpdate(); });
    strings.Clear();
    for (int i = 0; i < lines.Count(); ++i) {
        const String line = lines.Get(i);
        const size_t eq = line.find(u'=');
        strings.Add(eq == String::npos ? String() : line.substr(eq + 1));
    }
}

// The lines of the whole file: a file-backed one's from its file (none when there is no file yet),
// an in-memory one's current contents.
void SaveToStream(const TCustomIniFile& ini, TStream& stream) {
    // A file-backed ini with an empty file name, or whose file does not exist, saves an empty
    // list. An in-memory ini saves its current contents, including changes not yet written to
    // disk.
    TStringList lines;
    if (const auto* mem = dynamic_cast<const TMemIniFile*>(&ini))
        mem->GetStrings(lines);
    else if (!ini.FileName().empty() && FileExists(ini.FileName()))
        lines.LoadFromFile(ini.FileName());
    lines.SaveToStream(stream);
}

// On a file-backed ini the stream's lines replace the file's whole contents.
void LoadFromStream(TCustomIniFile& ini, TStream& stream) {
    TStringList lines;
    lines.LoadFromStream(stream);
    if (auto* mem = dynamic_cast<TMemIniFile*>(&ini))
        mem->SetStrings(lines);
    else
        lines.SaveToFile(ini.FileName());
}

// What the contents of `ini` come to as lines: for a file-backed one, its file in UTF-16 and a
// slot per line of about 32 bytes of the file.
std::int64_t ContentsBytes(const TCustomIniFile& ini) {
    // A 1000-byte file is charged 4000 bytes.
    if (const auto* mem = dynamic_cast<const TMemIniFile*>(&ini))
        return std::int64_t(HeapHeldBy(*mem));
    return 4 * fsFileSizeForGrowth(ini.FileName());
}

// The operations both ini-file classes register. Those that fill a list the script gave, or the
// ini file from a list or stream, count the growth first.
Variant FileOperation(TCustomIniFile& ini, TClass classType, const TfsMemberName& name, TfsMethodHelper* caller) {
    // The charge comes first. List-filling reads are charged to the script's list, which is
    // argument 1, or argument 0 for ReadSections. A stream load is charged to the ini at 4 bytes
    // per byte from the stream's position to its end.
    Variant result = 0;
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    if (name == u"READSECTIONVALUESEX" || name == u"READSECTION" || name == u"READSECTIONVALUES")
        fsChargeGrowth(caller->Prog, fsArgObject<TStrings>(arg(1)), ContentsBytes(ini));
    else if (name == u"READSECTIONS")
        fsChargeGrowth(caller->Prog, fsArgObject<TStrings>(arg(0)), ContentsBytes(ini));
    else if (name == u"LOADINIFILEFROMSTREAM")
        if (auto* stream = fsArgObject<TStream>(arg(0)))
            fsChargeGrowth(caller->Prog, &ini, 4 * (stream->GetSize() - stream->GetPosition()));
    if (name == u"WRITESTRING") {
        ini.WriteString(arg(0).AsString(), arg(1).AsString(), arg(2).AsString());
    } else if (name == u"READSTRING") {
        result = ini.ReadString(arg(0).AsString(), arg(1).AsString(), arg(2).AsString());
    } else if (name == u"READSECTIONVALUESEX") {
        ReadSectionValuesEx(ini, arg(0).AsString(), Needed<TStrings>(arg(1), classType, u"ReadSectionValuesEx"));
    } else if (name == u"DELETEKEY") {
        ini.DeleteKey(arg(0).AsString(), arg(1).AsString());
    } else if (name == u"READSECTION") {
        ini.ReadSection(arg(0).AsString(), Needed<TStrings>(arg(1), classType, u"ReadSection"));
    } else if (name == u"READSECTIONS") {
        ini.ReadSections(Needed<TStrings>(arg(0), classType, u"ReadSections"));
    } else if (name == u"READSECTIONVALUES") {
        ini.ReadSectionValues(arg(0).AsString(), Needed<TStrings>(arg(1), classType, u"ReadSectionValues"));
    } else if (name == u"ERASESECTION") {
        ini.EraseSection(arg(0).AsString());
    } else if (name == u"SAVEINIFILETOSTREAM") {
        // Without a stream there is nothing to save to.
        if (auto* stream = fsArgObject<TStream>(arg(0)))
            fsSaveIntoStream(caller->Prog, *stream, [&ini](TStream& to) { SaveToStream(ini, to); });
    } else if (name == u"LOADINIFILEFROMSTREAM") {
        // A nil stream loads nothing and does not raise.
        if (auto* stream = fsArgObject<TStream>(arg(0)))
            LoadFromStream(ini, *stream);
    }
    return result;
}

} // namespace

// The TCustomIniFile members are registered once, on the base class, and the subclasses reach them
// by inheritance. TIniFile has no constructor of its own, so TIniFile.Create reaches the base
// constructor with TIniFile as the named class.
TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    const auto method = fsMethodEvent(this);
    const auto getter = fsGetterEvent(this);
    auto ctor = [this](TClass on) {
        return [this, on](TObject*, TClass c, const String&, TfsMethodHelper* h) { return Construct(c, on, h); };
    };

    if (auto* c = s.AddClass(Cls<TCustomIniFile>(), u"TObject")) {
        c->AddConstructor(u"constructor Create(const FileName: String)", ctor(Cls<TCustomIniFile>()));
        for (const char16_t* syntax : {
                 u"function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt",
                 u"procedure WriteInteger(const Section, Ident: String; Value: LongInt)",
                 u"function ReadBool(const Section, Ident: String; Default: Boolean): Boolean",
                 u"procedure WriteBool(const Section, Ident: String; Value: Boolean)",
                 u"function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime",
                 u"procedure WriteDate(const Section, Name: String; Value: TDateTime)",
                 u"function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 u"procedure WriteDateTime(const Section, Name: String; Value: TDateTime)",
                 u"function ReadFloat(const Section, Name: String; Default: Double): Double",
                 u"procedure WriteFloat(const Section, Name: String; Value: Double)",
                 u"function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 u"procedure WriteTime(const Section, Name: String; Value: TDateTime);",
                 u"function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer",
                 u"procedure WriteBinaryStream(const Section, Name: String; Value: TStream)",
                 u"function SectionExists(const Section: String): Boolean",
                 u"function ValueExists(const Section, Ident: String): Boolean",
                 u"procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)",
                 u"function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;",
             })
            c->AddMethod(syntax, method);
        // FileName has no setter, so scripts can only read it.
        c->AddProperty(u"FileName", u"String", getter);
    }
    if (auto* c = s.AddClass(Cls<TMemIniFile>(), u"TCustomIniFile")) {
        c->AddConstructor(u"constructor Create(const FileName: String)", ctor(Cls<TMemIniFile>()));
        for (const char16_t* syntax : FileOperations)
            c->AddMethod(syntax, method);
        for (const char16_t* syntax : MemoryOperations)
            c->AddMethod(syntax, method);
        for (const char16_t* syntax : StreamOperations)
            c->AddMethod(syntax, method);
    }
    // A file-backed ini gets no Clear, GetStrings or SetStrings.
    if (auto* c = s.AddClass(Cls<TIniFile>(), u"TCustomIniFile")) {
        for (const char16_t* syntax : FileOperations)
            c->AddMethod(syntax, method);
        for (const char16_t* syntax : StreamOperations)
            c->AddMethod(syntax, method);
    }
}

Variant TFunctions::Construct(TClass classType, TClass registeredOn, TfsMethodHelper* caller) {
    if (!classType)
        throw Exception(u"Create needs a class");
    // The file name is read before the class is checked, even when the class then raises.
    const String fileName = caller->GetVParam(0).AsString();
    // TMemIniFile.Create comes through its own registration, and TIniFile.Create through the base
    // one. Any other class, including a further subclass, raises.
    if (registeredOn == Cls<TMemIniFile>() && classType == Cls<TMemIniFile>())
        return Variant::FromObject(Keep(std::make_unique<TMemIniFile>(fileName)));
    if (registeredOn == Cls<TCustomIniFile>() && classType == Cls<TIniFile>())
        return Variant::FromObject(Keep(std::make_unique<TIniFile>(fileName)));
    if (classType == Cls<TCustomIniFile>())
        throw Exception(u"TCustomIniFile is abstract: create a TIniFile or a TMemIniFile");
    throw Exception(u"%s cannot be created as an ini file", {ClassNameOf(classType)});
}

Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    Variant result = 0;
    fsCheckInstance(instance, classType);
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    // Base-class members arrive under TCustomIniFile whichever concrete class the instance is.
    if (classType == Cls<TCustomIniFile>()) {
        auto& ini = *static_cast<TCustomIniFile*>(instance);
        if (name == u"READINTEGER") {
            result = ini.ReadInteger(arg(0).AsString(), arg(1).AsString(), arg(2).AsInteger());
        } else if (name == u"WRITEINTEGER") {
            ini.WriteInteger(arg(0).AsString(), arg(1).AsString(), arg(2).AsInteger());
        } else if (name == u"READBOOL") {
            result = ini.ReadBool(arg(0).AsString(), arg(1).AsString(), arg(2).AsBoolean());
        } else if (name == u"WRITEBOOL") {
            ini.WriteBool(arg(0).AsString(), arg(1).AsString(), arg(2).AsBoolean());
        } else if (name == u"READDATE") {
            result = Variant::FromDate(ini.ReadDate(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate()));
        } else if (name == u"WRITEDATE") {
            ini.WriteDate(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate());
        } else if (name == u"READDATETIME") {
            result = Variant::FromDate(ini.ReadDateTime(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate()));
        } else if (name == u"WRITEDATETIME") {
            ini.WriteDateTime(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate());
        } else if (name == u"READFLOAT") {
            result = ini.ReadFloat(arg(0).AsString(), arg(1).AsString(), arg(2).AsDouble());
        } else if (name == u"WRITEFLOAT") {
            ini.WriteFloat(arg(0).AsString(), arg(1).AsString(), arg(2).AsDouble());
        } else if (name == u"READTIME") {
            result = Variant::FromDate(ini.ReadTime(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate()));
        } else if (name == u"WRITETIME") {
            ini.WriteTime(arg(0).AsString(), arg(1).AsString(), arg(2).AsDate());
        } else if (name == u"READBINARYSTREAM") {
            TStream& stream = Needed<TStream>(arg(2), classType, u"ReadBinaryStream");
            // The platform's result is widened to long long for the script.
            result = static_cast<long long>(ini.ReadBinaryStream(arg(0).AsString(), arg(1).AsString(), stream));
        } else if (name == u"WRITEBINARYSTREAM") {
            TStream& stream = Needed<TStream>(arg(2), classType, u"WriteBinaryStream");
            // Two hex digits of two bytes each per byte.
            fsChargeGrowth(Script(), &ini, 4 * (stream.GetSize() - stream.GetPosition()));
            ini.WriteBinaryStream(arg(0).AsString(), arg(1).AsString(), stream);
        } else if (name == u"SECTIONEXISTS") {
            result = ini.SectionExists(arg(0).AsString());
        } else if (name == u"VALUEEXISTS") {
            result = ini.ValueExists(arg(0).AsString(), arg(1).AsString());
        } else if (name == u"WRITETSTRINGS") {
            const TStrings& list = Needed<TStrings>(arg(1), classType, u"WriteTStrings");
            // The heap the list holds is charged to the ini before any key is written.
            fsChargeGrowth(Script(), &ini, std::int64_t(HeapHeldBy(list)));
            WriteTStrings(ini, arg(0).AsString(), list, arg(2).AsBoolean());
        } else if (name == u"READTSTRINGS") {
            TStrings& list = Needed<TStrings>(arg(1), classType, u"ReadTStrings");
            // The whole ini is charged to the list, though only one section is read.
            fsChargeGrowth(Script(), &list, ContentsBytes(ini));
            ReadTStrings(ini, arg(0).AsString(), list, arg(2).AsBoolean());
            // The script-side declaration returns a string, and it is always empty.
            result = String();
        }
    } else if (classType == Cls<TMemIniFile>()) {
        auto& ini = *static_cast<TMemIniFile*>(instance);
        if (name == u"CLEAR") {
            ini.Clear();
        } else if (name == u"GETSTRINGS") {
            TStrings& list = Needed<TStrings>(arg(0), classType, u"GetStrings");
            fsChargeGrowth(Script(), &list, ContentsBytes(ini));
            ini.GetStrings(list);
        } else if (name == u"SETSTRINGS") {
            const TStrings& list = Needed<TStrings>(arg(0), classType, u"SetStrings");
            fsChargeGrowth(Script(), &ini, std::int64_t(HeapHeldBy(list)));
            ini.SetStrings(list);
        } else {
            // Every other name goes to the operations the two concrete classes share.
            result = FileOperation(ini, classType, name, caller);
        }
    } else if (classType == Cls<TIniFile>()) {
        result = FileOperation(*static_cast<TIniFile*>(instance), classType, name, caller);
    }
    return result;
}

Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name) {
    Variant result = 0;
    fsCheckInstance(instance, classType);
    // Only FileName is readable; other names read as 0.
    if (classType == Cls<TCustomIniFile>() && name == u"FILENAME")
        result = static_cast<TCustomIniFile*>(instance)->FileName();
    return result;
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_ini
