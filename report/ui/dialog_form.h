#pragma once
// TfrxDialogForm: the window behind a report's dialog page. Every dialog page makes one when it
// is made (through the maker InitializeReportUi installs), whether or not it is ever shown.
//
// The window state (what the window system's handle stands for) is made and destroyed on the GUI
// thread, through RunInGuiThread, whatever thread works on the report. The window messages that
// end a move or resize and that ask which keys the window wants are model operations here.

#include <memory>
#include <thread>

#include "report/foundation/base_form.h"

namespace vgl {

class TfrxDialogPage;

class TfrxDialogForm : public TfrxBaseForm {
    VGL_CLASS(TfrxDialogForm, TfrxBaseForm)
    /// Made without an owner. With an `owner`, ThreadSafe is whether the owner's Tag is
    /// frxThreadSafeDialogTag; an owner that is a dialog page becomes DialogPage. A form that is
    /// not thread-safe takes its design values: caption " ", client area 116 × 59, font Tahoma
    /// of height -11, key preview, its close query bound to FormCloseQuery. Then the window state
    /// is made (CreateHandle).
    explicit TfrxDialogForm(TComponent* owner);
    /// Destroys the window state (DestroyHandle).
    ~TfrxDialogForm() override;

    bool ThreadSafe() const { return FThreadSafe; }
    /// The dialog page that made the form; none otherwise.
    TfrxDialogPage* DialogPage() const { return FDialogPageControl; }

    // ---- Window state -------------------------------------------------------------------
    /// Makes (destroys) the window state on the GUI thread: RunInGuiThread of DoCreateHandle
    /// (DoDestroyHandle). Nothing when it exists (does not exist) already.
    void CreateHandle();
    void DestroyHandle();
    /// The inherited operations the GUI thread runs.
    void DoCreateHandle();
    void DoDestroyHandle();
    bool HandleAllocated() const { return FWindow.Allocated; }
    /// The thread that made or destroyed the window state last (none before).
    std::thread::id WindowThread() const { return FWindow.Thread; }

    // ---- Window messages ----------------------------------------------------------------
    /// The end of a move or resize by the user: OnModify when assigned.
    void WMExitSizeMove();
    /// Which keys the window wants: 3, the arrow keys and the tab key.
    int WMGetDlgCode() const { return kWantArrowsAndTab; }

    /// The design close query: the window refuses to close (the dialog page takes the query
    /// over when it prepares the window for showing).
    void FormCloseQuery(TObject* sender, bool& canClose);
    /// The bounds stay what they were across the change of parent.
    void SetParent(TWinControl* parent) override;
    /// Showing needs the window state.
    void SetVisible(bool value) override;
    /// The base form's rescaling, then the dialog page's UpdateDialogPPI.
    void UpdateFormPPI(int newPPI) override;

    /// Fired after the user moved or resized the window.
    TNotifyEvent OnModify;

private:
    static constexpr int kWantArrowsAndTab = 3;

    struct TWindowHandle {
        bool Allocated = false;
        std::thread::id Thread;
    };

    bool FThreadSafe = false;
    TfrxDialogPage* FDialogPageControl = nullptr;
    TWindowHandle FWindow;
};

/// Makes the window of a dialog page: a TfrxDialogForm owned by `page` in the sense above.
std::unique_ptr<TForm> MakeDialogForm(TfrxDialogPage& page);

} // namespace vgl
