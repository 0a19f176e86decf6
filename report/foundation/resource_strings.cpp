/*
 * Keeps the report engine's string table as a map from upper-cased key to an index into a list of
 * texts. It is filled by AddW and by the loaders built on it: "key=value" lines, XML documents,
 * language files and embedded resources. Each XML load ends by copying the table's texts into the
 * script engine's message block, and an entry the table lacks takes its key name. The constructor
 * lists the installed languages from the .frc files beside the program. The process-wide table and
 * the script message block are function-local statics, each made on its first call.
 */
#include "report/foundation/resource_strings.h"

#include "platform/graphics/image_list.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

// Function-local static, built on the first call; C++ makes that first construction thread-safe.
TfsScriptMessages& fsScriptMessages() {
    static TfsScriptMessages messages;
    return messages;
}

TfrxResources::TfrxResources() {
    // Only the language list is filled here; the table stays empty until something loads texts.
    FillLanguages();
}

// "mbError" and "MBERROR" find the same text. A stored "!Save" comes back as "Save", and a missing
// key "Foo" comes back as "Foo".
String TfrxResources::Get(const String& strName) const {
    const auto it = FNames.find(AnsiUpperCase(strName));
    String text = it != FNames.end() ? FValues.Get(it->second) : strName;
    if (!text.empty() && text[0] == u'!')
        text.erase(0, 1);
    return text;
}

void TfrxResources::AddW(const String& ref, const String& str) {
    // The index offered is the next free slot of FValues, so a new key's text must be appended at
    // once to keep every index in FNames pointing at its own text.
    const auto [it, added] = FNames.try_emplace(AnsiUpperCase(ref), FValues.Count());
    if (added)
        FValues.Add(str);
    else
        FValues.Put(it->second, str);
}

void TfrxResources::Add(const String& ref, const AnsiString& str) {
    AddW(ref, AnsiToString(str));
}

// "a=b=c" adds key "a" with the text "b=c", since only the first "=" splits the line.
void TfrxResources::AddStrings(const String& str) {
    TStringList lines;
    lines.SetText(str);
    for (int i = 0; i < lines.Count(); ++i) {
        const String line = lines.Get(i);
        const size_t eq = line.find(u'=');
        // Skips "=x" (empty key), "x=" (empty value) and lines without "=".
        if (eq == String::npos || eq == 0 || eq + 1 == line.size())
            continue;
        AddW(line.substr(0, eq), line.substr(eq + 1));
    }
}

void TfrxResources::AddXML(std::string_view str) {
    // The bytes go unchanged into a string stream and are parsed as XML by LoadFromStream.
    TStringStream stream{RawByteString(str)};
    LoadFromStream(stream);
}

void TfrxResources::LoadFromFile(const String& fileName) {
    // A missing file returns quietly and leaves the table as it was.
    if (!FileExists(fileName))
        return;
    // Opened without denying others access, so another holder of the file doesn't block the read.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(file);
}

void TfrxResources::LoadFromStream(TStream& stream) {
    TfrxXMLDocument doc;
    doc.LoadFromStream(stream);
    const TfrxXMLItem* root = doc.Root();
    // Any other root adds nothing and leaves FCP alone; the script messages are still refreshed
    // below.
    if (root->Name() == u"Resources") {
        // A missing or non-numeric CodePage raises here, before any text of the document is added.
        FCP = unsigned(StrToInt(root->GetProp(u"CodePage")));
        for (int i = 0; i < root->Count(); ++i) {
            const TfrxXMLItem* item = root->Items(i);
            if (item->Name() != u"StrRes")
                continue;
            // Texts are stored escaped twice: once for the attribute, once more for the table.
            String text = XMLUnescapeText(item->GetProp(u"Text"));
            // For documents the reader marks as old, the text's ANSI bytes are decoded again as
            // UTF-8.
            if (doc.OldVersion())
                text = Utf8ToString(StringToAnsi(text));
            // A name already present has its text replaced, so a later document overrides an
            // earlier one key by key.
            AddW(item->GetProp(u"Name"), text);
        }
    }
    UpdateFSResources();
}

void TfrxResources::Clear() {
    // Both containers are emptied together because FNames holds indices into FValues; FCP, the
    // languages and the script messages keep their values.
    FNames.clear();
    FValues.Clear();
}

void TfrxResources::UpdateFSResources() {
    TfsScriptMessages& m = fsScriptMessages();
    struct Row {
        const char16_t* Key;
        // A pointer to member lets one loop write each field named in the table.
        String TfsScriptMessages::*Text;
    };
    static const Row kRows[] = {
        {u"SLangNotFound", &TfsScriptMessages::SLangNotFound},
        {u"SInvalidLanguage", &TfsScriptMessages::SInvalidLanguage},
        {u"SIdRedeclared", &TfsScriptMessages::SIdRedeclared},
        {u"SUnknownType", &TfsScriptMessages::SUnknownType},
        {u"SIncompatibleTypes", &TfsScriptMessages::SIncompatibleTypes},
        {u"SIdUndeclared", &TfsScriptMessages::SIdUndeclared},
        {u"SClassRequired", &TfsScriptMessages::SClassRequired},
        {u"SIndexRequired", &TfsScriptMessages::SIndexRequired},
        {u"SStringError", &TfsScriptMessages::SStringError},
        {u"SClassError", &TfsScriptMessages::SClassError},
        {u"SArrayRequired", &TfsScriptMessages::SArrayRequired},
        {u"SVarRequired", &TfsScriptMessages::SVarRequired},
        {u"SNotEnoughParams", &TfsScriptMessages::SNotEnoughParams},
        {u"STooManyParams", &TfsScriptMessages::STooManyParams},
        {u"SLeftCantAssigned", &TfsScriptMessages::SLeftCantAssigned},
        {u"SForError", &TfsScriptMessages::SForError},
        {u"SEventError", &TfsScriptMessages::SEventError},
    };
    // Get returns the key itself when the table lacks it, so such a message then reads as its key
    // name, e.g. "SForError".
    for (const Row& row : kRows)
        m.*row.Text = Get(row.Key);
}

void TfrxResources::FillLanguages() {
    // Rebuilt from scratch, so a second call doesn't repeat names.
    FLanguages.Clear();
    for (const TSearchRec& file : FindFiles(ProgramFolder(), u"*.frc")) {
        // "GERMAN.FRC" becomes "german.frc", then "german", then "German".
        String name = LowerCase(file.Name);
        const size_t ext = name.find(u".frc");
        if (ext != String::npos)
            name.erase(ext, 4);
        if (!name.empty())
            name[0] = UpperCase(name.substr(0, 1))[0];
        FLanguages.Add(name);
    }
    // Sorted, so the list doesn't depend on the order in which the folder is enumerated.
    FLanguages.Sort();
}

TfrxResources& frxResourcesInstance() {
    // Built on the first call, which also scans the program folder for languages.
    static TfrxResources instance;
    return instance;
}

String frxResourceText(int number) {
    // For example, 5 looks up the key "5".
    return frxResourcesInstance().Get(IntToStr(number));
}

void AddResourceDocument(StringView resourceName) {
    const auto bytes = FindResource(resourceName, u"XML");
    // Raised before the table is touched.
    if (!bytes)
        throw EResNotFound(u"Resource " + String(resourceName) + u" not found");
    frxResourcesInstance().AddXML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace vgl
