#pragma once
// The common dialogs (open, save, colour, font, print, printer set-up), message boxes and input
// boxes. Nothing is ever shown in this process: a dialog's Execute asks the installed dialog
// provider, which fills the dialog's fields and answers; without a provider Execute answers
// false (the user cancelled). A message box writes its caption and text to the message-box log
// the host sets and answers its default button.

#include <functional>
#include <memory>
#include <optional>

#include "platform/controls/control_types.h"
#include "platform/graphics/font.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

namespace vgl {

class TCommonDialog;

// ---- Message-box kinds ---------------------------------------------------------------------

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
VGL_DECLARE_ENUM(TMsgDlgType);
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
VGL_DECLARE_ENUM(TMsgDlgBtn);
VGL_DECLARE_SET(TMsgDlgButtons, TMsgDlgBtn);

// ---- Dialog provider -----------------------------------------------------------------------

/// What answers the dialogs: a host with a user interface, or a test.
class TDialogProvider {
public:
    virtual ~TDialogProvider() = default;
    /// Runs `dialog` (its class says which): fills its result fields and answers whether the user
    /// confirmed.
    virtual bool Execute(TCommonDialog& dialog) = 0;
    /// An input box: may change `value`; answers whether the user confirmed. False by default.
    virtual bool InputQuery(const String& caption, const String& prompt, String& value);
    /// A message box: the modal result of the button the user chose, or none to leave the
    /// answer to the default button. None by default.
    virtual std::optional<TModalResult> MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons);
};

/// A provider that hands each dialog to a function (tests).
class TDialogProviderFunction : public TDialogProvider {
public:
    using TExecute = std::function<bool(TCommonDialog& dialog)>;
    explicit TDialogProviderFunction(TExecute execute) : FExecute(std::move(execute)) {}
    bool Execute(TCommonDialog& dialog) override { return FExecute && FExecute(dialog); }

private:
    TExecute FExecute;
};

/// The installed provider; none when none is installed.
std::shared_ptr<TDialogProvider> DialogProvider();
/// Installs `provider` (none: every dialog answers false); returns the one installed before.
std::shared_ptr<TDialogProvider> SetDialogProvider(std::shared_ptr<TDialogProvider> provider);

// ---- Common dialogs ------------------------------------------------------------------------

class TCommonDialog : public TComponent {
    VGL_CLASS(TCommonDialog, TComponent)
    explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
    /// Fires OnShow, asks the dialog provider (false without one), fires OnClose; answers
    /// whether the user confirmed.
    virtual bool Execute();
    int HelpContext = 0;
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;
};

enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing
};
VGL_DECLARE_ENUM(TOpenOption);
VGL_DECLARE_SET(TOpenOptions, TOpenOption);

/// What the open and save dialogs share (both derive from TCommonDialog, as scripts know them);
/// a provider finds it with dynamic_cast.
struct TFileDialogFields {
    /// The chosen file (the first when several are chosen).
    String FileName;
    /// Every chosen file (with ofAllowMultiSelect).
    TStringList& Files() { return FFiles; }
    /// Pairs of description and pattern separated by "|" ("Text (*.txt)|*.txt").
    String Filter;
    /// The chosen filter entry, from 1.
    int FilterIndex = 1;
    String DefaultExt;
    String InitialDir;
    String Title;
    TOpenOptions Options{ofHideReadOnly, ofEnableSizing};

private:
    TStringList FFiles;
};

class TOpenDialog : public TCommonDialog, public TFileDialogFields {
    VGL_CLASS(TOpenDialog, TCommonDialog)
    explicit TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}
};

class TSaveDialog : public TCommonDialog, public TFileDialogFields {
    VGL_CLASS(TSaveDialog, TCommonDialog)
    explicit TSaveDialog(TComponent* owner) : TCommonDialog(owner) {}
};

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
VGL_DECLARE_ENUM(TColorDialogOption);
VGL_DECLARE_SET(TColorDialogOptions, TColorDialogOption);

class TColorDialog : public TCommonDialog {
    VGL_CLASS(TColorDialog, TCommonDialog)
    explicit TColorDialog(TComponent* owner) : TCommonDialog(owner) {}
    TColor Color = clBlack;
    /// "ColorA=RRGGBB" ... lines of the custom colours.
    TStringList& CustomColors() { return FCustomColors; }
    TColorDialogOptions Options;

private:
    TStringList FCustomColors;
};

enum TFontDialogOption {
    fdAnsiOnly,
    fdTrueTypeOnly,
    fdEffects,
    fdFixedPitchOnly,
    fdForceFontExist,
    fdNoFaceSel,
    fdNoOEMFonts,
    fdNoSimulations,
    fdNoSizeSel,
    fdNoStyleSel,
    fdNoVectorFonts,
    fdShowHelp,
    fdWysiwyg,
    fdLimitSize,
    fdScalableOnly,
    fdApplyButton
};
VGL_DECLARE_ENUM(TFontDialogOption);
VGL_DECLARE_SET(TFontDialogOptions, TFontDialogOption);
enum TFontDialogDevice { fdScreen, fdPrinter, fdBoth };
VGL_DECLARE_ENUM(TFontDialogDevice);

class TFontDialog : public TCommonDialog {
    VGL_CLASS(TFontDialog, TCommonDialog)
    explicit TFontDialog(TComponent* owner) : TCommonDialog(owner) {}
    /// The font shown at the start and chosen at the end.
    TFont& Font() { return FFont; }
    TFontDialogDevice Device = fdScreen;
    int MinFontSize = 0;
    int MaxFontSize = 0;
    TFontDialogOptions Options{fdEffects};

private:
    TFont* FontObject() { return &FFont; }
    void SetFontObject(TFont* value) {
        if (value)
            FFont.Assign(*value);
    }
    TFont FFont;
};

enum TPrintRange { prAllPages, prSelection, prPageNums };
VGL_DECLARE_ENUM(TPrintRange);
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
VGL_DECLARE_ENUM(TPrintDialogOption);
VGL_DECLARE_SET(TPrintDialogOptions, TPrintDialogOption);

class TPrintDialog : public TCommonDialog {
    VGL_CLASS(TPrintDialog, TCommonDialog)
    explicit TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}
    bool Collate = false;
    int Copies = 0;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;
    TPrintDialogOptions Options;
    TPrintRange PrintRange = prAllPages;
    bool PrintToFile = false;
};

class TPrinterSetupDialog : public TCommonDialog {
    VGL_CLASS(TPrinterSetupDialog, TCommonDialog)
    explicit TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) {}
};

// ---- Message boxes ---------------------------------------------------------------------------

/// Where message boxes go: the caption and the text of each.
using TMessageBoxLog = std::function<void(const String& caption, const String& text)>;
/// Sets the message-box log (none: standard error, one "caption: text" line each); returns the
/// one set before. The log may be called from any thread.
TMessageBoxLog SetMessageBoxLog(TMessageBoxLog log);

/// A message box of `type` with `buttons`: logs the caption ("Warning", "Error", "Information",
/// "Confirm", or the program's name for mtCustom) and the text, and answers the modal result of
/// the default button: OK when offered, else Yes, else Retry, else the first button offered
/// (mrNone for no button or Help alone).
TModalResult MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
/// Logs a message box as MessageDlg does and answers what the dialog provider chose; none without
/// a provider or when it leaves the answer to the default button (the caller picks that).
std::optional<TModalResult> MessageDlgAnswer(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons);
/// A message box with OK under the program's name.
void ShowMessage(const String& msg);

/// The platform's message-box flags and answers.
constexpr int MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
              MB_CANCELTRYCONTINUE = 6;
constexpr int MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7, IDTRYAGAIN = 10,
              IDCONTINUE = 11;
/// A message box with the platform's flags: logs caption and text and answers the ID of the
/// default button (MB_DEFBUTTONn; the first button when there is no n-th).
int MessageBox(const String& text, const String& caption, int flags);

/// An input box: the provider's answer when it confirms, else `defaultValue`.
String InputBox(const String& caption, const String& prompt, const String& defaultValue);
/// An input box: true when the provider confirmed (it may have changed `value`); false without a
/// provider, leaving `value` as it was.
bool InputQuery(const String& caption, const String& prompt, String& value);

} // namespace vgl
