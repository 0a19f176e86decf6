/*
 * Converts an in-memory RODL library into XML text. The text helpers replace characters XML
 * forbids, escape values and wrap multi-line text in CDATA. TROConverterNode builds an element
 * tree that renders itself with CRLF line breaks. TRODLConverter checks the input, clears its line
 * buffer and calls IntConvert; AsBytes then joins the buffered lines as UTF-8.
 * TRODLToXML::IntConvert parses the service-group filter, collects the type names reachable from
 * the kept services, and emits the Library tree one section at a time through Context, which holds
 * the filter lists, that name set and a cache of file-existence checks.
 */
#include "remoting/core/rodl_to_xml.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/rtl/file_utils.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/xml_escape.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/xml_to_rodl.h"

namespace vgl {

// ---- Text helpers -------------------------------------------------------------------------

namespace {

// Tells whether the code unit at i starts a character allowed in XML and sets width to how many
// units it spans. Tab, LF and CR pass. Other controls below 0x20 and the two noncharacters fail. A
// surrogate pair passes with width 2, and a lone surrogate fails.
bool IsXmlChar(StringView s, size_t i, size_t& width) {
    // Defaults to 1 so that every early return advances the caller by one unit.
    width = 1;
    const Char c = s[i];
    if (c == u'\t' || c == u'\n' || c == u'\r')
        return true;
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
        return false;
    if (IsSurrogatePairAt(s, i)) {
        width = 2;
        return true;
    }
    return !IsSurrogate(c);
}

} // namespace

// Each rejected unit becomes exactly one space and accepted pairs are copied whole, so the output
// always has the same length as the input.
String XmlSafeText(StringView aText) {
    String out;
    out.reserve(aText.size());
    for (size_t i = 0; i < aText.size();) {
        size_t width = 1;
        if (IsXmlChar(aText, i, width))
            out.append(aText.substr(i, width));
        else
            out += u' ';
        // Stepping by width keeps the low half of a pair from being tested alone, where it would
        // fail as a lone surrogate.
        i += width;
    }
    return out;
}

String EscapeXmlAttribute(StringView aText) {
    // Attribute values also escape quotes and tab, LF and CR, because XML parsers normalize raw
    // whitespace in attribute values to spaces.
    return XmlEscape(XmlSafeText(aText), xeAmp | xeLt | xeGt | xeQuot | xeTab | xeLf | xeCr);
}

String EscapeXmlElementText(StringView aText) {
    // Element text needs no quote escaping. CR is escaped because parsers turn a raw CR into LF.
    return XmlEscape(XmlSafeText(aText), xeAmp | xeLt | xeGt | xeCr);
}

// Trims trailing whitespace, sanitizes, normalizes CR and CRLF to LF, then wraps the text. Each
// "]]>" is split across two CDATA sections so it cannot end the section early: "a]]>b" becomes
// "<![CDATA[a]]]]><![CDATA[>b]]>".
String MakeCDataText(StringView aText) {
    String text(aText);
    while (!text.empty() &&
           (text.back() == u'\t' || text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
        text.pop_back();
    text = XmlSafeText(text);
    String lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Example: "x\r\ny\rz" becomes "x\ny\nz"; a CRLF yields one LF because the LF is skipped.
        if (text[i] == u'\r') {
            lines += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    return u"<![CDATA[" + StringReplace(lines, u"]]>", u"]]]]><![CDATA[>", rfReplaceAll) + u"]]>";
}

// The first unit must be letter-like: an ASCII letter, an underscore, or a non-ASCII letter per
// IsLetter with a few code points excluded. Later units may also be digits, '-' or '.'. Empty
// names, colons and any surrogate are rejected, so names outside the BMP never pass.
bool IsValidXmlElementName(StringView aName) {
    if (aName.empty())
        return false;
    for (size_t i = 0; i < aName.size(); ++i) {
        const Char c = aName[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
                            (c >= 0xC0 && !IsSurrogate(c) && c != 0xD7 && c != 0xF7 && c < 0xFFFE && IsLetter(c));
        const bool other = IsDigit(c) || c == u'-' || c == u'.';
        // Digits, '-' and '.' count only after position 0: "a1" passes, while "1a", "-a" and "x:y"
        // fail.
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

// ---- TROConverterNode ---------------------------------------------------------------------

TROConverterNode::TROConverterNode(const String& aTag, int aDefaultOffset) : fOffset(aDefaultOffset), fName(aTag) {}

// The colon is added only when a prefix is given, so an empty prefix yields the bare tag.
TROConverterNode::TROConverterNode(const String& aPrefix, const String& aTag, int aDefaultOffset)
    : fOffset(aDefaultOffset), fName(aPrefix.empty() ? aTag : aPrefix + u":" + aTag) {}

// The value is inserted verbatim, so callers must escape it. aNewLine places the attribute on its
// own line at fIndent + fOffset when rendered.
void TROConverterNode::AddAttribute(const String& aName, const String& aValue, bool aNewLine) {
    fAttributes.emplace_back(aName + u"=\"" + aValue + u"\"", aNewLine);
}

void TROConverterNode::AddAttribute(const String& aPrefix, const String& aName, const String& aValue, bool aNewLine) {
    AddAttribute(aPrefix.empty() ? aName : aPrefix + u":" + aName, aValue, aNewLine);
}

TROConverterNode* TROConverterNode::AddChild(const String& aName) {
    return AddChild(String(), aName);
}

// The child inherits the parent's offset and is indented by one more offset. With root offset 0,
// as IntConvert uses, every node renders at the root's indent.
TROConverterNode* TROConverterNode::AddChild(const String& aPrefix, const String& aName) {
    // The parent owns its children; the returned raw pointer stays valid only while the parent
    // lives.
    auto child = std::make_unique<TROConverterNode>(aPrefix, aName, fOffset);
    child->fIndent = fIndent + fOffset;
    fChilds.push_back(std::move(child));
    return fChilds.back().get();
}

// The value is stored raw; callers pass escaped text or a CDATA section.
void TROConverterNode::SetValue(const String& aValue, bool aNewLine) {
    fValue = aValue;
    fValueFromNewString = aNewLine;
}

// Renders one of three forms. A node with children gets an open tag, the children and a closing
// tag, and its value is ignored. A node with only a value puts it inline or on its own indented
// line. A node with neither is self-closing. Every element ends with CRLF.
void TROConverterNode::Render(String& out) const {
    const String indent(size_t(fIndent), u' ');
    out += indent + u"<" + fName;
    for (const auto& [text, newLine] : fAttributes) {
        if (newLine)
            out += u"\r\n" + String(size_t(fIndent + fOffset), u' ');
        else
            out += u' ';
        out += text;
    }
    if (!fChilds.empty()) {
        out += u">\r\n";
        for (const auto& child : fChilds)
            child->Render(out);
        out += indent + u"</" + fName + u">";
    } else if (!fValue.empty()) {
        out += u">";
        if (fValueFromNewString)
            out += u"\r\n" + String(size_t(fIndent + fOffset), u' ') + fValue + u"\r\n" + indent;
        else
            out += fValue;
        out += u"</" + fName + u">";
    } else {
        out += u" />";
    }
    out += u"\r\n";
}

String TROConverterNode::ToString() const {
    String out;
    Render(out);
    return out;
}

// ---- TRODLConverter -----------------------------------------------------------------------

void TRODLConverter::Convert(const TRODLLibrary* aLibrary, const String& aTargetEntity) {
    // An empty target entity skips validation; a non-empty one must name a service in the library.
    if (!aLibrary)
        throw EROException(u"Invalid library");
    if (!aTargetEntity.empty() && !ValidateTargetEntity(*aLibrary, aTargetEntity))
        throw EROException(u"Invalid TargetEntity \"%s\"", {aTargetEntity});
    fTargetEntity = aTargetEntity;
    // Cleared so that repeated conversions on one converter do not accumulate output.
    fBuffer.clear();
    IntConvert(*aLibrary);
}

// The library read here is freed when this method returns, so nothing built by Convert may keep
// pointers into it.
void TRODLConverter::ConvertFile(const String& aFileName, const String& aTargetEntity) {
    TXMLToRODL reader(nullptr, false);
    std::unique_ptr<TRODLLibrary> library = reader.ReadFromFile(aFileName);
    Convert(library.get(), aTargetEntity);
}

bool TRODLConverter::ValidateTargetEntity(const TRODLLibrary& aLibrary, const String& aTargetEntity) const {
    return aLibrary.FindService(aTargetEntity) != nullptr;
}

// Every buffered line, the last one included, is UTF-8 encoded and ends with CRLF.
std::string TRODLConverter::AsBytes() const {
    std::string bytes;
    for (const String& line : fBuffer) {
        bytes += StringToUtf8(line);
        bytes += "\r\n";
    }
    return bytes;
}

void TRODLConverter::Write(const String& aText, int aIndentation) {
    // A negative indentation is clamped to zero.
    fBuffer.push_back(String(size_t(std::max(aIndentation, 0)), u' ') + aText);
}

// Splits on CR, LF or CRLF. Each break pushes the current line even if it is empty, and a trailing
// break adds no extra line: "a\r\n\r\nb\n" gives "a", "", "b".
void TRODLConverter::WriteLines(const String& aText) {
    String line;
    for (size_t i = 0; i < aText.size(); ++i) {
        if (aText[i] == u'\r' || aText[i] == u'\n') {
            fBuffer.push_back(line);
            line.clear();
            if (aText[i] == u'\r' && i + 1 < aText.size() && aText[i + 1] == u'\n')
                ++i;
        } else {
            line += aText[i];
        }
    }
    if (!line.empty())
        fBuffer.push_back(line);
}

// ---- TRODLToXML ---------------------------------------------------------------------------

TRODLToXML::TRODLToXML(const String& aOutputFileName, bool aFlattenUsedRODLs)
    : fOutputFileName(aOutputFileName), fFlattenUsedRODLs(aFlattenUsedRODLs) {}

namespace {

// Name of the custom attribute that lists an entity's groups. GroupRule reads it, and Common can
// omit it from the output.
constexpr const char16_t* kGroupsAttribute = u"ROServiceGroups";

// Used for AutoCreateParams, which is always written as 1 or 0, unlike Flag, which writes only
// true values.
String Bool(bool value) {
    return value ? u"1" : u"0";
}

String Guid(const TGUID& guid) {
    return GUIDToString(guid);
}

/// Splits a comma list; a part in single quotes may hold commas.
std::vector<String> SplitGroups(StringView text) {
    std::vector<String> parts;
    String current;
    bool quoted = false;
    for (Char c : text) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            parts.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(Trim(current));
    return parts;
}

/// The library's entities of one class, in library order (one pass over the library).
template <class T> std::vector<T*> OfKind(const TRODLLibrary& library) {
    // The pointers are non-owning. dynamic_cast keeps only items of class T or a class derived
    // from it.
    std::vector<T*> result;
    for (int i = 0; i < library.Count(); ++i)
        if (auto* e = dynamic_cast<T*>(library.TRODLComplexEntity::Items(i)))
            result.push_back(e);
    return result;
}

} // namespace

// Per-conversion state shared by the filter rules and the writer methods. It is built once in
// IntConvert, and FillExceptionList must run before GroupRule is used for output.
struct TRODLToXML::Context {
    const TRODLToXML& Writer;
    const TRODLLibrary& Library;
    std::vector<String> Allowed;
    std::vector<String> Disallowed;
    // Every name here passes GroupRule whatever its groups, so adding a name here keeps that
    // entity in the output.
    std::set<String> Exceptions; // names as identifiers, compared case-sensitively
    // Keyed by the upper-cased file name, so paths differing only in case share one disk lookup.
    std::map<String, bool> FileExists;

    bool Exists(const String& fileName) {
        // An empty path counts as missing without any disk access.
        if (fileName.empty())
            return false;
        const String key = UpperCase(fileName);
        auto it = FileExists.find(key);
        if (it == FileExists.end())
            it = FileExists.emplace(key, vgl::FileExists(fileName)).first;
        return it->second;
    }

    // Keeps everything when flattening, and keeps entities that are not from a used RODL. A
    // used-RODL entity is kept only if some use of it has neither its expanded path nor its
    // absolute path on disk. An entity with no uses is therefore left out.
    bool UsedRule(const TRODLEntity& e) {
        if (Writer.fFlattenUsedRODLs || !e.IsFromUsedRodl())
            return true;
        for (int i = 0; i < e.InUseCount(); ++i) {
            const TRODLUse* use = e.InUse(i);
            if (!Exists(ExpandRodlPath(use->RodlFile)) && !Exists(use->AbsoluteRodlFile))
                return true;
        }
        return false;
    }

    // No filter passes everything, and names in Exceptions always pass. Otherwise the entity needs
    // the groups attribute, must list no disallowed group, and must match all allowed groups. With
    // Allowed {A} and Disallowed {X}, "A, B" passes, "A, X" fails and "B" fails because 0 is not
    // 1.
    bool GroupRule(const TRODLEntity& e) const {
        if (Allowed.empty() && Disallowed.empty())
            return true;
        if (Exceptions.count(MakeValidIdentifier(e.Name())))
            return true;
        if (!e.HasAttribute(kGroupsAttribute))
            return false;
        std::vector<String> groups;
        for (const String& g : SplitToArray(e.AttributeValue(kGroupsAttribute), u','))
            groups.push_back(Trim(g));
        int allowed = 0;
        for (const String& g : groups) {
            if (std::find(Disallowed.begin(), Disallowed.end(), g) != Disallowed.end())
                return false;
            if (std::find(Allowed.begin(), Allowed.end(), g) != Allowed.end())
                ++allowed;
        }
        return allowed == int(Allowed.size());
    }

    bool PrivateRule(const TRODLBaseService& s) const { return !(Writer.ExcludePrivateServices && s.isPrivate); }

    /// Adds a type name and what it reaches (arrays: element type; structures: ancestor and
    /// element types), stopping at names already listed.
    void Reach(const String& typeName) {
        std::vector<String> work{typeName};
        while (!work.empty()) {
            const String name = work.back();
            work.pop_back();
            const TRODLStruct* s = Library.FindStruct(name);
            const TRODLArray* a = s ? nullptr : Library.FindArray(name);
            const TRODLEnum* en = s || a ? nullptr : Library.FindEnum(name);
            if (!s && !a && !en)
                continue;
            // The set doubles as the visited list, so a name is expanded at most once and type
            // cycles terminate.
            if (!Exceptions.insert(MakeValidIdentifier(name)).second)
                continue;
            if (a)
                work.push_back(a->ElementType());
            if (s) {
                if (!s->GetAncestor().empty())
                    work.push_back(s->GetAncestor());
                for (int i = 0; i < s->Count(); ++i)
                    work.push_back(s->Items(i)->DataType());
            }
        }
    }

    // Collects the parameter and result types of the default interface of the service and each of
    // its ancestors.
    void ReachService(const TRODLBaseService& service) {
        const TRODLBaseService* current = &service;
        // The step limit of Library.Count() + 1 ends the walk even if the ancestor chain loops.
        for (int step = 0; current && step <= Library.Count(); ++step) {
            if (const TRODLServiceInterface* def = current->Default())
                for (int i = 0; i < def->Count(); ++i) {
                    const TRODLOperation* op = def->Items(i);
                    for (int j = 0; j < op->Count(); ++j)
                        Reach(op->Items(j)->DataType());
                    if (op->Result())
                        Reach(op->Result()->DataType());
                }
            current = current->GetAncestor().empty() ? nullptr : Library.FindService(current->GetAncestor());
        }
    }

    // Runs only when a filter exists. Kept services and event sinks seed the set first, then every
    // exception, then arrays and structs passing GroupRule. Because GroupRule reads this set, a
    // type reached earlier also passes the later checks.
    void FillExceptionList() {
        for (TRODLService* s : OfKind<TRODLService>(Library))
            if (UsedRule(*s) && PrivateRule(*s) && GroupRule(*s))
                ReachService(*s);
        for (TRODLEventSink* s : OfKind<TRODLEventSink>(Library))
            if (UsedRule(*s) && GroupRule(*s))
                ReachService(*s);
        for (TRODLException* e : OfKind<TRODLException>(Library)) {
            // Every exception name is inserted without checks, so every exception passes GroupRule
            // when the Exceptions section is written.
            Exceptions.insert(MakeValidIdentifier(e->Name()));
            for (int j = 0; j < e->Count(); ++j)
                Reach(e->Items(j)->DataType());
        }
        for (TRODLArray* a : OfKind<TRODLArray>(Library))
            if (GroupRule(*a))
                Reach(a->Name());
        for (TRODLStruct* st : OfKind<TRODLStruct>(Library))
            if (GroupRule(*st))
                Reach(st->Name());
    }

    // ---- Writing ----------------------------------------------------------------------

    void Attr(TROConverterNode& node, const String& name, const String& value) {
        // Attr is for raw text that needs escaping; fixed values such as GUIDs go through
        // AddAttribute directly.
        node.AddAttribute(name, EscapeXmlAttribute(value));
    }
    void Flag(TROConverterNode& node, const String& name, bool value) {
        if (value)
            node.AddAttribute(name, u"1");
    }
    void FromUsed(TROConverterNode& node, const TRODLEntity& e) {
        if (const TRODLUse* use = e.LocatedInRodlUse())
            node.AddAttribute(u"FromUsedRodlUID", Guid(use->LoadedRodlLibraryGUID));
    }

    // Writes documentation, then custom attributes, then the group reference. An invalid attribute
    // name throws and aborts the whole conversion. withGroup is false only for uses.
    void Common(TROConverterNode& node, TRODLEntity& e, bool withGroup = true) {
        if (!e.Documentation().empty())
            node.AddChild(u"Documentation")->SetValue(MakeCDataText(e.Documentation()));
        if (e.HasAttributes()) {
            TROConverterNode* attributes = node.AddChild(u"CustomAttributes");
            TStrings& list = e.Attributes();
            for (int i = 0; i < list.Count(); ++i) {
                const String name = list.Names(i);
                if (Writer.ExcludeServiceGroupAttribute && SameText(name, kGroupsAttribute))
                    continue;
                if (!IsValidXmlElementName(name))
                    throw EROException(u"The custom attribute name \"%s\" of %s is no valid XML name",
                                       {name, e.Name()});
                attributes->AddChild(name)->AddAttribute(u"Value", EscapeXmlAttribute(list.ValueFromIndex(i)));
            }
        }
        if (withGroup && e.GroupUnder())
            node.AddChild(u"Group")->AddAttribute(u"Under", Guid(e.GroupUnder()->UID()));
    }

    // A leading "!" marks a denied role, with spaces after it trimmed: " !Admin" gives DenyRole
    // "Admin", while "User" gives AllowRole "User".
    void Roles(TROConverterNode& node, const std::vector<String>& roles) {
        TROConverterNode* list = node.AddChild(u"Roles");
        for (const String& role : roles) {
            const String text = Trim(role);
            if (text.starts_with(u"!"))
                list->AddChild(u"DenyRole")->SetValue(EscapeXmlElementText(TrimLeft(StringView(text).substr(1))));
            else
                list->AddChild(u"AllowRole")->SetValue(EscapeXmlElementText(text));
        }
    }

    void Includes(TROConverterNode& parent, const TRODLIncludes& includes) {
        // Platforms are written in this table order, and only those with a non-empty value appear.
        static const std::pair<TROIncludePlatform, const char16_t*> names[] = {
            {plNative, u"Native"}, {plDotNet, u"DotNet"},         {plObjC, u"ObjC"},
            {plJava, u"Java"},     {plJavaScript, u"JavaScript"}, {plCocoa, u"Cocoa"}};
        TROConverterNode* node = parent.AddChild(u"Includes");
        node->AddAttribute(u"UID", Guid(includes.UID()));
        for (const auto& [platform, name] : names)
            if (!includes.Value(platform).empty())
                Attr(*node, name, includes.Value(platform));
    }

    void Parameter(TROConverterNode& parent, TRODLOperationParam& p) {
        static const char16_t* flags[] = {u"In", u"Out", u"InOut", u"Result"};
        TROConverterNode* node = parent.AddChild(u"Parameter");
        Attr(*node, u"Name", p.Name());
        Attr(*node, u"DataType", p.DataType());
        // p.Flag() indexes this four-entry table, so it must lie between 0 and 3.
        node->AddAttribute(u"Flag", flags[p.Flag()]);
        Common(*node, p);
    }

    void Operation(TROConverterNode& parent, TRODLOperation& op, bool isService) {
        TROConverterNode* node = parent.AddChild(u"Operation");
        Attr(*node, u"Name", op.Name());
        node->AddAttribute(u"UID", Guid(op.UID()));
        // Only service operations get ForceAsyncResponse, roles and code bodies; event-sink
        // operations write none of these.
        if (isService) {
            Flag(*node, u"ForceAsyncResponse", op.ForceAsyncResponse);
            // Roles appear twice: once as a comma-joined attribute and once as a Roles child
            // element.
            if (!op.Roles.empty())
                Attr(*node, u"Roles", JoinStrings(op.Roles, u','));
            if (!op.Roles.empty())
                Roles(*node, op.Roles);
        }
        Common(*node, op);
        TROConverterNode* params = node->AddChild(u"Parameters");
        // The result parameter is written before the ordinary parameters.
        if (op.Result())
            Parameter(*params, *op.Result());
        for (int i = 0; i < op.Count(); ++i)
            Parameter(*params, *op.Items(i));
        if (isService && op.CodeBodyCount() > 0) {
            // The outer Code element holds one inner Code element per language.
            TROConverterNode* code = node->AddChild(u"Code");
            for (int i = 0; i < op.CodeBodyCount(); ++i) {
                const String language = op.CodeBodyLanguages(i);
                TROConverterNode* body = code->AddChild(u"Code");
                Attr(*body, u"Language", language);
                body->SetValue(MakeCDataText(op.GetCodeBody(language)->Text()));
            }
        }
    }

    void Service(TROConverterNode& parent, TRODLBaseService& s, bool isService) {
        TROConverterNode* node = parent.AddChild(isService ? u"Service" : u"EventSink");
        Attr(*node, u"Name", s.Name());
        node->AddAttribute(u"UID", Guid(s.UID()));
        if (!s.ImplUnit.empty())
            Attr(*node, u"ImplUnit", s.ImplUnit);
        if (!s.ImplClass.empty())
            Attr(*node, u"ImplClass", s.ImplClass);
        if (!s.GetAncestor().empty())
            Attr(*node, u"Ancestor", s.GetAncestor());
        Flag(*node, u"Abstract", s.Abstract());
        if (isService)
            Flag(*node, u"Private", s.isPrivate);
        FromUsed(*node, s);
        Flag(*node, u"DontCodeGen", s.GetDontCodegen());
        // Only TRODLService objects carry roles, and only services get the Private flag.
        if (auto* service = dynamic_cast<TRODLService*>(&s); service && !service->Roles.empty())
            Roles(*node, service->Roles);
        Common(*node, s);
        TROConverterNode* interfaces = node->AddChild(u"Interfaces");
        for (int i = 0; i < s.Count(); ++i) {
            TRODLServiceInterface* intf = s.Items(i);
            TROConverterNode* in = interfaces->AddChild(u"Interface");
            Attr(*in, u"Name", intf->Name());
            in->AddAttribute(u"UID", Guid(intf->UID()));
            Common(*in, *intf);
            TROConverterNode* operations = in->AddChild(u"Operations");
            for (int j = 0; j < intf->Count(); ++j)
                Operation(*operations, *intf->Items(j), isService);
        }
    }

    // Exceptions share the struct layout and differ only in the tag.
    void Struct(TROConverterNode& parent, TRODLBaseStruct& s, bool isException) {
        TROConverterNode* node = parent.AddChild(isException ? u"Exception" : u"Struct");
        Attr(*node, u"Name", s.Name());
        node->AddAttribute(u"UID", Guid(s.UID()));
        node->AddAttribute(u"AutoCreateParams", Bool(s.AutoCreateParams()));
        if (!s.GetAncestor().empty())
            Attr(*node, u"Ancestor", s.GetAncestor());
        Flag(*node, u"Abstract", s.Abstract());
        FromUsed(*node, s);
        Flag(*node, u"DontCodeGen", s.GetDontCodegen());
        Common(*node, s);
        TROConverterNode* elements = node->AddChild(u"Elements");
        for (int i = 0; i < s.Count(); ++i) {
            TRODLTypedEntity* e = s.Items(i);
            TROConverterNode* element = elements->AddChild(u"Element");
            Attr(*element, u"Name", e->Name());
            Attr(*element, u"DataType", e->DataType());
            Common(*element, *e);
        }
    }

    void Enum(TROConverterNode& parent, TRODLEnum& e) {
        TROConverterNode* node = parent.AddChild(u"Enum");
        Attr(*node, u"Name", e.Name());
        node->AddAttribute(u"UID", Guid(e.UID()));
        // Prefix is written only when prefixing is off, so its absence means on.
        if (!e.PrefixEnumValues())
            node->AddAttribute(u"Prefix", u"0");
        FromUsed(*node, e);
        Flag(*node, u"DontCodeGen", e.GetDontCodegen());
        Common(*node, e);
        TROConverterNode* values = node->AddChild(u"EnumValues");
        for (int i = 0; i < e.Count(); ++i) {
            TROConverterNode* value = values->AddChild(u"EnumValue");
            Attr(*value, u"Name", e.Items(i)->Name());
            Common(*value, *e.Items(i));
        }
    }

    void Array(TROConverterNode& parent, TRODLArray& a) {
        TROConverterNode* node = parent.AddChild(u"Array");
        Attr(*node, u"Name", a.Name());
        node->AddAttribute(u"UID", Guid(a.UID()));
        FromUsed(*node, a);
        Flag(*node, u"DontCodeGen", a.GetDontCodegen());
        Common(*node, a);
        Attr(*node->AddChild(u"ElementType"), u"DataType", a.ElementType());
    }

    // Leaves relative paths unchanged, and also returns everything unchanged when no output file
    // is set. Absolute paths become relative to the output file's folder, resolved against the
    // current directory. Output "/work/out/a.xml" with rodl "/work/shared/b.rodl" gives
    // "../shared/b.rodl".
    String RelativeRodl(const String& rodl) const {
        if (Writer.fOutputFileName.empty() || rodl.empty())
            return rodl;
        namespace fs = std::filesystem;
        const fs::path file(StringToUtf8(rodl));
        if (!file.is_absolute())
            return rodl;
        const fs::path folder = fs::path(StringToUtf8(Writer.fOutputFileName)).parent_path();
        const fs::path relative = file.lexically_relative(fs::absolute(folder).lexically_normal());
        // lexically_relative returns an empty path when no relative path exists, such as across
        // different roots, so the original is kept.
        return relative.empty() ? rodl : Utf8ToString(relative.generic_string());
    }

    void Use(TROConverterNode& parent, TRODLUse& u) {
        TROConverterNode* node = parent.AddChild(u"Use");
        Attr(*node, u"Name", u.Name());
        node->AddAttribute(u"UID", Guid(u.UID()));
        Attr(*node, u"Rodl", RelativeRodl(u.RodlFile));
        String absolute = u.AbsoluteRodlFile;
        // When no absolute path is stored, one is derived from the expanded relative path against
        // the current directory.
        if (absolute.empty() && !u.RodlFile.empty()) {
            namespace fs = std::filesystem;
            absolute = Utf8ToString(
                fs::absolute(fs::path(StringToUtf8(ExpandRodlPath(u.RodlFile)))).lexically_normal().generic_string());
        }
        Attr(*node, u"AbsoluteRodl", absolute);
        // SplitMode is written as its integer value only when it differs from usmAsParent.
        if (u.SplitMode != usmAsParent)
            node->AddAttribute(u"SplitMode", IntToStr(int(u.SplitMode)));
        Flag(*node, u"DontCodeGen", u.GetDontCodegen());
        if (!IsNullGUID(u.LoadedRodlLibraryGUID))
            node->AddAttribute(u"UsedRodlUID", Guid(u.LoadedRodlLibraryGUID));
        FromUsed(*node, u);
        Common(*node, u, false);
        if (u.Includes().IsNotEmpty())
            Includes(*node, u.Includes());
    }
};

void TRODLToXML::IntConvert(const TRODLLibrary& aLibrary) {
    Write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    if (!StyleSheet.empty())
        Write(u"<?xml-stylesheet type=\"text/xsl\" href=\"" + EscapeXmlAttribute(StyleSheet) + u"\"?>");
    Context c{*this, aLibrary, {}, {}, {}, {}};
    // "!name" goes to Disallowed and other names go to Allowed, with duplicates and empty parts
    // dropped. "Core,!Beta,Core" gives Allowed {Core} and Disallowed {Beta}.
    for (const String& part : SplitGroups(ServiceGroup)) {
        if (part.empty())
            continue;
        auto& list = part.starts_with(u"!") ? c.Disallowed : c.Allowed;
        const String name = part.starts_with(u"!") ? part.substr(1) : part;
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    }
    // This must precede all the writing below, because GroupRule consults the set it fills.
    if (!c.Allowed.empty() || !c.Disallowed.empty())
        c.FillExceptionList();

    // The Context writer methods take non-const entities; Common, for one, needs Attributes() as a
    // mutable list.
    TRODLLibrary& library = const_cast<TRODLLibrary&>(aLibrary);
    TROConverterNode root(u"Library", 0);
    c.Attr(root, u"Name", library.Name());
    if (!library.Namespace.empty())
        c.Attr(root, u"Namespace", library.Namespace);
    root.AddAttribute(u"UID", Guid(library.UID()));
    c.Flag(root, u"SkipCodeGen", library.GetDontCodegen());
    c.Flag(root, u"DataSnap", library.DataSnapMode);
    c.Flag(root, u"ScopedEnums", library.ScopedEnums);
    root.AddAttribute(u"Version", u"3.0");
    c.Common(root, library);
    if (library.Includes() && library.Includes()->IsNotEmpty())
        c.Includes(root, *library.Includes());
    // Groups are filtered only by UsedRule, never by the group filter.
    if (library.GroupCount() > 0) {
        TROConverterNode* groups = root.AddChild(u"Groups");
        for (TRODLGroup* g : OfKind<TRODLGroup>(library)) {
            if (!c.UsedRule(*g))
                continue;
            TROConverterNode* node = groups->AddChild(u"Group");
            c.Attr(*node, u"Name", g->Name());
            node->AddAttribute(u"UID", Guid(g->UID()));
            c.Common(*node, *g);
        }
    }
    // Services, Structs, Enums and Arrays are always emitted, self-closing when empty. The other
    // sections appear only when the library holds such items, though filtering may still leave
    // them empty.
    TROConverterNode* services = root.AddChild(u"Services");
    for (TRODLService* s : OfKind<TRODLService>(library))
        if (c.UsedRule(*s) && c.PrivateRule(*s) && c.GroupRule(*s))
            c.Service(*services, *s, true);
    if (library.EventSinkCount() > 0) {
        TROConverterNode* sinks = root.AddChild(u"EventSinks");
        for (TRODLEventSink* s : OfKind<TRODLEventSink>(library))
            if (c.UsedRule(*s) && c.GroupRule(*s))
                c.Service(*sinks, *s, false);
    }
    TROConverterNode* structs = root.AddChild(u"Structs");
    for (TRODLStruct* s : OfKind<TRODLStruct>(library))
        if (c.UsedRule(*s) && c.GroupRule(*s))
            c.Struct(*structs, *s, false);
    TROConverterNode* enums = root.AddChild(u"Enums");
    for (TRODLEnum* e : OfKind<TRODLEnum>(library))
        if (c.UsedRule(*e) && c.GroupRule(*e))
            c.Enum(*enums, *e);
    TROConverterNode* arrays = root.AddChild(u"Arrays");
    for (TRODLArray* a : OfKind<TRODLArray>(library))
        if (c.UsedRule(*a) && c.GroupRule(*a))
            c.Array(*arrays, *a);
    if (library.UseCount() > 0) {
        TROConverterNode* uses = root.AddChild(u"Uses");
        // Uses are filtered only by UsedRule.
        for (TRODLUse* u : OfKind<TRODLUse>(library))
            if (c.UsedRule(*u))
                c.Use(*uses, *u);
    }
    if (library.ExceptionCount() > 0) {
        TROConverterNode* exceptions = root.AddChild(u"Exceptions");
        for (TRODLException* e : OfKind<TRODLException>(library))
            if (c.UsedRule(*e) && c.GroupRule(*e))
                c.Struct(*exceptions, *e, true);
    }
    // The whole tree becomes one buffer entry with CRLFs inside. TrimRight drops the final CRLF
    // because AsBytes appends one per entry.
    Write(TrimRight(root.ToString()));
}

} // namespace vgl
