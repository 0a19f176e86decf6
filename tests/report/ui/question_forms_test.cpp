// The password and inherit-error forms, and the questions they answer for the report model.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/controls/modal_runner.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/ui/inherit_error_form.h"
#include "report/ui/initialization.h"
#include "report/ui/password_form.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/ui_test_support.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::Narrow;

// Initialises the foundation, script engine and report model once per suite, and the report UI
// around each test; a test that calls FinalizeReportUi itself must call InitializeReportUi again
// before it ends, so the destructor's FinalizeReportUi pairs with an initialisation.
class QuestionFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    QuestionFormsTest() { InitializeReportUi(); }
    ~QuestionFormsTest() override { FinalizeReportUi(); }

    /// Installs a runner that plays `step` once on the form shown; counts the forms shown.
    std::unique_ptr<TModalRunnerScope> Answer(std::function<void(TCustomForm&)> step) {
        auto runner = std::make_shared<TScriptedModalRunner>();
        // The step is wrapped so that Shown counts each form before the test's step acts on it;
        // the lambda captures this, so the returned scope must not outlive the fixture.
        runner->Then([this, step](TCustomForm& form) {
            ++Shown;
            step(form);
        });
        return std::make_unique<TModalRunnerScope>(runner);
    }
    // Forms played by the runner so far; the tests expect 1, which shows the question was asked
    // once and not repeated.
    int Shown = 0;
};

// ---- The forms ----------------------------------------------------------------------------------

TEST_F(QuestionFormsTest, PasswordFormControlsAndTexts) {
    // The form is created with a null owner, so the unique_ptr alone frees it.
    std::unique_ptr<TfrxPasswordForm> form(CreateBaseForm<TfrxPasswordForm>(nullptr));
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    EXPECT_EQ(form->Position(), poScreenCenter);
    EXPECT_EQ(form->ClientWidth(), 252);
    EXPECT_EQ(form->ClientHeight(), 92);
    // The keys 5000 and 5001 are not in the built-in table: they show as themselves.
    EXPECT_EQ(Narrow(form->Caption()), "5000");
    EXPECT_EQ(Narrow(form->PasswordL->Caption()), "5001");
    EXPECT_EQ(Narrow(form->OkB->Caption()), "OK");
    EXPECT_EQ(Narrow(form->CancelB->Caption()), "Cancel");
    EXPECT_EQ(form->PasswordE->PasswordChar(), u'*');
    EXPECT_EQ(form->PasswordE->TabOrder(), 0);
    EXPECT_EQ(form->OkB->ModalResult(), mrOk);
    EXPECT_TRUE(form->OkB->Default());
    EXPECT_EQ(form->CancelB->ModalResult(), mrCancel);
    EXPECT_TRUE(form->CancelB->Cancel());
}

TEST_F(QuestionFormsTest, InheritErrorFormControlsTextsAndPicture) {
    std::unique_ptr<TfrxInheritErrorForm> form(CreateBaseForm<TfrxInheritErrorForm>(nullptr));
    EXPECT_EQ(form->BorderStyle(), bsDialog);
    EXPECT_EQ(form->Position(), poScreenCenter);
    EXPECT_EQ(form->ClientWidth(), 256);
    EXPECT_EQ(form->ClientHeight(), 152);
    // As on the password form, the keys 6000 to 6003 show as their own numbers.
    EXPECT_EQ(Narrow(form->Caption()), "6000");
    EXPECT_EQ(Narrow(form->MessageL->Caption()), "6001");
    EXPECT_TRUE(form->MessageL->WordWrap());
    EXPECT_EQ(Narrow(form->DeleteRB->Caption()), "6002");
    EXPECT_EQ(Narrow(form->RenameRB->Caption()), "6003");
    // Delete is preselected, so confirming without touching the radio buttons deletes the
    // duplicates, as the Delete row below expects.
    EXPECT_TRUE(form->DeleteRB->Checked());
    EXPECT_FALSE(form->RenameRB->Checked());
    EXPECT_EQ(Narrow(form->OkB->Caption()), "OK");
    EXPECT_EQ(Narrow(form->CancelB->Caption()), "Cancel");

    // Image 0 centred in a paint box larger than it, on the box's colour.
    TPaintBox& box = *form->PaintBox1;
    EXPECT_EQ(box.Width(), 32);
    // The box is 32 wide as designed; widened to 48 × 40, the image sits at (48 − 32) / 2 = 8
    // across and (40 − 32) / 2 = 4 down, which are the offsets used below.
    box.SetBounds(0, 0, 48, 40);
    box.SetColor(clLime);
    TBitmap bitmap(48, 40);
    box.PaintTo(bitmap.Canvas(), 0, 0);
    EXPECT_EQ(bitmap.GetPixel(1, 1), clLime);            // outside the image
    EXPECT_EQ(bitmap.GetPixel(8 + 1, 4 + 1), clLime);    // the image's transparent corner
    EXPECT_EQ(bitmap.GetPixel(8 + 6, 4 + 16), clRed);    // the disc, left of the cross
    EXPECT_EQ(bitmap.GetPixel(8 + 16, 4 + 16), clWhite); // the cross's centre
}

// ---- The password question ----------------------------------------------------------------------

struct TPasswordCase {
    const char* Name;
    // Typed is entered into the password field; Confirm picks OK over Cancel; Passes is the
    // expected CheckPassword result.
    const char16_t* Typed;
    bool Confirm;
    bool Passes;
};

class PasswordQuestion : public QuestionFormsTest, public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(PasswordQuestion, OnlyTheConfirmedPasswordPasses) {
    const TPasswordCase& c = GetParam();
    TfrxReport report;
    // In silent mode a failed check is collected in Errors() instead of thrown, which the else
    // branch reads.
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.ReportOptions()->SetPassword(u"secret");
    {
        // The scope ends with this block, so the repeated CheckPassword further down runs with no
        // runner installed.
        const auto scope = Answer([&](TCustomForm& form) {
            auto& password = dynamic_cast<TfrxPasswordForm&>(form);
            password.PasswordE->SetFocus();
            password.PasswordE->Type(c.Typed);
            (c.Confirm ? password.OkB : password.CancelB)->Click();
        });
        // Case matters ("Secret" fails), Cancel fails even with the right text, and an empty entry
        // fails.
        EXPECT_EQ(report.CheckPassword(), c.Passes);
    }
    EXPECT_EQ(Shown, 1);
    if (c.Passes) {
        // The accepted text is stored as PrevPassword, which lets the next check pass without
        // showing the form.
        EXPECT_EQ(report.ReportOptions()->PrevPassword(), u"secret");
        EXPECT_EQ(report.Errors().Count(), 0);
        // Remembered: nothing is asked again (no runner is installed now).
        EXPECT_TRUE(report.CheckPassword());
    } else {
        // A failure leaves PrevPassword empty and adds exactly one "Invalid password" line.
        EXPECT_EQ(report.ReportOptions()->PrevPassword(), u"");
        EXPECT_EQ(Narrow(report.Errors().Text()), "Invalid password\r\n");
    }
}

const TPasswordCase kPasswordCases[] = {
    {"Right", u"secret", true, true},
    {"Wrong", u"Secret", true, false},
    {"RightButCancelled", u"secret", false, false},
    {"Empty", u"", true, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, PasswordQuestion, ::testing::ValuesIn(kPasswordCases), test::RowName());

TEST_F(QuestionFormsTest, AWrongPasswordIsReportedUnderTheErrorHeading) {
    TfrxReport report;
    // With re-throw mode the same failure becomes an Exception whose message adds a heading line
    // above the error list.
    report.EngineOptions()->SetNewSilentMode(simReThrow);
    report.ReportOptions()->SetPassword(u"secret");
    const auto scope = Answer([](TCustomForm& form) {
        auto& password = dynamic_cast<TfrxPasswordForm&>(form);
        password.PasswordE->SetText(u"guess");
        password.OkB->Click();
    });
    try {
        report.CheckPassword();
        FAIL() << "a wrong password passed";
    } catch (const Exception& e) {
        // The heading and each error end with "\r\n".
        EXPECT_EQ(Narrow(e.Message()), "The following error(s) have occured:\r\nInvalid password\r\n");
    }
}

TEST_F(QuestionFormsTest, WithoutTheUserInterfaceNothingIsAsked) {
    // With the UI finalised, CheckPassword fails without showing a form and records the same error
    // as a wrong entry; the UI is initialised again at the end for the destructor.
    FinalizeReportUi();
    TfrxReport report;
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.ReportOptions()->SetPassword(u"secret");
    // The runner is installed only to turn any shown form into a test failure.
    const auto scope = Answer([](TCustomForm&) { ADD_FAILURE() << "a form was shown"; });
    EXPECT_FALSE(report.CheckPassword());
    EXPECT_EQ(Narrow(report.Errors().Text()), "Invalid password\r\n");
    InitializeReportUi();
}

// ---- The inheritance question -------------------------------------------------------------------

/// A template base.fr3 with the memo Memo1, and a report child.fr3 with a memo of the same name.
class InheritQuestionTest : public QuestionFormsTest {
protected:
    InheritQuestionTest() {
        // mkdtemp fills in the XXXXXX of this local buffer; Dir copies the result as a path, so it
        // stays valid after the buffer goes out of scope.
        char name[] = "/tmp/inherit_question_XXXXXX";
        Dir = mkdtemp(name);
        // The template is saved and destroyed here, so only its file survives; Child stays in
        // memory with a file name but is not saved, and both hold a memo named Memo1, which is the
        // duplicate the question is about.
        TfrxReport base;
        Memo(Page(base), u"Base one");
        base.SaveToFile(File("base.fr3"));
        Child.EngineOptions()->SetNewSilentMode(simSilent);
        Child.SetFileName(File("child.fr3"));
        Memo(Page(Child), u"Child one");
    }
    // Removes the temporary directory together with base.fr3.
    ~InheritQuestionTest() override { std::filesystem::remove_all(Dir); }

    String File(const std::string& name) const { return Utf8ToString((Dir / name).string()); }
    static TfrxReportPage* Page(TfrxReport& report) {
        // The report is passed as the page's owner and nothing here deletes the page.
        auto* page = new TfrxReportPage(&report);
        page->SetName(u"Page1");
        return page;
    }
    static void Memo(TfrxComponent* parent, const String& text) {
        auto* memo = new TfrxMemoView(parent);
        memo->SetName(u"Memo1");
        memo->SetText(text);
    }
    /// The memos' names with their texts, in object order.
    std::string Memos() {
        std::string text;
        // Trailing whitespace is trimmed from each text so the comparison sees only the memo's
        // words.
        for (TfrxComponent* object : Child.AllObjects())
            if (auto* memo = dynamic_cast<TfrxMemoView*>(object))
                text += Narrow(memo->Name()) + "=" + Narrow(TrimRight(memo->Text())) + ";";
        return text;
    }

    std::filesystem::path Dir;
    TfrxReport Child;
};

struct TInheritCase {
    const char* Name;
    // Rename clicks the rename choice before the button; Confirm picks OK over Cancel; Inherits
    // and Memos are the expected result and memo summary.
    bool Rename;
    bool Confirm;
    bool Inherits;
    const char* Memos;
};

class InheritQuestion : public InheritQuestionTest, public ::testing::WithParamInterface<TInheritCase> {};

TEST_P(InheritQuestion, TheFormDecidesAboutTheDuplicates) {
    const TInheritCase& c = GetParam();
    const auto scope = Answer([&](TCustomForm& form) {
        auto& question = dynamic_cast<TfrxInheritErrorForm&>(form);
        if (c.Rename)
            question.RenameRB->Click();
        (c.Confirm ? question.OkB : question.CancelB)->Click();
    });
    EXPECT_EQ(Child.InheritFromTemplate(File("base.fr3")), c.Inherits);
    EXPECT_EQ(Shown, 1);
    // On success ParentReport holds just "base.fr3", not the full path given to
    // InheritFromTemplate.
    EXPECT_EQ(Narrow(Child.ParentReport()), c.Inherits ? "base.fr3" : "");
    EXPECT_EQ(Memos(), c.Memos);
}

// Delete drops the child's Memo1 for the base's; Rename keeps the child's memo as Memo2 after the
// base's; Cancel leaves the child as it was and reports no inheritance.
const TInheritCase kInheritCases[] = {
    {"Delete", false, true, true, "Memo1=Base one;"},
    {"Rename", true, true, true, "Memo1=Base one;Memo2=Child one;"},
    {"Cancel", true, false, false, "Memo1=Child one;"},
};
INSTANTIATE_TEST_SUITE_P(Rows, InheritQuestion, ::testing::ValuesIn(kInheritCases), test::RowName());

TEST_F(InheritQuestionTest, WithoutTheUserInterfaceDuplicatesStopTheInheritance) {
    FinalizeReportUi();
    const auto scope = Answer([](TCustomForm&) { ADD_FAILURE() << "a form was shown"; });
    // Without the UI the duplicate cannot be asked about, so the inheritance stops and the child
    // keeps its own memo.
    EXPECT_FALSE(Child.InheritFromTemplate(File("base.fr3")));
    EXPECT_EQ(Memos(), "Memo1=Child one;");
    InitializeReportUi();
}

} // namespace
} // namespace vgl
