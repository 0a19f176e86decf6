// How a call reaches a member's handler, against the ways it replaced. A handler tells the names
// it knows apart by their hashes: over every member name the bindings register, and names made
// from them, that says "equal" exactly where comparing the texts does. A member read through a
// variable takes a short way through the designator; reading the same member through a typecast
// walks the whole chain: over generated indexes, texts and var parameters both give the same
// values and the same errors.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "script/engine/script_host_classes.h"
#include "tests/script/bindings/scripted.h"

namespace vgl {
namespace {

// Every member name a handler of the bound script can receive, and names near them: lower case,
// a character more, a character less, another last character, the read and write names of every
// member.
std::vector<String> MemberNamesAndNeighbours(TfsScript& script) {
    std::set<String> names;
    for (int i = 0; i < script.Count(); ++i) {
        TObject* item = script.GetItem(i);
        if (auto* helper = dynamic_cast<TfsCustomHelper*>(item))
            names.insert(helper->UppercaseName);
        auto* cls = dynamic_cast<TfsClassVariable*>(item);
        if (!cls)
            continue;
        for (int m = 0; m < cls->MembersCount(); ++m) {
            const String& name = cls->GetMembers(m)->UppercaseName;
            names.insert(name);
            names.insert(name + u".GET");
            names.insert(name + u".SET");
        }
    }
    std::vector<String> all(names.begin(), names.end());
    for (const String& name : std::vector<String>(all)) {
        all.push_back(LowerCase(name));
        all.push_back(name + u"S");
        if (!name.empty()) {
            all.push_back(name.substr(0, name.size() - 1));
            all.push_back(name.substr(0, name.size() - 1) + Char(name.back() ^ 1));
        }
    }
    all.push_back(String());
    return all;
}

TEST(ScriptMemberCalls, HashedNamesAreEqualWhereTheTextsAre) {
    test::TScripted s;
    const std::vector<String> names = MemberNamesAndNeighbours(s.Script);
    ASSERT_GT(names.size(), 4000u);
    std::vector<TfsNameKey> keys;
    keys.reserve(names.size());
    for (const String& name : names)
        keys.push_back(TfsNameKey::Of(name));
    // Each name against every key, twice: the second time the name remembers the key it matched.
    size_t mismatches = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t a = 0; a < names.size(); a += 3) {
            const TfsMemberName name(names[a]);
            for (size_t b = 0; b < keys.size(); ++b)
                mismatches += (name == keys[b]) != (names[a] == names[b]);
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // A key written in a handler's code is worked out as it compiles, and agrees.
    const String items = u"ITEMS.GET";
    EXPECT_TRUE(TfsMemberName(items) == u"ITEMS.GET");
    EXPECT_FALSE(TfsMemberName(items) == u"ITEMS.SET");
    EXPECT_FALSE(TfsMemberName(items) == u"ITEMS");
    EXPECT_TRUE(TfsMemberName() == u"");
    static_assert(TfsNameKey(u"ADD").Hash == fsMemberNameHash(u"ADD"));
}

// Statements that read members of `l` (a TList of three objects) and `sl` (a string list of
// three lines "n0=v0" .. "n2=v2", their objects, and a sorted copy `ss`), with {k} standing for
// each index from -1 to 3; {L} and {S} and {T} stand for the variables as written.
const char16_t* const kMemberReads[] = {
    u"Log({L}.Count)",
    u"Log(TObject({L}[{k}]).ClassName)",
    u"Log({L}.Items[{k}] = nil)",
    u"Log({L}.IndexOf({L}[{k}]))",
    u"Log({L}.IndexOf({L}[{L}.IndexOf({L}[{k}])]))",
    u"Log({S}.Count)",
    u"Log({S}[{k}])",
    u"Log({S}.Strings[{k}])",
    u"Log({S}.Names[{k}])",
    u"Log({S}.Values['n' + IntToStr({k})])",
    u"Log({S}.Objects[{k}] = nil)",
    u"Log({S}.IndexOf('n' + IntToStr({k}) + '=v' + IntToStr({k})))",
    u"Log({S}.IndexOfName('n' + IntToStr({k})))",
    u"Log({S}.Strings[{S}.IndexOfName('n' + IntToStr({k}))])",
    u"Log({S}.CommaText)",
    u"begin j := -5; Log({T}.Find('n' + IntToStr({k}) + '=v' + IntToStr({k}), j)); Log(j) end",
    u"Log({T}.Sorted)",
};

String Replaced(String text, StringView from, const String& to) {
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The program that runs every read for every index, each in its own try, with the variables
// written as `l`, `sl` and `ss` say.
String ReadsProgram(const String& l, const String& sl, const String& ss) {
    String body;
    for (const char16_t* read : kMemberReads) {
        for (int k = -1; k <= 3; ++k) {
            String statement = Replaced(read, u"{k}", IntToStr(k));
            statement = Replaced(Replaced(Replaced(statement, u"{L}", l), u"{S}", sl), u"{T}", ss);
            body += u"try " + statement + u" except Log('error ' + ExceptionMessage) end;\r\n";
        }
    }
    return u"var l: TList; sl, ss: TStringList; i, j: Integer; begin l := TList.Create; sl := TStringList.Create; "
           u"ss := TStringList.Create; for i := 0 to 2 do begin l.Add(TObject.Create); "
           u"sl.AddObject('n' + IntToStr(i) + '=v' + IntToStr(i), l[i]) end; ss.Assign(sl); ss.Sorted := True;\r\n" +
           body + u"end.";
}

TEST(ScriptMemberCalls, AShortReadGivesWhatTheWholeChainGives) {
    test::TScripted shortWay, wholeChain;
    ASSERT_EQ(shortWay.Run(ReadsProgram(u"l", u"sl", u"ss")), "");
    ASSERT_EQ(wholeChain.Run(ReadsProgram(u"TList(l)", u"TStringList(sl)", u"TStringList(ss)")), "");
    EXPECT_EQ(shortWay.Log(), wholeChain.Log());
    // The reads reached their handlers: values and the errors of indexes out of range.
    EXPECT_NE(shortWay.Log().find("n1=v1"), std::string::npos);
    EXPECT_NE(shortWay.Log().find("error"), std::string::npos);
}

} // namespace
} // namespace vgl
