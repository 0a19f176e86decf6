/*
 * Registers reflection metadata (names, property accessors and defaults) for the dialog option
 * enums, sets and dialog classes, and carries out dialogs and message boxes without showing
 * anything. Execute, MessageDlgAnswer and InputQuery fetch the provider from a shared slot and ask
 * it; without one they fall back to a fixed answer. Every message box first passes its caption and
 * text to the host's log function, which is guarded by a mutex, or to standard error. MessageDlg
 * and MessageBox work out a default button when nothing else answers.
 */
#include "platform/controls/dialogs.h"

#include <cstdio>
#include <mutex>

#include "platform/controls/service_slot.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

// The names are listed in the same order as the enumerators are declared in the header.
VGL_DEFINE_ENUM(TOpenOption, u"ofReadOnly", u"ofOverwritePrompt", u"ofHideReadOnly", u"ofNoChangeDir", u"ofShowHelp",
                u"ofNoValidate", u"ofAllowMultiSelect", u"ofExtensionDifferent", u"ofPathMustExist", u"ofFileMustExist",
                u"ofCreatePrompt", u"ofShareAware", u"ofNoReadOnlyReturn", u"ofNoTestFileCreate", u"ofNoNetworkButton",
                u"ofNoLongNames", u"ofOldStyleDialog", u"ofNoDereferenceLinks", u"ofEnableIncludeNotify",
                u"ofEnableSizing")
VGL_DEFINE_SET(TOpenOptions, TOpenOption)
VGL_DEFINE_ENUM(TColorDialogOption, u"cdFullOpen", u"cdPreventFullOpen", u"cdShowHelp", u"cdSolidColor", u"cdAnyColor")
VGL_DEFINE_SET(TColorDialogOptions, TColorDialogOption)
VGL_DEFINE_ENUM(TFontDialogOption, u"fdAnsiOnly", u"fdTrueTypeOnly", u"fdEffects", u"fdFixedPitchOnly",
                u"fdForceFontExist", u"fdNoFaceSel", u"fdNoOEMFonts", u"fdNoSimulations", u"fdNoSizeSel",
                u"fdNoStyleSel", u"fdNoVectorFonts", u"fdShowHelp", u"fdWysiwyg", u"fdLimitSize", u"fdScalableOnly",
                u"fdApplyButton")
VGL_DEFINE_SET(TFontDialogOptions, TFontDialogOption)
VGL_DEFINE_ENUM(TFontDialogDevice, u"fdScreen", u"fdPrinter", u"fdBoth")
VGL_DEFINE_ENUM(TPrintRange, u"prAllPages", u"prSelection", u"prPageNums")
VGL_DEFINE_ENUM(TPrintDialogOption, u"poPrintToFile", u"poPageNums", u"poSelection", u"poWarning", u"poHelp",
                u"poDisablePrintToFile")
VGL_DEFINE_SET(TPrintDialogOptions, TPrintDialogOption)
VGL_DEFINE_ENUM(TMsgDlgType, u"mtWarning", u"mtError", u"mtInformation", u"mtConfirmation", u"mtCustom")
VGL_DEFINE_ENUM(TMsgDlgBtn, u"mbYes", u"mbNo", u"mbOK", u"mbCancel", u"mbAbort", u"mbRetry", u"mbIgnore", u"mbAll",
                u"mbNoToAll", u"mbYesToAll", u"mbHelp")
VGL_DEFINE_SET(TMsgDlgButtons, TMsgDlgBtn)

VGL_DEFINE_CLASS(TCommonDialog) {
    using T = TCommonDialog;
    // Each Default given here repeats the initializer of the same member in the header.
    b.Property(u"HelpContext", &T::HelpContext).Default(0);
    b.Property(u"OnShow", &T::OnShow).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
    b.Property(u"OnClose", &T::OnClose).Type(EventTypeInfo<TNotifyEvent>(u"TNotifyEvent"));
}
namespace {

// A template, so the member pointers resolve through T for both TOpenDialog and TSaveDialog, which
// get their fields from TFileDialogFields; the Options default repeats that struct's initializer.
template <class T> void FileDialogProperties(ClassBuilder<T>& b) {
    b.Property(u"DefaultExt", &T::DefaultExt);
    b.Property(u"FileName", &T::FileName);
    b.Property(u"Filter", &T::Filter);
    b.Property(u"FilterIndex", &T::FilterIndex).Default(1);
    b.Property(u"InitialDir", &T::InitialDir);
    b.Property(u"Options", &T::Options).Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
    b.Property(u"Title", &T::Title);
}

} // namespace

VGL_DEFINE_CLASS(TOpenDialog) {
    FileDialogProperties(b);
}
VGL_DEFINE_CLASS(TSaveDialog) {
    FileDialogProperties(b);
}
VGL_DEFINE_CLASS(TColorDialog) {
    using T = TColorDialog;
    b.Property(u"Color", &T::Color).Type(ColorTypeInfo());
    b.Property(u"Options", &T::Options).Default(TColorDialogOptions{});
}
VGL_DEFINE_CLASS(TFontDialog) {
    using T = TFontDialog;
    b.Property(u"Device", &T::Device).Default(fdScreen);
    // Exposed through a pointer getter and setter: the setter copies with Assign and ignores null,
    // so the dialog goes on owning its own TFont.
    b.Property(u"Font", &T::FontObject, &T::SetFontObject);
    b.Property(u"MaxFontSize", &T::MaxFontSize).Default(0);
    b.Property(u"MinFontSize", &T::MinFontSize).Default(0);
    b.Property(u"Options", &T::Options).Default(TFontDialogOptions{fdEffects});
}
VGL_DEFINE_CLASS(TPrintDialog) {
    using T = TPrintDialog;
    b.Property(u"Collate", &T::Collate).Default(false);
    b.Property(u"Copies", &T::Copies).Default(0);
    b.Property(u"FromPage", &T::FromPage).Default(0);
    b.Property(u"MaxPage", &T::MaxPage).Default(0);
    b.Property(u"MinPage", &T::MinPage).Default(0);
    b.Property(u"Options", &T::Options).Default(TPrintDialogOptions{});
    b.Property(u"PrintRange", &T::PrintRange).Default(prAllPages);
    b.Property(u"PrintToFile", &T::PrintToFile).Default(false);
    b.Property(u"ToPage", &T::ToPage).Default(0);
}
VGL_DEFINE_CLASS(TPrinterSetupDialog) {}

namespace {

controls_detail::TServiceSlot<TDialogProvider>& ProviderSlot() {
    static controls_detail::TServiceSlot<TDialogProvider> slot;
    return slot;
}

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

TMessageBoxLog& LogSlot() {
    static TMessageBoxLog log;
    return log;
}

// Copies the log function under the lock and calls it after the lock is released, so a slow log,
// or one that calls SetMessageBoxLog, never runs while the non-recursive mutex is held.
void Log(const String& caption, const String& text) {
    TMessageBoxLog log;
    {
        std::lock_guard lock(LogMutex());
        log = LogSlot();
    }
    if (log) {
        log(caption, text);
        return;
    }
    // The fallback writes one UTF-8 line, "caption: text", to standard error.
    const std::string line = StringToUtf8(caption) + ": " + StringToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

// The program's name: its file name without folder and extension.
String ProgramTitle() {
    // For example, a program file "C:\tools\report.exe" gives "report".
    return ChangeFileExt(ExtractFileName(ProgramFileName()), u"");
}

TModalResult ButtonResult(TMsgDlgBtn button) {
    // Indexed by TMsgDlgBtn: the eleven entries follow the eleven enumerators, and mbHelp maps to
    // mrNone. The button must be in that range.
    static constexpr TModalResult results[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                               mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
    return results[button];
}

} // namespace

// The default implementation declines, so InputQuery answers false and InputBox returns its
// default value.
bool TDialogProvider::InputQuery(const String&, const String&, String&) {
    return false;
}

std::shared_ptr<TDialogProvider> DialogProvider() {
    return ProviderSlot().Get();
}

std::shared_ptr<TDialogProvider> SetDialogProvider(std::shared_ptr<TDialogProvider> provider) {
    return ProviderSlot().Set(std::move(provider));
}

// OnShow and OnClose both fire even when no provider is installed; in that case the result is
// false.
bool TCommonDialog::Execute() {
    FireEvent(OnShow, this);
    const std::shared_ptr<TDialogProvider> provider = DialogProvider();
    const bool confirmed = provider && provider->Execute(*this);
    FireEvent(OnClose, this);
    return confirmed;
}

TMessageBoxLog SetMessageBoxLog(TMessageBoxLog log) {
    std::lock_guard lock(LogMutex());
    // exchange returns the log set before, which a caller can later restore.
    return std::exchange(LogSlot(), std::move(log));
}

// None leaves the answer to MessageDlg's choice of default button.
std::optional<TModalResult> TDialogProvider::MessageDlg(const String&, TMsgDlgType, TMsgDlgButtons) {
    return std::nullopt;
}

std::optional<TModalResult> MessageDlgAnswer(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
    static const char16_t* const captions[] = {u"Warning", u"Error", u"Information", u"Confirm"};
    // Logs before the provider is asked, so every message is logged whatever the provider answers.
    // mtCustom, or any value outside the four captions, takes the program's name.
    Log(type >= mtWarning && type < mtCustom ? String(captions[type]) : ProgramTitle(), msg);
    const std::shared_ptr<TDialogProvider> provider = DialogProvider();
    return provider ? provider->MessageDlg(msg, type, buttons) : std::nullopt;
}

// The help context parameter is unnamed and ignored.
TModalResult MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    if (const std::optional<TModalResult> answer = MessageDlgAnswer(msg, type, buttons))
        return *answer;
    // Preference order is OK, then Yes, then Retry. For example, {mbYes, mbNo, mbCancel} has no OK
    // but has Yes, so the answer is mrYes.
    for (TMsgDlgBtn preferred : {mbOK, mbYes, mbRetry})
        if (buttons.Contains(preferred))
            return ButtonResult(preferred);
    // Otherwise the lowest enumerator offered wins. {mbHelp} alone gives ButtonResult(mbHelp),
    // which is mrNone, and an empty set reaches mrNone below.
    for (int b = mbYes; b <= mbHelp; ++b)
        if (buttons.Contains(TMsgDlgBtn(b)))
            return ButtonResult(TMsgDlgBtn(b));
    return mrNone;
}

// Only logs; the dialog provider is not consulted.
void ShowMessage(const String& msg) {
    Log(ProgramTitle(), msg);
}

int MessageBox(const String& text, const String& caption, int flags) {
    // One row per MB_ kind 0 to 6 in button order; a 0 marks a slot with no button.
    static constexpr int buttons[][3] = {
        {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE},       {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    Log(caption, text);
    // The low four bits select the kind; any kind of 7 or more falls back to row 0, which offers
    // only OK.
    const int kind = flags & 0xF;
    const int* row = buttons[kind < 7 ? kind : 0];
    // Bits 8 to 11 give the default button's index. For example, MB_YESNOCANCEL | MB_DEFBUTTON2 =
    // 0x103 gives kind 3 and index 1, so IDNO. MB_YESNO | MB_DEFBUTTON3 finds a 0 and returns
    // IDYES.
    const int index = (flags >> 8) & 0xF;
    return index < 3 && row[index] != 0 ? row[index] : row[0];
}

String InputBox(const String& caption, const String& prompt, const String& defaultValue) {
    // Works on a copy, so when the query is not confirmed the untouched default value is returned.
    String value = defaultValue;
    return InputQuery(caption, prompt, value) ? value : defaultValue;
}

bool InputQuery(const String& caption, const String& prompt, String& value) {
    const std::shared_ptr<TDialogProvider> provider = DialogProvider();
    if (!provider)
        return false;
    // The provider edits a copy, so a provider that changes the text and then cancels leaves the
    // caller's value as it was.
    String answer = value;
    if (!provider->InputQuery(caption, prompt, answer))
        return false;
    value = answer;
    return true;
}

} // namespace vgl
