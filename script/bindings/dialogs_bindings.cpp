/*
 * Binds the common dialogs and the message-box and input functions to the script engine. The
 * constructor registers the dialog enumerations and option sets, the dialog classes under
 * TCommonDialog, and three global functions. MethodHandler answers Execute on a dialog instance,
 * and the three functions, which arrive with a null class. MessageDlg turns the script's set into
 * platform buttons with ButtonsArg and uses DefaultButtonResult when MessageDlgAnswer gives no
 * answer. Any name it does not answer goes to fsUnhandled.
 */
#include "script/bindings/dialogs_bindings.h"

#include "platform/controls/dialogs.h"
#include "platform/rtl/exceptions.h"

namespace vgl::fs_dialogs {

namespace {

// The modal result of each button, in the set's order.
constexpr TModalResult ButtonResults[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                          mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
// The table is indexed by the button enumerator, so it must keep exactly one entry per button from
// mbYes to mbHelp; mbHelp answers mrNone.
static_assert(std::size(ButtonResults) == mbHelp + 1);

// The button a message box answers with when nobody chooses: OK when offered, else Yes, else the
// first offered button in the set's order; mrNone for none.
TModalResult DefaultButtonResult(TMsgDlgButtons buttons) {
    // For example, a set of mbOK and mbCancel gives mrOk, and a set of mbYes and mbNo gives mrYes.
    for (TMsgDlgBtn preferred : {mbOK, mbYes})
        if (buttons.Contains(preferred))
            return ButtonResults[preferred];
    // With neither preferred button offered, the lowest offered button wins: mbNo with mbCancel
    // gives mrNo, and mbHelp alone gives mrNone from the table.
    for (int b = mbYes; b <= mbHelp; ++b)
        if (buttons.Contains(TMsgDlgBtn(b)))
            return ButtonResults[b];
    return mrNone;
}

// The buttons of a script's set value: a mask (mbYes + mbNo) or a set literal of masks
// ([mbYes, mbNo]). Only the eleven buttons' bits count.
TMsgDlgButtons ButtonsArg(const Variant& value) {
    std::uint64_t mask = 0;
    // A set literal arrives as a variant array; null items are skipped and the rest are OR-ed
    // together, so items 1 and 4 make mask 5.
    if (value.IsArray()) {
        for (int i = VarArrayLowBound(value, 1), high = VarArrayHighBound(value, 1); i <= high; ++i) {
            const Variant item = VarArrayGet(value, {i});
            if (!item.IsNull())
                mask |= std::uint64_t(item.AsInt64());
        }
    } else {
        mask = std::uint64_t(value.AsInt64());
    }
    // With mbHelp at 10 the mask is 2^11 - 1, so any higher bits are dropped: 0x1805 keeps only
    // 0x005.
    return TMsgDlgButtons::FromBits(mask & ((std::uint64_t(1) << (mbHelp + 1)) - 1));
}

} // namespace

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    const auto method = fsMethodEvent(this);

    // The member lists are split at commas and trimmed, so the uneven blanks do no harm.
    s.AddEnumSet(u"TOpenOptions",
                 u"ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, ofNoValidate, "
                 u"ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,"
                 u"ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, "
                 u"ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing");
    s.AddEnum(u"TFileEditStyle", u"fsEdit, fsComboBox");
    s.AddEnumSet(u"TColorDialogOptions", u"cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor");
    s.AddEnumSet(u"TFontDialogOptions",
                 u"fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
                 u"fdNoOEMFonts,fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  fdNoVectorFonts,fdShowHelp, fdWysiwyg, "
                 u"fdLimitSize, fdScalableOnly, fdApplyButton");
    s.AddEnum(u"TFontDialogDevice", u"fdScreen, fdPrinter, fdBoth");
    s.AddEnum(u"TPrintRange", u"prAllPages, prSelection, prPageNums");
    s.AddEnumSet(u"TPrintDialogOptions",
                 u"poPrintToFile, poPageNums, poSelection,poWarning, poHelp, poDisablePrintToFile");
    s.AddEnum(u"TMsgDlgType", u"mtWarning, mtError, mtInformation, mtConfirmation, mtCustom");
    s.AddEnumSet(u"TMsgDlgButtons",
                 u"mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp");

    // Members are added only when AddClass returns the class. The six concrete dialogs get no
    // members of their own here and share Execute through TCommonDialog.
    if (auto* c = s.AddClass(Cls<TCommonDialog>(), u"TComponent"))
        c->AddMethod(u"function Execute: Boolean", method);
    for (TClass dialog : {Cls<TOpenDialog>(), Cls<TSaveDialog>(), Cls<TColorDialog>(), Cls<TFontDialog>(),
                          Cls<TPrintDialog>(), Cls<TPrinterSetupDialog>()})
        s.AddClass(dialog, u"TCommonDialog");

    // The global functions carry no class, so their calls reach MethodHandler with a null
    // classType.
    s.AddMethod(u"function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): "
                u"Integer",
                method, u"ctOther");
    s.AddMethod(u"function InputBox(ACaption, APrompt, ADefault: string): string", method, u"ctOther");
    s.AddMethod(u"function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", method, u"ctOther");
}

Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    // A dialog member other than EXECUTE falls through to fsUnhandled below.
    if (classType == Cls<TCommonDialog>()) {
        fsCheckInstance(instance, classType);
        if (name == u"EXECUTE")
            return static_cast<TCommonDialog*>(instance)->Execute();
    } else if (!classType) {
        if (name == u"MESSAGEDLG") {
            // The type is range-checked before the cast; HelpCtx, the fourth argument, is never
            // read.
            const int type = arg(1).AsInteger();
            if (type < mtWarning || type > mtCustom)
                throw Exception(u"MessageDlg: %d is not a message type", {type});
            const TMsgDlgButtons buttons = ButtonsArg(arg(2));
            // An empty answer is replaced by the default button of the same set, so the script
            // always receives a modal result.
            return MessageDlgAnswer(arg(0).AsString(), TMsgDlgType(type), buttons)
                .value_or(DefaultButtonResult(buttons));
        }
        if (name == u"INPUTBOX")
            return InputBox(arg(0).AsString(), arg(1).AsString(), arg(2).AsString());
        if (name == u"INPUTQUERY") {
            // The var parameter is written back only when InputQuery returns true; on a cancel the
            // script's variable keeps its value.
            String value = arg(2).AsString();
            if (!InputQuery(arg(0).AsString(), arg(1).AsString(), value))
                return false;
            caller->SetVParam(2, value);
            return true;
        }
    }
    return fsUnhandled(Script(), classType, name);
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_dialogs
