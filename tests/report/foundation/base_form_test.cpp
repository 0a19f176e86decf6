// The base forms: density changes before, after and during each other, the preferences in an ini
// store (scaling, monitors, load and save moments, the store's finding, docking), captions from
// the resources, lent controls and the tool-bar spacer.

#include "report/foundation/base_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/controls/controls.h"
#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "report/foundation/dpi_aware_panel.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/tool_bar_spacer.h"
#include "tests/support/rows.h"
#include "tests/support/shell.h"

namespace vgl {

// A form that logs what the base form asks of it and keeps its preferences in a file of the
// test (none: the base form's store).
class TTestPrefForm : public TfrxBaseLoadSavePrefForm {
    // Every override calls the base method too (except the two counters), so the tests see the
    // base form's real behaviour plus a record of each call.
    VGL_CLASS(TTestPrefForm, TfrxBaseLoadSavePrefForm)
    explicit TTestPrefForm(TComponent* owner, TfrxPreferencesLoadEvent event = peAtShowOnce)
        : TfrxBaseLoadSavePrefForm(owner) {
        SetPrefEvent(event);
    }
    // Empty means the base form's own store lookup is used.
    std::string StorePath;
    std::vector<std::string>* Log = nullptr;
    // Updates records each density passed to UpdateFormPPI, in order.
    std::vector<int> Updates; // UpdateFormPPI values
    int Begins = 0, Ends = 0, Afters = 0, Resources = 0, Restores = 0;
    // Set from IsPPIChanging inside each update, showing whether the form reports a change in
    // progress while updating.
    bool ChangingDuringUpdate = false;
    bool FailLoad = false, FailSave = false;
    std::function<void(int)> OnUpdate;
    TfrxPreferencesTypes ExtraPreferences;

    std::string DefaultStorePath;
    // An empty StorePath defers to the base lookup; otherwise a request for the default store
    // gives one only when DefaultStorePath is set.
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) const override {
        if (StorePath.empty())
            return TfrxBaseLoadSavePrefForm::GetPreferencesStorage(aDefault);
        if (aDefault)
            return DefaultStorePath.empty() ? nullptr : std::make_unique<TIniFile>(Utf8ToString(DefaultStorePath));
        return std::make_unique<TIniFile>(Utf8ToString(StorePath));
    }
    TfrxPreferencesTypes GetDefaultPreferences() const override {
        return TfrxBaseLoadSavePrefForm::GetDefaultPreferences() + ExtraPreferences;
    }
    void LoadFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override {
        // Noted before the failure check, so a load that raises still appears in the log.
        Note("L");
        if (FailLoad)
            throw Exception(u"unreadable preferences");
        TfrxBaseLoadSavePrefForm::LoadFormPreferences(storage, defaultStorage);
    }
    void SaveFormPreferences(TCustomIniFile* storage, TCustomIniFile* defaultStorage) override {
        Note("S");
        if (FailSave)
            throw EFCreateError(u"disk full");
        TfrxBaseLoadSavePrefForm::SaveFormPreferences(storage, defaultStorage);
    }
    void UpdateFormPPI(int newPPI) override {
        Updates.push_back(newPPI);
        // Read before the base update runs, to see the form's state as the update begins.
        ChangingDuringUpdate = IsPPIChanging();
        TfrxBaseLoadSavePrefForm::UpdateFormPPI(newPPI);
        // OnUpdate runs after the base update so a test can raise further changes while one is
        // being applied.
        if (OnUpdate)
            OnUpdate(newPPI);
    }
    void BeginPPIChange() override {
        ++Begins;
        TfrxBaseLoadSavePrefForm::BeginPPIChange();
    }
    void EndPPIChange() override {
        ++Ends;
        TfrxBaseLoadSavePrefForm::EndPPIChange();
    }
    void AfterPPIChange() override { ++Afters; }
    void UpdateResouces() override {
        ++Resources;
        // Counts the call and still applies the resource captions, which the caption test depends
        // on.
        TranslateCaptions();
    }
    void RestorePreferences() override { ++Restores; }

private:
    void Note(const char* what) const {
        if (Log)
            Log->push_back(what);
    }
};
VGL_DEFINE_CLASS(TTestPrefForm) {}

namespace {

using test::TTempFile;

// Installs a screen for the life of the object.
class TScreenScope {
public:
    // SetScreen returns the screen in use, which the destructor puts back.
    explicit TScreenScope(int ppi, std::vector<TMonitor> monitors = {})
        : FBefore(SetScreen(std::make_shared<TScreen>(TScreenMetrics{ppi}, std::move(monitors)))) {}
    ~TScreenScope() {
        SetScreen(FBefore);
        // Forms set the resource images' density from the screen, so it is reset to 96 to keep
        // later tests from starting at another density.
        frxResourcesInstance().SetImagesPPI(96);
    }

private:
    std::shared_ptr<const TScreen> FBefore;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary so line ends from the ini writer are compared byte for byte.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<TTestPrefForm> MakeForm(TfrxPreferencesLoadEvent event = peAtShowOnce) {
    // Forms are made through CreateBaseForm with the load moment passed in, and the unique_ptr
    // frees them at the end of a test.
    return std::unique_ptr<TTestPrefForm>(CreateBaseForm<TTestPrefForm>(nullptr, event));
}

// A control that hears of the form's density through the interface.
class TAwarePanel : public TPanel, public IfrxDPIAwareControl {
public:
    using TPanel::TPanel;
    std::vector<int> Values;
    // Records each density delivered through the control interface.
    void DoPPIChanged(int newPPI) override { Values.push_back(newPPI); }
};

// A DPI-aware panel recording its own hook.
class THookPanel : public TfrxDPIAwarePanel {
public:
    using TfrxDPIAwarePanel::TfrxDPIAwarePanel;
    std::vector<int> Values;

protected:
    // Records the hook the DPI-aware panel calls on a density change.
    void DoPPIChanged(int newPPI) override { Values.push_back(newPPI); }
};

// ---- Density -----------------------------------------------------------------------------------

TEST(BaseFormDensity, CreationAppliesTheScreensDensityAndLoadsTheTexts) {
    const TScreenScope screen(120);
    const auto form = MakeForm();
    // Creation applies the screen's 120 once, inside one begin and end pair, and loads the texts
    // once.
    EXPECT_EQ(form->Updates, std::vector<int>{120});
    EXPECT_EQ(form->CurrentFormPPI(), 120);
    EXPECT_EQ(form->Begins, 1);
    EXPECT_EQ(form->Ends, 1);
    EXPECT_FALSE(form->IsPPIChanging());
    EXPECT_EQ(form->Resources, 1);
    EXPECT_EQ(form->Preferences().Bits(), 67u);
    EXPECT_EQ(frxResourcesInstance().ImagesPPI(), 120);
    EXPECT_EQ(form->GetFormSectionName(), u"Form5.TTestPrefForm");
}

TEST(BaseFormDensity, AChangeBeforeTheFirstShowIsAppliedOnceAtTheShow) {
    const TScreenScope screen(96);
    const auto form = MakeForm();
    form->SetBounds(10, 20, 400, 300);
    // Changes before the first show only record the density: bounds and current density stay
    // unchanged until the show.
    form->DPIChanged(144, Rect(0, 0, 1, 1));
    form->DPIChanged(168, Rect(0, 0, 1, 1)); // the last one before the show counts
    form->DPIChanged(144, Rect(0, 0, 1, 1));
    EXPECT_EQ(form->BoundsRect(), Rect(10, 20, 410, 320));
    EXPECT_EQ(form->CurrentFormPPI(), 96);
    EXPECT_EQ(form->Updates, std::vector<int>{96});
    form->Show();
    EXPECT_TRUE(form->Showed());
    EXPECT_EQ(form->Updates, (std::vector<int>{96, 144}));
    // At the show the last waiting density, 144, is applied once: 400 × 144 / 96 = 600 and 300 ×
    // 1.5 = 450, with the left and top kept at 10 and 20.
    EXPECT_EQ(form->BoundsRect(), Rect(10, 20, 610, 470)); // place kept, size × 144 / 96
    EXPECT_EQ(form->CurrentFormPPI(), 144);
    EXPECT_EQ(form->Begins, 2);
    EXPECT_EQ(form->Afters, 1);
    EXPECT_EQ(form->Resources, 2);
    form->Hide();
    // The waiting change was consumed by the first show, so a second show applies nothing.
    form->Show(); // nothing waits any more
    EXPECT_EQ(form->Updates.size(), 2u);
}

TEST(BaseFormDensity, AChangeDuringAnotherIsAppliedAfterItOnce) {
    const TScreenScope screen(96);
    const auto form = MakeForm();
    form->Show();
    form->OnUpdate = [&](int ppi) {
        // Both changes arrive while 120 is being applied; they are held, and only the later one,
        // 144, is applied afterwards with its own rectangle.
        if (ppi == 120) { // the next two arrive while 120 is handled: the later one is applied
            form->DPIChanged(168, Rect(0, 0, 10, 10));
            form->DPIChanged(144, Rect(5, 5, 605, 455));
        }
    };
    form->DPIChanged(120, Rect(0, 0, 400, 300));
    EXPECT_EQ(form->Updates, (std::vector<int>{96, 120, 144}));
    EXPECT_TRUE(form->ChangingDuringUpdate);
    EXPECT_FALSE(form->IsPPIChanging());
    EXPECT_EQ(form->CurrentFormPPI(), 144);
    EXPECT_EQ(form->BoundsRect(), Rect(5, 5, 605, 455));
    // Three begin and end pairs: creation, 120 and 144; 168 never starts one.
    EXPECT_EQ(form->Begins, 3);
    EXPECT_EQ(form->Ends, 3);
    EXPECT_EQ(form->Afters, 2);
    // A change to the density already in use only moves the form: 700 - 5 gives the width 695.
    form->DPIChanged(144, Rect(5, 5, 700, 500)); // the same density: only the bounds
    EXPECT_EQ(form->Updates.size(), 3u);
    EXPECT_EQ(form->Width(), 695);
}

TEST(BaseFormDensity, ChildFormsAndDensityAwareControlsAreToldOnce) {
    const TScreenScope screen(96);
    const auto form = MakeForm();
    auto* site = new TPanel(form.get());
    site->SetParent(form.get());
    auto* aware = new TAwarePanel(form.get());
    aware->SetParent(site);
    auto* hooked = new THookPanel(form.get());
    hooked->SetParent(site);
    auto* child = CreateBaseForm<TTestPrefForm>(form.get());
    child->SetParent(site);
    child->Show();
    auto* inChild = new TAwarePanel(child);
    inChild->SetParent(child);
    form->Show();
    // Showing the form already delivered a density to the aware panel; clearing it leaves only the
    // change under test.
    aware->Values.clear();
    form->DPIChanged(144, Rect(0, 0, 480, 360));
    EXPECT_EQ(aware->Values, std::vector<int>{144});
    EXPECT_EQ(hooked->Values, std::vector<int>{144});
    EXPECT_EQ(hooked->CurrentPPI(), 144);
    EXPECT_EQ(child->Updates, (std::vector<int>{96, 144}));
    EXPECT_EQ(child->CurrentFormPPI(), 144);
    // The panel inside the child form gets one value, from the child's own update, not a second
    // one from the outer form.
    EXPECT_EQ(inChild->Values, std::vector<int>{144}); // from its own form only
    EXPECT_EQ(frxResourcesInstance().ImagesPPI(), 144);
}

TEST(BaseFormDensity, SendPPIMessageCountsTheFormAsShownAndScalesItsSize) {
    const TScreenScope screen(96);
    const auto form = MakeForm();
    form->SetBounds(30, 40, 200, 100);
    // Counts the form as shown and applies 192 at once: 200 × 192 / 96 = 400 and 100 × 2 = 200.
    TfrxBaseForm::SendPPIMessage(form.get(), 192);
    EXPECT_TRUE(form->Showed());
    EXPECT_EQ(form->BoundsRect(), Rect(30, 40, 430, 240));
    EXPECT_EQ(form->CurrentFormPPI(), 192);
    TPanel plain(nullptr);
    // A plain panel is not a base form, so its density stays at 96.
    TfrxBaseForm::SendPPIMessage(&plain, 192); // not a base form: left alone
    EXPECT_EQ(plain.CurrentPPI(), 96);
}

// ---- Preferences: loading --------------------------------------------------------------------

struct TLoadCase {
    const char* Name;
    int ScreenPPI;
    // When it differs from ScreenPPI, ScaleForPPI is called first to bring the form to this
    // density.
    int FormPPI;         // brought there by the model's scaling when not the screen's
    const char* Section; // the stored lines
    TRect Expected;      // from Rect(10, 20, 410, 320)
    TWindowState State = wsNormal;
};

// Sizes are stored at 96 and scaled to the form's density (Width 500 at 144 gives 750, so 10 to
// 760); a place is kept at the screen's density but scaled at another (Left 100 at 144 over 96
// becomes 150); a place off every monitor leaves the form, and a bottom-right corner on one is
// enough.
const TLoadCase kLoadCases[] = {
    {"SavedWidthScaledTo144", 144, 144, "Width=500\r\n", Rect(10, 20, 760, 320)},
    {"SavedValueEqualToCurrentKept", 144, 144, "Width=400\r\nHeight=300\r\n", Rect(10, 20, 410, 320)},
    {"PlaceKeptAtTheScreensDensity", 144, 144, "Left=100\r\nTop=50\r\n", Rect(100, 50, 500, 350)},
    {"PlaceScaledAtAnotherDensity", 96, 144, "Left=100\r\nTop=50\r\n", Rect(150, 75, 550, 375)},
    {"OnNoMonitorLeavesTheForm", 96, 96, "Left=5000\r\nTop=5000\r\n", Rect(10, 20, 410, 320)},
    {"BottomRightOnAMonitorIsEnough", 96, 96, "Left=-300\r\nTop=-200\r\n", Rect(-300, -200, 100, 100)},
    {"MaximizedTakesTheWorkArea", 96, 96, "Maximized=1\r\nLeft=0\r\n", Rect(0, 0, 1920, 1080), wsMaximized},
};

class BaseFormLoad : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(BaseFormLoad, ReadsScalesAndChecksTheMonitors) {
    const TLoadCase& row = GetParam();
    const TScreenScope screen(row.ScreenPPI);
    const TTempFile store(std::string("[Form5.TTestPrefForm]\r\n") + row.Section, ".ini");
    const auto form = MakeForm();
    form->StorePath = store.Path().string();
    // The form is scaled first so the load sees a form density different from the screen's.
    if (row.FormPPI != row.ScreenPPI)
        form->ScaleForPPI(row.FormPPI);
    ASSERT_EQ(form->CurrentFormPPI(), row.FormPPI);
    form->SetBounds(10, 20, 400, 300);
    form->ProcessPreferences(frPaLoad);
    EXPECT_TRUE(form->PrefIsLoaded());
    EXPECT_EQ(form->BoundsRect(), row.Expected);
    EXPECT_EQ(form->WindowState(), row.State);
}

INSTANTIATE_TEST_SUITE_P(Rows, BaseFormLoad, ::testing::ValuesIn(kLoadCases), test::RowName());

TEST(BaseFormPreferences, AFormSavedAt144WritesTheKnownFileAndLoadsBackToItsBounds) {
    const TScreenScope screen(144);
    const TTempFile store(".ini");
    {
        const auto form = MakeForm();
        form->StorePath = store.Path().string();
        form->SetBounds(100, 50, 600, 450);
        form->Show();
        form->ProcessPreferences(frPaSave);
        EXPECT_TRUE(form->PrefIsSaved());
    }
    // The saved file must match the stored fixture byte for byte, keys, order and line ends
    // included.
    EXPECT_EQ(ReadFile(store.Path()), ReadFile(std::string(VGL_TEST_DATA_DIR) + "/base_form_144.ini"));
    const auto again = MakeForm();
    again->StorePath = store.Path().string();
    again->ProcessPreferences(frPaLoad);
    // Saved and loaded at the same density 144, the bounds come back as they were set.
    EXPECT_EQ(again->BoundsRect(), Rect(100, 50, 700, 500));
    EXPECT_FALSE(again->Visible()); // visibility is not among its preference types
}

struct TEventCase {
    const char* Name;
    TfrxPreferencesLoadEvent Event;
    const char* Log;
};

// Each log shows where L and S fall among the steps: at creation and at freeing, on the first show
// and close only, or on every show and close.
const TEventCase kEventCases[] = {
    {"AtCreate", peAtCreate, "L create show close show close S free"},
    {"AtShowOnce", peAtShowOnce, "create L show S close show close free"},
    {"AtShow", peAtShow, "create L show S close L show S close free"},
};

class BaseFormPrefEvent : public ::testing::TestWithParam<TEventCase> {};

// The moments a form loads and saves: a descendant that counts, made and freed the usual way.
TEST_P(BaseFormPrefEvent, LoadsAndSavesAtItsMoments) {
    const TScreenScope screen(96);
    const TTempFile store(".ini");
    std::vector<std::string> log;
    // The logged form has no StorePath of its own, so its store is found through its owner.
    TTestPrefForm owner(nullptr); // the store is the owner's
    owner.StorePath = store.Path().string();
    struct TLogged : TTestPrefForm {
        TLogged(TComponent* owner, TfrxPreferencesLoadEvent event, std::vector<std::string>* log)
            : TTestPrefForm(owner, event) {
            Log = log;
        }
    };
    auto* logged = CreateBaseForm<TLogged>(&owner, GetParam().Event, &log);
    log.push_back("create");
    for (int round = 0; round < 2; ++round) {
        logged->Show();
        log.push_back("show");
        logged->Close();
        log.push_back("close");
    }
    // Freeing the form is the moment an AtCreate form saves, so the log is read after this.
    delete logged;
    log.push_back("free");
    std::string joined;
    for (const std::string& entry : log)
        joined += (joined.empty() ? "" : " ") + entry;
    EXPECT_EQ(joined, GetParam().Log);
}

INSTANTIATE_TEST_SUITE_P(Rows, BaseFormPrefEvent, ::testing::ValuesIn(kEventCases), test::RowName());

// Stores that count themselves: each one must be freed on every path.
class TCountedIniFile : public TIniFile {
public:
    // Alive rises with each store made and falls with each freed, so a non-zero count shows a
    // store left undeleted.
    explicit TCountedIniFile(const String& fileName) : TIniFile(fileName) { ++Alive; }
    ~TCountedIniFile() override { --Alive; }
    static inline int Alive = 0;
};

class TCountedStoreForm : public TTestPrefForm {
public:
    using TTestPrefForm::TTestPrefForm;
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool) const override {
        // Ignoring the argument makes the default store a counted one too.
        return std::make_unique<TCountedIniFile>(Utf8ToString(StorePath)); // a default store too
    }
};

TEST(BaseFormPreferences, SavesWorkAfterARaisingLoadAndAFailingSaveRestores) {
    const TScreenScope screen(96);
    const TTempFile store(".ini");
    const auto form = std::unique_ptr<TCountedStoreForm>(CreateBaseForm<TCountedStoreForm>(nullptr));
    form->StorePath = store.Path().string();
    form->FailLoad = true;
    // The raising load must leave the form not loaded and still free both stores.
    EXPECT_THROW(form->ProcessPreferences(frPaLoad), Exception);
    EXPECT_FALSE(form->PrefIsLoaded());
    EXPECT_EQ(TCountedIniFile::Alive, 0);
    form->FailLoad = false;
    form->FailSave = true;
    // A failed save is passed to RestorePreferences instead of raising, and the form is not marked
    // saved.
    form->ProcessPreferences(frPaSave); // reported through the restore hook, not raised
    EXPECT_EQ(form->Restores, 1);
    EXPECT_FALSE(form->PrefIsSaved());
    EXPECT_EQ(TCountedIniFile::Alive, 0);
    form->FailSave = false;
    form->SetBounds(7, 8, 300, 200);
    form->ProcessPreferences(frPaSave);
    EXPECT_TRUE(form->PrefIsSaved());
    EXPECT_EQ(TCountedIniFile::Alive, 0);
    // The working save wrote the left of 7 from SetBounds above.
    EXPECT_EQ(TIniFile(Utf8ToString(store.Path().string())).ReadInteger(u"Form5.TTestPrefForm", u"Left", 0), 7);
    // Only the given types for one call: a save of the visibility alone writes the same keys,
    // a load of it alone reads only "Visible".
    TIniFile(Utf8ToString(store.Path().string())).WriteInteger(u"Form5.TTestPrefForm", u"Left", 500);
    // Loading only the visibility type leaves Left at 7 even though the file now says 500.
    form->LoadFormPrefType(TfrxPreferencesTypes{frPtFormVisibility});
    EXPECT_EQ(form->Left(), 7);
    EXPECT_FALSE(form->Visible()); // "Visible" was saved as 0
    // A one-call type set does not change the form's own preference set.
    EXPECT_EQ(form->Preferences().Bits(), 67u);
}

TEST(BaseFormPreferences, TheDefaultStoreIsReadWhenTheStoreLacksTheSection) {
    const TScreenScope screen(96);
    // The store holds another form's section only, so this form's keys are found in the default
    // store.
    const TTempFile store("[Form5.Other]\r\nLeft=1\r\n", ".ini");
    const TTempFile defaults("[Form5.TTestPrefForm]\r\nLeft=200\r\nTop=100\r\n", ".ini");
    const auto form = MakeForm();
    form->StorePath = store.Path().string();
    form->DefaultStorePath = defaults.Path().string();
    form->ProcessPreferences(frPaLoad);
    EXPECT_EQ(form->Left(), 200);
    EXPECT_EQ(form->Top(), 100);
    form->SetLeft(300);
    // After this save the store has the form's section, so the next load reads the store and the
    // default store is no longer consulted.
    form->ProcessPreferences(frPaSave); // saved into the store, which then has the section
    form->ProcessPreferences(frPaLoad);
    EXPECT_EQ(form->Left(), 300);
    // Saving never writes into the default store.
    EXPECT_EQ(ReadFile(defaults.Path()).find("300"), std::string::npos);
}

TEST(BaseFormPreferences, TheStoreIsTheParentsElseTheOwnersElseNone) {
    const TScreenScope screen(96);
    const TTempFile ownerFile(".ini"), parentFile(".ini");
    TTestPrefForm owner(nullptr), parent(nullptr);
    owner.StorePath = ownerFile.Path().string();
    parent.StorePath = parentFile.Path().string();
    auto* child = CreateBaseForm<TTestPrefForm>(&owner);
    child->SetBounds(1, 2, 300, 200);
    // With no parent, the owner's store receives the save.
    child->ProcessPreferences(frPaSave);
    EXPECT_NE(ReadFile(ownerFile.Path()).find("Left=1"), std::string::npos);
    // Once parented, the parent's store is used instead, and the owner's file keeps its earlier
    // Left=1.
    child->SetParent(&parent);
    child->SetLeft(3);
    child->ProcessPreferences(frPaSave);
    EXPECT_NE(ReadFile(parentFile.Path()).find("Left=3"), std::string::npos);
    EXPECT_NE(ReadFile(ownerFile.Path()).find("Left=1"), std::string::npos);

    const auto alone = MakeForm();
    // A form with neither owner nor parent has no store.
    EXPECT_EQ(alone->GetPreferencesStorage(false), nullptr);
    // A chain of parents and owners that comes back finds no store instead of looping.
    TTestPrefForm first(nullptr);
    auto* second = new TTestPrefForm(&first);
    // The form's owner is made its parent, so walking parents and owners would return to the
    // start.
    first.SetParent(second);
    EXPECT_EQ(second->GetPreferencesStorage(false), nullptr);
    // Unparenting breaks the loop before the forms are destroyed.
    first.SetParent(nullptr);
}

TEST(BaseFormPreferences, Dock5DocksIntoTheOwnersComponentAndIsSavedBack) {
    const TScreenScope screen(96);
    // Dock5 names a component of the owner to dock into.
    const TTempFile store("[Form5.TTestPrefForm]\r\nDock5=DockSite\r\n", ".ini");
    TTestPrefForm owner(nullptr);
    owner.StorePath = store.Path().string();
    auto* site = new TPanel(&owner);
    site->SetName(u"DockSite");
    site->SetParent(&owner);
    struct TDocking : TTestPrefForm {
        // Dock information is not among the default preference types, so it is added for this form
        // only.
        explicit TDocking(TComponent* owner) : TTestPrefForm(owner) { ExtraPreferences = {frPtFormDockInfo}; }
    };
    auto* form = CreateBaseForm<TDocking>(&owner);
    form->ProcessPreferences(frPaLoad);
    EXPECT_EQ(form->Parent(), site);
    form->ProcessPreferences(frPaSave);
    EXPECT_NE(ReadFile(store.Path()).find("Dock5=DockSite"), std::string::npos);

    // A name with no such component of the owner leaves the form undocked.
    TIniFile(Utf8ToString(store.Path().string())).WriteString(u"Form5.TTestPrefForm", u"Dock5", u"Nowhere");
    form->SetParent(nullptr);
    form->ProcessPreferences(frPaLoad);
    EXPECT_EQ(form->Parent(), nullptr);
}

// ---- Captions and lent controls ----------------------------------------------------------------

TEST(BaseFormTexts, PositiveTagsTakeTheirResourceTexts) {
    // Loads the resource texts the tags refer to.
    InitializeReportFoundation();
    const TScreenScope screen(96);
    struct TCaptioned : TTestPrefForm {
        TButton* Ok = new TButton(this);
        TPanel* Panel = new TPanel(this);
        TLabel* Cancel = new TLabel(this);
        TLabel* Mine = new TLabel(this);
        explicit TCaptioned(TComponent* owner) : TTestPrefForm(owner) {
            Ok->SetParent(this);
            Ok->SetTag(1);
            Panel->SetParent(this);
            Cancel->SetParent(Panel); // found depth first
            Cancel->SetTag(2);
            Mine->SetParent(Panel);
            Mine->SetCaption(u"Mine");
        }
    };
    const std::unique_ptr<TCaptioned> form(CreateBaseForm<TCaptioned>(nullptr));
    // Tag 1 gives "OK" and tag 2 "Cancel"; an untagged label keeps its own caption.
    EXPECT_EQ(form->Ok->Caption(), u"OK");
    EXPECT_EQ(form->Cancel->Caption(), u"Cancel");
    EXPECT_EQ(form->Mine->Caption(), u"Mine");
}

TEST(BaseFormHosting, LentControlsComeBackAndAFreedOneIsSkipped) {
    const TScreenScope screen(96);
    const auto form = MakeForm();
    auto* first = new TButton(form.get());
    auto* second = new TPanel(form.get());
    auto* third = new TLabel(form.get());
    for (TControl* c : std::initializer_list<TControl*>{first, second, third})
        c->SetParent(form.get());
    std::vector<std::string> events;
    form->OnShow = [&](TObject*) { events.push_back("show"); };
    form->OnHide = [&](TObject*) { events.push_back("hide"); };
    TPanel host(nullptr);
    // The form's controls move to the host in their order, and the form is left with none.
    form->HostControls(&host);
    ASSERT_EQ(host.ControlCount(), 3);
    EXPECT_EQ(host.Controls(0), first);
    EXPECT_EQ(host.Controls(2), third);
    EXPECT_EQ(form->ControlCount(), 0);
    // Freeing a lent control removes it from the hosted list, so unhosting returns only the two
    // left.
    delete second; // freed while lent
    EXPECT_EQ(form->HostedControls().size(), 2u);
    form->UnhostControls(mrOk);
    // UnhostControls sets the given modal result.
    EXPECT_EQ(form->ModalResult(), mrOk);
    ASSERT_EQ(form->ControlCount(), 2);
    EXPECT_EQ(form->Controls(0), first);
    EXPECT_EQ(form->Controls(1), third);
    // Hosting fires OnShow and unhosting OnHide, each once.
    EXPECT_EQ(events, (std::vector<std::string>{"show", "hide"}));
    EXPECT_TRUE(form->HostedControls().empty());
}

// ---- Tool-bar spacer ---------------------------------------------------------------------------

struct TSpacerCase {
    const char* Name;
    TAlign PanelAlign;
    TAlign Expected;
};

const TSpacerCase kSpacerCases[] = {
    {"OnALeftPanelAlignsTop", alLeft, alTop},
    {"OnARightPanelAlignsTop", alRight, alTop},
    {"OnATopPanelAlignsLeft", alTop, alLeft},
    {"OnAFreePanelAlignsLeft", alNone, alLeft},
};

class ToolBarSpacer : public ::testing::TestWithParam<TSpacerCase> {};

TEST_P(ToolBarSpacer, AlignsAcrossItsContainer) {
    TPanel panel(nullptr);
    panel.SetAlign(GetParam().PanelAlign);
    TfrxTBPanel spacer(nullptr);
    EXPECT_EQ(spacer.Align(), alLeft);
    EXPECT_EQ(spacer.BevelOuter(), bvNone);
    EXPECT_FALSE(spacer.ParentBackground());
    // The spacer starts aligned left, without an outer bevel, not taking its parent's background,
    // and 8 by 8.
    EXPECT_EQ(spacer.BoundsRect(), Rect(0, 0, 8, 8));
    spacer.SetParent(&panel);
    // On a panel aligned left or right the spacer aligns top; on a top or unaligned panel it
    // aligns left.
    EXPECT_EQ(spacer.Align(), GetParam().Expected);
    spacer.SetParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolBarSpacer, ::testing::ValuesIn(kSpacerCases), test::RowName());

} // namespace
} // namespace vgl
