// Report inheritance: a report loaded with its base template and the marks it gets, what saving
// writes against the base (checked with xmllint), chains and loops of templates, making a report
// inherit a template in its three modes, the merged script of each language, and the template's
// script prepared before the report's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"
#include "tests/report/model/service_doubles.h"
#include "tests/report/model/service_doubles_suite.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {
namespace {

// Saves the report into a memory stream and copies its bytes into a string, so two saves can be
// compared byte for byte.
std::string Saved(TfrxReport& report) {
    TMemoryStream stream;
    report.SaveToStream(stream);
    const auto* p = reinterpret_cast<const char*>(stream.Memory());
    return std::string(p, p + stream.GetSize());
}

void Load(TfrxReport& report, const std::string& bytes) {
    TMemoryStream stream;
    // The stream is rewound after writing, since LoadFromStream reads from the current position
    // and would otherwise start at the end.
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    stream.SetPosition(0);
    report.LoadFromStream(stream);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the saved line endings unchanged, so the result can be compared with Saved
    // exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A folder of the test's own, removed with the object.
struct TScratch {
    std::filesystem::path Dir;
    TScratch() {
        // mkdtemp replaces the six X characters in place with a unique suffix and creates the
        // folder.
        char name[] = "/tmp/report_inheritance_XXXXXX";
        Dir = mkdtemp(name);
    }
    // Removes the folder and everything the test wrote into it, including bases and children.
    ~TScratch() { std::filesystem::remove_all(Dir); }
    // The same path twice: Name as a String for the report API, Path as a UTF-8 std::string for
    // streams and the filesystem.
    String Name(const std::string& relative) const { return Utf8ToString((Dir / relative).string()); }
    std::string Path(const std::string& relative) const { return (Dir / relative).string(); }
};

// Places the memo at Left 10 with width 200 and height 20; callers step top by 40 so memos do not
// overlap.
TfrxMemoView* Memo(TfrxComponent* parent, const String& name, const String& text, long double top = 0) {
    auto* memo = new TfrxMemoView(parent);
    memo->SetName(name);
    memo->SetText(text);
    memo->SetBounds(10, top, 200, 20);
    return memo;
}

TfrxReportPage* Page(TfrxReport& report, const String& name) {
    auto* page = new TfrxReportPage(&report);
    page->SetName(name);
    return page;
}

String MemoText(TfrxReport& report, const String& name) {
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(report.TfrxComponent::FindObject(name));
    return memo ? memo->Text() : u"<none>";
}

// Uses the component-level lookup, named explicitly.
TfrxComponent* Find(TfrxReport& report, const String& name) {
    return report.TfrxComponent::FindObject(name);
}

// The names of all the report's objects in AllObjects order; comparing two of these lists checks
// the same objects in the same order.
std::vector<String> Names(TfrxReport& report) {
    std::vector<String> names;
    for (TfrxComponent* object : report.AllObjects())
        names.push_back(object->Name());
    return names;
}

class ReportInheritance : public test::ServiceDoublesSuite {
protected:
    // Every report in these tests is set to simSilent, and problems are then read from Errors().
    static void Quiet(TfrxReport& report) { report.EngineOptions()->SetNewSilentMode(simSilent); }

    /// A base: a page with two memos, a variable Total and a style Header; with `more`, also a
    /// child band Child1 on the page and a second page Page2.
    void MakeBase(const std::string& file, bool more = false, const String& parent = String()) {
        TfrxReport base;
        Quiet(base);
        // A base with its own parent gets its file name first, so its relative parent name is
        // looked for beside it in the scratch folder.
        if (!parent.empty()) {
            base.SetFileName(Scratch.Name(file));
            base.SetParentReport(parent);
        }
        // For a base with a parent, page and memo names take the file's first letter: b.fr3 gives
        // Pageb and Memob1, so each level of a chain adds names of its own.
        TfrxReportPage* page = Page(base, parent.empty() ? u"Page1" : u"Page" + Utf8ToString(file.substr(0, 1)));
        Memo(page, u"Memo" + Utf8ToString(parent.empty() ? std::string("1") : file.substr(0, 1) + "1"), u"Base one");
        if (parent.empty()) {
            Memo(page, u"Memo2", u"Base two", 40);
            base.Variables().SetVariable(u"Total", Variant(u"1"));
            base.Styles()->Add()->SetName(u"Header");
        }
        if (more) {
            auto* child = new TfrxChild(page);
            child->SetName(u"Child1");
            Page(base, u"Page2");
        }
        base.SaveToFile(Scratch.Name(file));
    }

    TScratch Scratch;
};

// ---- ParentReport ---------------------------------------------------------------------------------

TEST_F(ReportInheritance, TheBaseComesMarkedAndAnEmptyParentRemovesEveryMark) {
    // The report's file sits in the scratch folder, so the relative name base.fr3 is found beside
    // it.
    MakeBase("base.fr3");
    TfrxReport report;
    Quiet(report);
    report.SetFileName(Scratch.Name("child.fr3"));
    report.SetParentReport(u"base.fr3");

    EXPECT_EQ(report.ParentReport(), u"base.fr3");
    EXPECT_EQ(report.FileName(), Scratch.Name("child.fr3"));
    // Setting the parent loads the base's objects into the report straight away.
    EXPECT_EQ(MemoText(report, u"Memo2"), u"Base two\r\n");
    EXPECT_TRUE(report.IsAncestor());
    for (TfrxComponent* object : report.AllObjects())
        EXPECT_TRUE(object->IsAncestor()) << StringToUtf8(object->Name());
    ASSERT_EQ(report.Variables().Count(), 1);
    EXPECT_TRUE(report.Variables().Items(0)->IsInherited());
    ASSERT_EQ(report.Styles()->Count(), 1);
    EXPECT_TRUE(report.Styles()->Items(0)->IsInherited());
    // The copy of the base: whole, unmarked, its report pages of paper size 256.
    TfrxReport* base = report.ParentReportObject();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Names(*base), Names(report));
    auto* basePage = dynamic_cast<TfrxReportPage*>(Find(*base, u"Page1"));
    ASSERT_NE(basePage, nullptr);
    EXPECT_EQ(basePage->PaperSize(), 256);
    EXPECT_FALSE(Find(*base, u"Memo1")->IsAncestor());

    // An empty parent drops the base copy and every mark, but keeps the objects, variables and
    // styles the base brought in.
    report.SetParentReport(String());
    EXPECT_EQ(report.ParentReportObject(), nullptr);
    EXPECT_FALSE(report.IsAncestor());
    for (TfrxComponent* object : report.AllObjects())
        EXPECT_FALSE(object->IsAncestor()) << StringToUtf8(object->Name());
    EXPECT_FALSE(report.Variables().Items(0)->IsInherited());
    EXPECT_FALSE(report.Styles()->Items(0)->IsInherited());
    // Now a report of its own: written whole again.
    EXPECT_NE(Saved(report).find("<TfrxReport "), std::string::npos);
}

TEST_F(ReportInheritance, OnlyDifferencesAreSavedAndReadBackWhole) {
    MakeBase("base.fr3");
    TfrxReport report;
    Quiet(report);
    report.SetFileName(Scratch.Name("child.fr3"));
    report.SetParentReport(u"base.fr3");
    dynamic_cast<TfrxMemoView*>(Find(report, u"Memo1"))->SetText(u"Changed");
    // Memo3 is the report's own object; Memo1 is inherited but changed.
    Memo(Find(report, u"Page1"), u"Memo3", u"Own", 80);
    report.Variables().SetVariable(u"Own", Variant(5));
    report.SaveToFile(Scratch.Name("child.fr3"));

    const std::string onDisk = ReadFile(Scratch.Path("child.fr3"));
    const std::vector<std::string> xpaths = {
        "name(/*)",
        "string(/*/@ParentReport)",
        "string(//*[@Name=\"Memo1\"]/@Text)",
        "count(//*[@Name=\"Memo1\"]/@*)",
        "count(//*[@Name=\"Memo2\"]/@Text)",
        "name(//*[@Name=\"Memo3\"])",
        "string(//*[@Name=\"Memo3\"]/@Text)",
        "count(//Variables/item)",
        "string(//Variables/item/@Name)",
        "count(//*[@Name=\"Total\" or @InheritedName=\"Total\"])",
        "count(//Styles)",
    };
    // In order: the root is inherited; Memo1 carries two attributes, its name and the changed
    // Text; unchanged Memo2 writes no Text; Memo3 is written whole as its class; only the report's
    // own variable is listed; the inherited Total is absent; and with no style changed, no Styles
    // element is written.
    const std::vector<std::string> expected = {
        "inherited", "base.fr3", "Changed", "2", "0", "TfrxMemoView", "Own", "1", "Own", "0", "0",
    };
    EXPECT_EQ(test::XmlLintXPathEach(onDisk, xpaths), expected) << onDisk;
    EXPECT_EQ(test::XmlLint(onDisk), "");

    TfrxReport loaded;
    Quiet(loaded);
    ASSERT_TRUE(loaded.LoadFromFile(Scratch.Name("child.fr3")));
    EXPECT_EQ(loaded.Errors().Text(), u"");
    EXPECT_EQ(MemoText(loaded, u"Memo1"), u"Changed\r\n");
    EXPECT_EQ(MemoText(loaded, u"Memo2"), u"Base two\r\n");
    EXPECT_EQ(MemoText(loaded, u"Memo3"), u"Own\r\n");
    EXPECT_TRUE(Find(loaded, u"Memo1")->IsAncestor());
    EXPECT_TRUE(Find(loaded, u"Memo2")->IsAncestor());
    EXPECT_FALSE(Find(loaded, u"Memo3")->IsAncestor());
    ASSERT_EQ(loaded.Variables().Count(), 2);
    EXPECT_TRUE(loaded.Variables().Items(0)->IsInherited());
    EXPECT_FALSE(loaded.Variables().Items(1)->IsInherited());
    // What is read back saves to exactly the bytes on disk.
    EXPECT_EQ(Saved(loaded), onDisk);

    // A changed inherited variable is written by its inherited name and read into that one.
    loaded.Variables().SetVariable(u"Total", Variant(u"2"));
    const std::string changed = Saved(loaded);
    EXPECT_EQ(test::XmlLintXPath(changed, "string(//Variables/item[@InheritedName=\"Total\"]/@Value)"), "2") << changed;
    TfrxReport again;
    Quiet(again);
    // Load reads from a stream with no file name of its own, so the file name is set first for
    // base.fr3 to be found beside it.
    again.SetFileName(Scratch.Name("child.fr3"));
    Load(again, changed);
    ASSERT_EQ(again.Variables().Count(), 2);
    EXPECT_EQ(again.Variables().GetVariable(u"Total").AsString(), u"2");
    EXPECT_EQ(Saved(again), changed);

    // Written whole (as a stream copy is), the base's entries are changed, not added again.
    TMemoryStream whole;
    // The extra arguments to SaveToStream ask for the whole report rather than only its
    // differences, as the comment above says.
    again.SaveToStream(whole, true, false, true);
    TfrxReport fromWhole;
    Quiet(fromWhole);
    fromWhole.SetFileName(Scratch.Name("child.fr3"));
    whole.SetPosition(0);
    fromWhole.LoadFromStream(whole);
    EXPECT_EQ(fromWhole.Errors().Text(), u"");
    EXPECT_EQ(Names(fromWhole), Names(again));
    ASSERT_EQ(fromWhole.Variables().Count(), 2);
    EXPECT_EQ(fromWhole.Variables().GetVariable(u"Total").AsString(), u"2");
    EXPECT_EQ(fromWhole.Styles()->Count(), 1);
    EXPECT_EQ(Saved(fromWhole), changed);
}

// An entry of the child is matched by the name it is read with, however its text is formed: what
// the child saves reads back to the same entries.
TEST_F(ReportInheritance, EntriesMatchByTheNameTheyAreReadWith) {
    MakeBase("base.fr3");
    const std::string text = "<?xml version=\"1.0\"?><inherited ParentReport=\"base.fr3\"><Variables>"
                             "<item Name=\"Own\" Value=\"5\"/><item Name=)\"Own\" Value=\"6\"/>"
                             "<item Name=\"Other\" Name=\"Own\" Value=\"7\"/></Variables></inherited>";
    std::ofstream(Scratch.Path("child.fr3"), std::ios::binary) << text;
    TfrxReport report;
    Quiet(report);
    ASSERT_TRUE(report.LoadFromFile(Scratch.Name("child.fr3")));
    ASSERT_EQ(report.Variables().Count(), 2);
    // Every item lands on the one entry named Own, which keeps the last value, 7; with the base's
    // Total that makes two variables.
    EXPECT_EQ(report.Variables().GetVariable(u"Own").AsString(), u"7");
    const std::string saved = Saved(report);
    TfrxReport again;
    Quiet(again);
    again.SetFileName(Scratch.Name("child.fr3"));
    // Reads the saved bytes through a TBytesStream over the string's memory, a second stream type
    // for the same round trip.
    TBytesStream stream(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
    again.LoadFromStream(stream);
    EXPECT_EQ(again.Variables().Count(), 2);
    EXPECT_EQ(Saved(again), saved);
}

TEST_F(ReportInheritance, AChainLoadsEveryLevelWithItsMarks) {
    MakeBase("a.fr3");
    // c inherits b, which inherits a; each level gets its file name before its parent.
    MakeBase("b.fr3", false, u"a.fr3");
    MakeBase("c.fr3", false, u"b.fr3");
    TfrxReport report;
    Quiet(report);
    ASSERT_TRUE(report.LoadFromFile(Scratch.Name("c.fr3")));
    EXPECT_EQ(report.Errors().Text(), u"");
    EXPECT_EQ(report.ParentReport(), u"b.fr3");
    // Memo1 and Memo2 come from a, Pageb and Memob1 from b; all four are marked, while c's own
    // Memoc1 is not.
    for (const char16_t* name : {u"Memo1", u"Memo2", u"Pageb", u"Memob1"})
        ASSERT_NE(Find(report, name), nullptr) << StringToUtf8(name);
    for (const char16_t* name : {u"Page1", u"Memo1", u"Pageb", u"Memob1"})
        EXPECT_TRUE(Find(report, name)->IsAncestor()) << StringToUtf8(name);
    EXPECT_FALSE(Find(report, u"Memoc1")->IsAncestor());
    EXPECT_EQ(report.Variables().GetVariable(u"Total").AsString(), u"1");
    // The copy of B knows its own base.
    TfrxReport* b = report.ParentReportObject();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ParentReport(), u"a.fr3");
    ASSERT_NE(b->ParentReportObject(), nullptr);
    // a's copy holds only a's objects, so b's Memob1 is not in it.
    EXPECT_EQ(Find(*b->ParentReportObject(), u"Memob1"), nullptr);
    EXPECT_EQ(Saved(report), ReadFile(Scratch.Path("c.fr3")));
}

TEST_F(ReportInheritance, ALoopOfTemplatesFailsWithItsError) {
    MakeBase("b.fr3");
    MakeBase("a.fr3", false, u"b.fr3");
    // b now inherits a, which inherits b.
    std::ofstream(Scratch.Path("b.fr3"), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
           "<TfrxReport Version=\"2022.2.7\" ParentReport=\"a.fr3\"/>\n";
    TfrxReport report;
    Quiet(report);
    EXPECT_FALSE(report.LoadFromFile(Scratch.Name("a.fr3")));
    const String errors = report.Errors().Text();
    EXPECT_NE(errors.find(u"inherits from itself"), String::npos) << StringToUtf8(errors);
    // The error text names the report being loaded.
    EXPECT_NE(errors.find(Scratch.Name("a.fr3")), String::npos) << StringToUtf8(errors);

    // Set directly, the error is raised; so is a report named as its own base.
    TfrxReport direct;
    Quiet(direct);
    direct.SetFileName(Scratch.Name("a.fr3"));
    EXPECT_THROW(direct.SetParentReport(u"b.fr3"), EReadError);
    TfrxReport self;
    Quiet(self);
    self.SetFileName(Scratch.Name("child.fr3"));
    // The base file is written under the report's own name after its file name is set; naming it
    // as the parent is then refused.
    MakeBase("child.fr3");
    EXPECT_THROW(self.SetParentReport(u"child.fr3"), EReadError);

    // A chain of 40 templates is refused; one of 20 loads.
    for (int i = 0; i <= 40; ++i)
        std::ofstream(Scratch.Path("t" + std::to_string(i) + ".fr3"), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<TfrxReport Version=\"2022.2.7\""
            << (i == 0 ? std::string() : " ParentReport=\"t" + std::to_string(i - 1) + ".fr3\"") << "/>\n";
    TfrxReport deep;
    Quiet(deep);
    // 40 levels pass the limit of 32 that the error names; the same report then loads t20, with 20
    // levels, cleanly.
    EXPECT_FALSE(deep.LoadFromFile(Scratch.Name("t40.fr3")));
    EXPECT_NE(deep.Errors().Text().find(u"deeper than 32"), String::npos) << StringToUtf8(deep.Errors().Text());
    EXPECT_TRUE(deep.LoadFromFile(Scratch.Name("t20.fr3")));
    EXPECT_EQ(deep.Errors().Text(), u"");
}

TEST_F(ReportInheritance, OnLoadTemplateReplacesTheFiles) {
    std::map<String, std::string> templates;
    {
        TfrxReport base;
        Quiet(base);
        Memo(Page(base, u"Page1"), u"Memo1", u"From memory");
        templates[u"mem:base"] = Saved(base);
    }
    std::vector<String> asked;
    // The handler records each name it is asked for and loads the stored bytes into the report it
    // is given, in place of any file lookup.
    const TfrxLoadTemplateEvent fromMemory = [&](TfrxReport* report, const String& name) {
        asked.push_back(name);
        Load(*report, templates.at(name));
    };
    TfrxReport report;
    Quiet(report);
    report.OnLoadTemplate = fromMemory;
    report.SetParentReport(u"mem:base");
    EXPECT_EQ(asked, std::vector<String>{u"mem:base"});
    EXPECT_EQ(MemoText(report, u"Memo1"), u"From memory\r\n");
    EXPECT_TRUE(Find(report, u"Memo1")->IsAncestor());
    Memo(Find(report, u"Page1"), u"Memo2", u"Own");

    TfrxReport loaded;
    Quiet(loaded);
    loaded.OnLoadTemplate = fromMemory;
    const std::string saved = Saved(report);
    Load(loaded, saved);
    // Loading the saved child asks the handler a second time, for the same mem:base.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(Names(loaded), Names(report));
    EXPECT_EQ(Saved(loaded), saved);

    // A name the handler loads nothing for is an empty base, as a file found nowhere is: the
    // report's earlier base does not stay, so what is saved loads back the same.
    const TfrxLoadTemplateEvent known = [&](TfrxReport* report, const String& name) {
        if (templates.count(name))
            Load(*report, templates.at(name));
    };
    // Repeats the attribute with a second value; the assertions below show that the last one,
    // mem:none, is the one kept.
    const std::string twoParents = std::regex_replace(saved, std::regex("ParentReport=\"mem:base\""),
                                                      "ParentReport=\"mem:base\" ParentReport=\"mem:none\"");
    TfrxReport second;
    Quiet(second);
    second.OnLoadTemplate = known;
    Load(second, twoParents);
    EXPECT_EQ(second.ParentReport(), u"mem:none");
    // The handler loads nothing for mem:none, so the base is empty and none of mem:base's objects
    // come in.
    EXPECT_EQ(Find(second, u"Memo1"), nullptr);
    TfrxReport third;
    Quiet(third);
    third.OnLoadTemplate = known;
    const std::string savedSecond = Saved(second);
    Load(third, savedSecond);
    EXPECT_EQ(Saved(third), savedSecond);
}

TEST_F(ReportInheritance, ABaseIsLookedForBesideTheProgramAndMayBeMissing) {
    // Not beside the report: beside the program.
    const std::string name = "report_inheritance_" + std::to_string(getpid()) + ".fr3";
    MakeBase(name);
    const String besideProgram = TfrxReport::GetApplicationFolder() + Utf8ToString(name);
    std::filesystem::copy_file(Scratch.Path(name), StringToUtf8(besideProgram));
    // The copy beside the program is removed on scope exit even if an assertion fails first.
    const TScopeExit remove([&] { std::filesystem::remove(StringToUtf8(besideProgram)); });
    // With the scratch copy gone, the base can only be found in the program folder.
    std::filesystem::remove(Scratch.Path(name));
    TfrxReport report;
    Quiet(report);
    report.SetFileName(Scratch.Name("child.fr3"));
    report.SetParentReport(Utf8ToString(name));
    EXPECT_EQ(MemoText(report, u"Memo1"), u"Base one\r\n");

    // A base found nowhere is an empty one, and no error.
    TfrxReport orphan;
    Quiet(orphan);
    Memo(Page(orphan, u"Page1"), u"Memo1", u"Mine");
    // Setting a parent that is found nowhere leaves an empty base, and the report's own Page1 does
    // not survive: PagesCount drops to 0.
    orphan.SetParentReport(u"nowhere.fr3");
    EXPECT_EQ(orphan.ParentReport(), u"nowhere.fr3");
    EXPECT_EQ(orphan.PagesCount(), 0);
    EXPECT_EQ(orphan.Errors().Text(), u"");
    ASSERT_NE(orphan.ParentReportObject(), nullptr);
    // Only regular files are read: a pipe named as the base (whose opening would wait for a
    // writer) is none.
    ASSERT_EQ(mkfifo(Scratch.Path("pipe.fr3").c_str(), 0600), 0);
    orphan.SetParentReport(Scratch.Name("pipe.fr3"));
    EXPECT_EQ(orphan.PagesCount(), 0);
    EXPECT_EQ(orphan.Errors().Text(), u"");
    // Stored names with a drive or of a share are used as written.
    orphan.SetParentReport(u"C:\\templates\\base.fr3");
    EXPECT_EQ(orphan.ParentReport(), u"C:\\templates\\base.fr3");
}

// ---- InheritFromTemplate ------------------------------------------------------------------------

struct TInheritCase {
    const char* Name;
    TfrxInheriteMode Mode;
    /// imDefault: the installed question's answer.
    TfrxInheritAnswer Answer;
    // Whether duplicates are expected to survive under new names rather than be deleted.
    bool Renames;
};

class ReportInheritFrom : public ReportInheritance, public ::testing::WithParamInterface<TInheritCase> {
protected:
    /// A report with a duplicate memo Memo1 and a duplicate child band Child1 that its own page
    /// header PageHeader1 refers to, a subreport whose page is named Page2 like a base page, a
    /// listed data set, variables Total (a duplicate) and Own, styles Header (a duplicate) and
    /// Mine, and a script holding a comment.
    void MakeChild(TfrxReport& child) {
        Quiet(child);
        child.SetFileName(Scratch.Name("child.fr3"));
        auto* data = new TfrxDataPage(&child);
        data->SetName(u"Data");
        auto* dataSet = new TfrxUserDataSet(data);
        dataSet->SetName(u"frxOwnData");
        dataSet->SetUserName(u"OwnData");
        // Listing the data set in DataSets, not only creating it, is what the round trip below
        // checks is kept.
        child.DataSets().Add(dataSet);
        TfrxReportPage* page = Page(child, u"Page1");
        Memo(page, u"Memo1", u"Child one");
        auto* header = new TfrxPageHeader(page);
        header->SetName(u"PageHeader1");
        auto* band = new TfrxChild(page);
        band->SetName(u"Child1");
        band->SetHeight(33);
        // The header refers to the child band by pointer, so renaming Child1 must keep this
        // reference on the report's own band.
        header->SetChild(band);
        auto* subreport = new TfrxSubreport(page);
        subreport->SetName(u"Subreport1");
        TfrxReportPage* subPage = Page(child, u"Page2");
        subreport->SetPage(subPage);
        Memo(subPage, u"SubMemo", u"Under the subreport");
        // Total is also a base variable, with the value "1", so this copy is one of the
        // duplicates.
        child.Variables().SetVariable(u"Total", Variant(u"'child'"));
        child.Variables().SetVariable(u"Own", Variant(5));
        child.Styles()->Add()->SetName(u"Header");
        child.Styles()->Add()->SetName(u"Mine");
        child.ScriptText().SetText(u"begin\r\n  { note }\r\nend.");
    }
};

TEST_P(ReportInheritFrom, DuplicatesAreDeletedOrRenamed) {
    const TInheritCase& c = GetParam();
    MakeBase("base.fr3", true);
    TfrxReport child;
    MakeChild(child);
    int asked = 0;
    // SetInheritQuestion returns the question it replaces; the lambda counts its calls and checks
    // it is asked about this report.
    const TfrxInheritQuestion previous = SetInheritQuestion([&](TfrxReport& report) {
        ++asked;
        EXPECT_EQ(&report, &child);
        return c.Answer;
    });
    // Puts the previous question back on scope exit, so other tests do not see this one.
    const TScopeExit restore([&] { SetInheritQuestion(previous); });

    ASSERT_TRUE(child.InheritFromTemplate(Scratch.Name("base.fr3"), c.Mode));
    EXPECT_EQ(asked, c.Mode == imDefault ? 1 : 0);
    EXPECT_EQ(child.ParentReport(), u"base.fr3");
    EXPECT_EQ(child.Errors().Text(), u"");

    // The base's objects, marked; the report's own, unmarked.
    EXPECT_EQ(MemoText(child, u"Memo1"), u"Base one\r\n");
    EXPECT_TRUE(Find(child, u"Memo1")->IsAncestor());
    // The report's own memo is found by its text, because under renaming its name is no longer
    // Memo1.
    TfrxComponent* ownMemo = nullptr;
    for (TfrxComponent* object : child.AllObjects())
        if (auto* memo = dynamic_cast<TfrxMemoView*>(object); memo && memo->Text() == u"Child one\r\n")
            ownMemo = memo;
    auto* header = dynamic_cast<TfrxPageHeader*>(Find(child, u"PageHeader1"));
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->IsAncestor());
    ASSERT_NE(header->Child(), nullptr);
    if (c.Renames) {
        ASSERT_NE(ownMemo, nullptr);
        EXPECT_NE(ownMemo->Name(), u"Memo1");
        EXPECT_FALSE(ownMemo->IsAncestor());
        // The reference follows the renamed band.
        EXPECT_NE(header->Child(), Find(child, u"Child1"));
        // The renamed band kept its height 33, which tells it apart from the base's Child1.
        EXPECT_EQ(header->Child()->Height(), 33);
        EXPECT_FALSE(header->Child()->IsAncestor());
    } else {
        EXPECT_EQ(ownMemo, nullptr);
        EXPECT_EQ(header->Child(), Find(child, u"Child1"));
    }

    // The subreport has a page of its own, not the base's Page2.
    auto* subreport = dynamic_cast<TfrxSubreport*>(Find(child, u"Subreport1"));
    ASSERT_NE(subreport, nullptr);
    ASSERT_NE(subreport->Page(), nullptr);
    // The base also has a Page2; the subreport keeps its own page, and the base's Page2 stays
    // empty.
    EXPECT_NE(subreport->Page(), Find(child, u"Page2"));
    EXPECT_EQ(Find(child, u"SubMemo")->Parent(), subreport->Page());
    EXPECT_EQ(Find(child, u"Page2")->Objects().Count(), 0);

    // The data set, listed.
    auto* dataSet = dynamic_cast<TfrxDataSet*>(Find(child, u"frxOwnData"));
    ASSERT_NE(dataSet, nullptr);
    EXPECT_NE(child.DataSets().Find(dataSet), nullptr);

    // Variables and styles.
    EXPECT_EQ(child.Variables().GetVariable(u"Total").AsString(), u"1");
    EXPECT_EQ(child.Variables().GetVariable(u"Own").AsInteger(), 5);
    EXPECT_EQ(child.Variables().IndexOf(u"Total_renamed") >= 0, c.Renames);
    if (c.Renames) {
        EXPECT_EQ(child.Variables().GetVariable(u"Total_renamed").AsString(), u"'child'");
    }
    EXPECT_TRUE(child.Styles()->Find(u"Header")->IsInherited());
    EXPECT_NE(child.Styles()->Find(u"Mine"), nullptr);
    EXPECT_EQ(child.Styles()->Find(u"Header_renamed") != nullptr, c.Renames);

    // The script: the base's, then the report's own commented out line by line (it holds "}").
    EXPECT_EQ(child.ScriptText().Text(), u"begin\r\n\r\nend.\r\n"
                                         u"//**********Script from parent report**********\r\n"
                                         u"//begin\r\n//  { note }\r\n//end.\r\n");

    // Saved and read again, the report is the same.
    const std::string saved = Saved(child);
    TfrxReport loaded;
    Quiet(loaded);
    loaded.SetFileName(Scratch.Name("child.fr3"));
    Load(loaded, saved);
    EXPECT_EQ(loaded.Errors().Text(), u"");
    EXPECT_EQ(Names(loaded), Names(child));
    ASSERT_EQ(loaded.DataSets().Count(), 1);
    // After loading, the data set list entry points at the loaded data set, not at one from the
    // first report.
    EXPECT_EQ(loaded.DataSets().Items(0)->DataSet(), Find(loaded, u"frxOwnData"));
    EXPECT_EQ(Saved(loaded), saved);
}

const TInheritCase kInheritCases[] = {
    {"Delete", imDelete, TfrxInheritAnswer::Cancel, false},
    {"Rename", imRename, TfrxInheritAnswer::Cancel, true},
    {"AskedDelete", imDefault, TfrxInheritAnswer::DeleteDuplicates, false},
    {"AskedRename", imDefault, TfrxInheritAnswer::RenameDuplicates, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReportInheritFrom, ::testing::ValuesIn(kInheritCases), test::RowName());

TEST_F(ReportInheritFrom, WhatCannotInheritChangesNothing) {
    MakeBase("base.fr3", true);
    TfrxReport child;
    MakeChild(child);
    child.SaveToFile(Scratch.Name("child.fr3"));
    // The saved bytes before the attempts, to show that each refused call changes nothing.
    const std::string before = Saved(child);
    // Its own file, by any name; a template that does not exist.
    EXPECT_FALSE(child.InheritFromTemplate(Scratch.Name("child.fr3"), imRename));
    // The path reaches the same file through ./x/.., and is still recognised as the report's own
    // file.
    EXPECT_FALSE(child.InheritFromTemplate(Scratch.Name("./x/../child.fr3"), imRename));
    EXPECT_FALSE(child.InheritFromTemplate(Scratch.Name("missing.fr3"), imRename));
    EXPECT_FALSE(child.InheritFromTemplate(String(), imRename));
    // Duplicates under imDefault: without a question installed, or cancelled.
    EXPECT_FALSE(child.InheritFromTemplate(Scratch.Name("base.fr3")));
    {
        const TfrxInheritQuestion previous = SetInheritQuestion([](TfrxReport&) { return TfrxInheritAnswer::Cancel; });
        const TScopeExit restore([&] { SetInheritQuestion(previous); });
        EXPECT_FALSE(child.InheritFromTemplate(Scratch.Name("base.fr3")));
    }
    EXPECT_EQ(child.ParentReport(), u"");
    EXPECT_EQ(child.ParentReportObject(), nullptr);
    EXPECT_EQ(Saved(child), before);

    // Without duplicates nothing is asked.
    TfrxReport plain;
    Quiet(plain);
    plain.SetFileName(Scratch.Name("plain.fr3"));
    Memo(Page(plain, u"Page1"), u"Memo7", u"Seven");
    // plain has no name in common with the base, so the default mode succeeds without asking.
    ASSERT_TRUE(plain.InheritFromTemplate(Scratch.Name("base.fr3")));
    EXPECT_EQ(MemoText(plain, u"Memo7"), u"Seven\r\n");
    EXPECT_TRUE(Find(plain, u"Memo2")->IsAncestor());
}

// ---- The merged script ----------------------------------------------------------------------------

struct TMergeCase {
    const char* Name;
    const char16_t* Language;
    const char16_t* Base;
    const char16_t* Own;
    const char16_t* Merged;
};

class MergedScript : public ::testing::TestWithParam<TMergeCase> {
protected:
    // The script engine is set up once for all rows, before any merged text is compiled.
    static void SetUpTestSuite() { InitializeScriptEngine(); }
};

TEST_P(MergedScript, EqualsItsTextAndCompiles) {
    const TMergeCase& c = GetParam();
    TStringList base, own, merged;
    base.SetText(c.Base);
    own.SetText(c.Own);
    // The merged text must match the expected text exactly and must also compile in the same
    // language, so the wrapped part really is commented out.
    MergeInheritedScript(c.Language, base, own, merged);
    EXPECT_EQ(merged.Text(), c.Merged);
    TfsScript script(nullptr);
    script.SyntaxType = c.Language;
    script.SetLines(merged);
    EXPECT_TRUE(script.Compile()) << StringToUtf8(script.ErrorMsg) << " at " << StringToUtf8(script.ErrorPos);
}

// In each language the report's own script is wrapped in that language's block comment unless it
// already holds the closing mark; then each line gets the language's line comment instead.
const TMergeCase kMergeCases[] = {
    {"DoveziVorude", u"DoveziVorude", u"begin\r\nend.", u"begin\r\n  x := 1;\r\nend.",
     u"begin\r\nend.\r\n{\r\n**********Script from parent report**********\r\nbegin\r\n  x := 1;\r\nend.\r\n}\r\n"},
    {"DplusplusEvuzez", u"D++Evuzez", u"{}", u"{ int x = 1; }",
     u"{}\r\n/*\r\n**********Script from parent report**********\r\n{ int x = 1; }\r\n*/\r\n"},
    {"JScript", u"JScript", u"x = 1", u"y = 2",
     u"x = 1\r\n/*\r\n**********Script from parent report**********\r\ny = 2\r\n*/\r\n"},
    {"VadorAvarov", u"VadorAvarov", u"x = 1", u"y = 2",
     u"x = 1\r\n/\\\r\n**********Script from parent report**********\r\ny = 2\r\n/\\\r\n"},
    // An own script holding the closing mark is commented out line by line.
    {"DoveziVorudeBraceComment", u"DoveziVorude", u"begin\r\nend.", u"begin\r\n  { note }\r\nend.",
     u"begin\r\nend.\r\n//**********Script from parent report**********\r\n//begin\r\n//  { note }\r\n//end.\r\n"},
    {"JScriptBlockComment", u"JScript", u"x = 1", u"/* note */ y = 2",
     u"x = 1\r\n//**********Script from parent report**********\r\n///* note */ y = 2\r\n"},
    {"VadorAvarovBlockComment", u"VadorAvarov", u"x = 1", u"/\\ note /\\\r\ny = 2",
     u"x = 1\r\n'**********Script from parent report**********\r\n'/\\ note /\\\r\n'y = 2\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, MergedScript, ::testing::ValuesIn(kMergeCases), test::RowName());

// ---- The template's script ------------------------------------------------------------------------

TEST_F(ReportInheritance, TheTemplatesScriptIsPreparedFirst) {
    {
        TfrxReport base;
        Quiet(base);
        Memo(Page(base, u"Page1"), u"Memo1", u"Base one");
        base.ScriptText().SetText(u"function BaseTwice(X: Integer): Integer;\r\nbegin\r\n  Result := X * 2;\r\nend;\r\n"
                                  u"\r\nfunction UsesTwice: Integer;\r\nbegin\r\n  Result := Twice(3);\r\nend;\r\n"
                                  u"\r\nbegin\r\nend.");
        base.SaveToFile(Scratch.Name("base.fr3"));
    }
    TfrxReport report;
    Quiet(report);
    report.SetFileName(Scratch.Name("child.fr3"));
    // Twice exists only in the report: it is added here and answered by OnUserFunction, yet the
    // template's script calls it.
    report.AddFunction(u"function Twice(X: Integer): Integer");
    report.OnUserFunction = [](const String&, Variant& params) {
        // Doubles the first parameter, so Twice(3) gives 6 and UsesTwice returns 6.
        return Variant(2 * VarArrayGet(params, {0}).AsInteger());
    };
    ASSERT_TRUE(report.InheritFromTemplate(Scratch.Name("base.fr3")));
    Memo(Find(report, u"Page1"), u"Memo2", u"Own");
    ASSERT_TRUE(report.PrepareScript()) << StringToUtf8(report.Errors().Text());
    // BaseTwice(4) runs the template's own code: 4 * 2 = 8.
    EXPECT_EQ(report.Calc(u"BaseTwice(4)").AsInteger(), 8);
    EXPECT_EQ(report.Calc(u"UsesTwice").AsInteger(), 6);
    // Objects of the template are the template script's names, the report's own are its own.
    EXPECT_EQ(report.Script().FindLocal(u"Memo1"), nullptr);
    EXPECT_NE(report.Script().FindLocal(u"Memo2"), nullptr);
    TfsCustomVariable* inherited = report.ParentReportObject()->Script().FindLocal(u"Memo1");
    ASSERT_NE(inherited, nullptr);
    // The template script's Memo1 refers to the report's object, not to one in the template copy.
    EXPECT_EQ(inherited->GetValue().AsObject(), Find(report, u"Memo1"));
    ASSERT_TRUE(report.PrepareScript()); // again, with the functions handed again
    EXPECT_EQ(report.Calc(u"UsesTwice").AsInteger(), 6);
    // A whole preparation, which reads the template again afterwards.
    EXPECT_TRUE(report.PrepareReport()) << StringToUtf8(report.Errors().Text());
    EXPECT_EQ(report.Script().FindLocal(u"Memo1"), nullptr);
    EXPECT_NE(report.Script().FindLocal(u"Memo2"), nullptr);
    EXPECT_TRUE(Find(report, u"Memo1")->IsAncestor());

    // A template whose script does not compile: the preparation fails naming it and the line.
    {
        TfrxReport broken;
        Quiet(broken);
        broken.ScriptText().SetText(u"begin\r\n  x := ;\r\nend.");
        broken.SaveToFile(Scratch.Name("broken.fr3"));
    }
    TfrxReport failing;
    Quiet(failing);
    failing.SetFileName(Scratch.Name("child.fr3"));
    failing.SetParentReport(u"broken.fr3");
    EXPECT_FALSE(failing.PrepareReport());
    const String errors = failing.Errors().Text();
    // The error has to start the text: it names the parent report and then the line.
    EXPECT_EQ(errors.find(u"Script error at Parent report: broken.fr3 Line: 2:"), 0u) << StringToUtf8(errors);
    // The template came back with the report after the run.
    EXPECT_EQ(failing.ParentReport(), u"broken.fr3");
    EXPECT_NE(failing.ParentReportObject(), nullptr);
}

} // namespace
} // namespace vgl
