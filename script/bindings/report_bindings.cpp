/*
 * Registers the report engine's constants, enumerations, classes and a few global functions with a
 * script, and answers the script's calls on them. The constructor does all the registration and
 * routes every bound method and index property to MethodHandler, plain property reads to
 * PropertyGetter and writes to PropertySetter. Each handler first checks the instance, then picks
 * a branch by the class the member was registered on and then by the member's upper-case name; a
 * name with no branch leaves the result 0. Objects a script creates with Create are handed to
 * Keep, the lists behind Objects and AllObjects are cached per component in FLists, and
 * FStyleReports remembers the report each script-made style list was created for. The process-wide
 * global variables are reached through a lock and a shared mutex rather than directly.
 */
#include "script/bindings/report_bindings.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/graphic_formats.h"
#include "report/foundation/report_variables.h"
#include "report/foundation/wide_strings.h"
#include "report/model/bands.h"
#include "report/model/data_link.h"
#include "report/model/data_page.h"
#include "report/model/data_set.h"
#include "report/model/dialog_controls.h"
#include "report/model/dot_matrix_objects.h"
#include "report/model/engine.h"
#include "report/model/fills.h"
#include "report/model/hyperlink.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_component.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/report_services.h"
#include "report/model/shape_view.h"
#include "report/model/styles.h"
#include "report/model/view.h"
#include "script/bindings/classes_bindings.h"
#include "script/engine/script_limits.h"
#include "script/engine/script_tools.h"

namespace vgl::fs_report {

// Gives TWideStringList its class definition with no members added here; it is the concrete list
// that the script's TWideStrings.Create makes.
VGL_DEFINE_CLASS(TWideStringList) {}

namespace {

// A constant that keeps the kind of the value it was given: the report engine's integer
// measurement constants reach scripts as integers although their type name is "Extended".
class TExactConstant : public TfsVariable {
public:
    using TfsVariable::TfsVariable;
    // Calls TfsCustomVariable's setter directly, passing over TfsVariable's own SetValue, so the
    // stored value is the one given (an int stays an int) rather than one shaped by the declared
    // type.
    void SetValue(const Variant& value) override { TfsCustomVariable::SetValue(value); }
};

// An existing entry of that name wins: the constant is not added again and the existing one is
// left untouched.
void AddIntegerConstant(TfsScript& s, const String& name, const String& typeName, int value) {
    if (s.Find(name))
        return;
    // The type is looked up by its name in this script, so "Extended" here gives the script's
    // Extended type even though the value set next is an integer.
    auto constant = std::make_unique<TExactConstant>(name, fsTypeOfName(typeName, &s), typeName);
    constant->SetValue(value);
    // Made read-only only after the value is in place, so the constant cannot be assigned
    // afterwards.
    constant->IsReadOnly = true;
    s.Add(name, std::move(constant));
}

// The classes of the picture formats known to the format registry; a format that names no class
// is passed over.
void AddPictureClasses(TfsScript& s) {
    // The registry is walked by index from 0 to Count()-1; each format yields at most one class.
    TfrxGraphicFormats& formats = frxGraphicFormatsInstance();
    for (int i = 0; i < formats.Count(); ++i) {
        TClass graphic = nullptr;
        // The try covers only the class lookup, so an error raised while adding a class to the
        // script still propagates.
        try {
            graphic = formats.GetItem(i)->GetGraphicClass();
        } catch (const EAbstractGraphicFormatException&) {
            continue;
        }
        // Each picture class is added with TGraphic as its parent, so that parent must already be
        // known to the script.
        if (graphic)
            s.AddClass(graphic, u"TGraphic");
    }
}

// The day, month or year of a date as the formats "d", "m" and "yyyy" give them.
Variant DatePart(const Variant& date, StringView format) {
    // The date is formatted to text with the given pattern and that text parsed back as an
    // integer; for example the ninth day of a month formatted with "d" gives "9", which becomes 9.
    return StrToInt(FormatDateTime(format, date.AsDate()));
}

// A template file read into the report: false, without an error, when the file does not exist.
bool LoadReportFile(TfrxReport& report, const String& fileName) {
    // The check comes before the stream is opened, so a missing file answers false instead of
    // raising from TFileStream.
    if (!FileExists(fileName))
        return false;
    // Opened for reading while others may still read but not write; any other failure to open
    // raises from the stream.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    report.LoadFromStream(stream);
    // The report's file name changes only after the load returned, so a load that raises leaves
    // the old name.
    report.SetFileName(fileName);
    return true;
}

// A picture file read into a picture view; a file that holds no picture this system reads raises.
void LoadPictureFile(TfrxPictureView& view, const String& fileName) {
    // Opening the stream first means a missing or locked file raises from TFileStream before any
    // picture is tried.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    // A non-zero answer from the view means the stream held nothing it could read as a picture.
    if (view.LoadPictureFromStream(stream, true) != 0)
        throw EInvalidGraphic(u"%s holds no picture that can be read", {fileName});
}

// The members of a data set that act on its current record or list its fields.
Variant CallDataSetMethod(TfrxDataSet& ds, const TfsMemberName& name, TfsMethodHelper* caller) {
    // Arguments are fetched by position from the caller only when a branch needs them.
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    // Procedures and names with no branch answer 0.
    Variant result = 0;
    if (name == u"OPEN")
        ds.Open();
    else if (name == u"CLOSE")
        ds.Close();
    else if (name == u"FIRST")
        ds.First();
    else if (name == u"NEXT")
        ds.Next();
    else if (name == u"PRIOR")
        ds.Prior();
    else if (name == u"EOF")
        result = ds.Eof();
    else if (name == u"FIELDSCOUNT")
        result = ds.FieldsCount();
    else if (name == u"HASFIELD")
        result = ds.HasField(arg(0).AsString());
    else if (name == u"ISBLOBFIELD")
        result = ds.IsBlobField(arg(0).AsString());
    else if (name == u"RECORDCOUNT")
        result = ds.RecordCount();
    else if (name == u"GETFIELDLIST") {
        // The data set fills a string list; the script may pass any list of strings.
        TStrings& target = fsArgRef<TStrings>(arg(0));
        // The data set fills a local TStringList; Assign then copies its lines into the script's
        // list, replacing whatever that list held.
        TStringList fields;
        ds.GetFieldList(fields);
        target.Assign(&fields);
    } else if (name == u"DISPLAYTEXT.GET")
        result = ds.GetDisplayText(arg(0).AsString());
    else if (name == u"DISPLAYWIDTH.GET")
        result = ds.GetDisplayWidth(arg(0).AsString());
    else if (name == u"FIELDTYPE.GET")
        result = int(ds.GetFieldType(arg(0).AsString()));
    else if (name == u"VALUE.GET")
        result = ds.GetValue(arg(0).AsString());
    // Unknown names fall through to here and answer 0 without raising.
    return result;
}

// The file is created, or emptied when it exists, before the report is written, so a failing save
// can leave it empty or partial.
void SaveReportFile(TfrxReport& report, const String& fileName) {
    TFileStream stream(fileName, fmCreate);
    report.SaveToStream(stream);
}

// The object check of the handlers; the members of TWideStrings serve any list of strings.
void CheckInstance(const TObject* instance, TClass classType) {
    // A TWideStrings member is checked against TStrings, so any TStrings object, not only a
    // TWideStringList, is accepted for the shared list members.
    fsCheckInstance(instance, classType == Cls<TWideStrings>() ? Cls<TStrings>() : classType);
}

// The engine's prepared pages, where anchors live; none when the engine has no such store.
TfrxPreviewPages* EngineStore(const TfrxCustomEngine& engine) {
    // Null both when the engine has no prepared pages and when they are of another class than
    // TfrxPreviewPages.
    return dynamic_cast<TfrxPreviewPages*>(engine.PreviewPages());
}

} // namespace

// Registration order matters: a parent class is named by its text, so it is registered before the
// classes derived from it.
TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    // The three events route every member registered below back to this object's handlers.
    const auto method = fsMethodEvent(this);
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);

    {
        // The lock is held only inside this block: long enough to fetch the shared variable list
        // and give it the mutex that later script access to it goes through.
        TfrxGlobalVariablesLock lock;
        FGlobalVariables = lock.Variables();
        fsSetSharedObject(FGlobalVariables, &frxGlobalVariablesMutex());
    }

    // Each 01 constant is a tenth of its 1 counterpart: 3.77953 × 10 = 37.7953 and 9.6 × 10 = 96.
    s.AddConst(u"fr01cm", u"Extended", 3.77953);
    s.AddConst(u"fr1cm", u"Extended", 37.7953);
    s.AddConst(u"fr01in", u"Extended", 9.6);
    // Added through AddIntegerConstant so that 96, and 17 below, reach scripts as integers
    // although their type is named Extended.
    AddIntegerConstant(s, u"fr1in", u"Extended", 96);
    s.AddConst(u"fr1CharX", u"Extended", 9.6);
    AddIntegerConstant(s, u"fr1CharY", u"Extended", 17);
    s.AddConst(u"clTransparent", u"Integer", 536870911);
    s.AddConst(u"crHand", u"Integer", 150);
    s.AddConst(u"crZoom", u"Integer", 151);
    s.AddConst(u"crFormat", u"Integer", 152);

    // Each enumeration is given as one comma-separated text of its names; sets are registered with
    // AddEnumSet from the same kind of text.
    s.AddEnum(u"TfrxStretchMode", u"smDontStretch, smActualHeight, smMaxHeight");
    s.AddEnum(u"TfrxShiftMode", u"smDontShift, smAlways, smWhenOverlapped");
    s.AddEnum(u"TfrxDuplexMode", u"dmNone, dmVertical, dmHorizontal, dmSimplex");
    s.AddEnum(u"TfrxAlign", u"baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient, baHidden");
    s.AddEnum(u"TfrxFrameStyle", u"fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble");
    s.AddEnumSet(u"TfrxFrameTypes", u"ftLeft, ftRight, ftTop, ftBottom");
    s.AddEnumSet(u"TfrxAnchors", u"fraLeft, fraTop, fraRight, fraBottom");
    s.AddEnum(u"TfrxHAlign", u"haLeft, haRight, haCenter, haBlock");
    s.AddEnum(u"TfrxVAlign", u"vaTop, vaBottom, vaCenter");
    s.AddEnumSet(u"TfrxRestrictions",
                 u"rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit, rfDontEditInPreview, rfDontCopy");
    s.AddEnum(u"TfrxShapeKind",
              u"skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2");
    s.AddEnumSet(u"TfrxPreviewButtons",
                 u"pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit, "
                 u"pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail, pbCopy, pbPaste, pbSelection, "
                 u"pbInplaceEdit");
    s.AddEnum(u"TfrxZoomMode", u"zmDefault, zmWholePage, zmPageWidth, zmManyPages");
    s.AddEnum(u"TfrxPrintPages", u"ppAll, ppOdd, ppEven");
    s.AddEnumSet(u"TfrxDMPFontStyles",
                 u"fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed, fsxWide, fsx12cpi, "
                 u"fsx15cpi");
    s.AddEnum(u"TfrxRangeBegin", u"rbFirst, rbCurrent");
    s.AddEnum(u"TfrxRangeEnd", u"reLast, reCurrent, reCount");
    // FIELDTYPE.GET returns the field type converted to int, so a script compares that number
    // against these names by their position.
    s.AddEnum(u"TfrxFieldType", u"fftNumeric, fftString, fftBoolean");
    s.AddEnum(u"TfrxFormatKind", u"fkText, fkNumeric, fkDateTime, fkBoolean");
    s.AddEnum(u"TfrxFillType", u"ftBrush, ftGradient, ftGlass");
    s.AddEnum(u"TfrxPrintMode", u"pmDefault, pmSplit, pmJoin, pmScale");
    s.AddEnumSet(u"TfrxVisibilityTypes", u"vsPreview, vsExport, vsPrint");
    s.AddEnum(u"TfrxUnderlinesTextMode",
              u"ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines");
    s.AddEnum(u"TfrxHyperlinkKind", u"hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom, hkNone");
    s.AddEnum(u"TfrxProcessAtMode",
              u"paDefault, paReportFinished, paReportPageFinished, paPageFinished, paColumnFinished, paDataFinished, "
              u"paGroupFinished, paCustom");
    s.AddEnum(u"TPDFSignatureKind", u"skInvisible, skVisible, skEmpty");
    s.AddEnum(u"TfrxDataLinkProcessing", u"dpString, dpExpression");
    s.AddEnumSet(u"TfrxDataLinkLoading", u"dltOnGetData, dltOnPreview");

    // Picture classes come first among the classes, each parented to TGraphic.
    AddPictureClasses(s);

    s.AddClass(Cls<TfrxDataLink>(), u"TPersistent");
    s.AddClass(Cls<TfrxHyperlink>(), u"TPersistent");
    // AddClass may answer null; members are added only when it gives a class, as in every similar
    // block below.
    if (auto* c = s.AddClass(Cls<TfrxCustomFill>(), u"TPersistent")) {
        c->AddMethod(u"function AsBrushFill: TfrxBrushFill", method);
        c->AddMethod(u"function AsGradientFill: TfrxGradientFill", method);
        c->AddMethod(u"function AsGlassFill: TfrxGlassFill", method);
    }
    s.AddClass(Cls<TfrxBrushFill>(), u"TfrxCustomFill");
    s.AddClass(Cls<TfrxGradientFill>(), u"TfrxCustomFill");
    s.AddClass(Cls<TfrxGlassFill>(), u"TfrxCustomFill");
    s.AddClass(Cls<TfrxFillGaps>(), u"TPersistent");
    s.AddClass(Cls<TfrxObjectProcessing>(), u"TPersistent");
    // TWideStrings, and all its members, is registered only when the script already knows
    // TPersistent; otherwise it is left out.
    if (s.FindClass(u"TPersistent")) {
        if (auto* c = s.AddClass(Cls<TWideStrings>(), u"TPersistent")) {
            // The constructor is routed to MethodHandler like a method, where the name CREATE
            // makes and keeps a new TWideStringList.
            c->AddConstructor(u"constructor Create", method);
            c->AddMethod(u"function Add(const S: string): Integer", method);
            c->AddMethod(u"function AddObject(const S: string; AObject: TObject): Integer", method);
            c->AddMethod(u"procedure Clear", method);
            c->AddMethod(u"procedure Delete(Index: Integer)", method);
            c->AddMethod(u"function IndexOf(const S: string): Integer", method);
            c->AddMethod(u"procedure Insert(Index: Integer; const S: string)", method);
            c->AddMethod(u"procedure LoadFromFile(const FileName: string)", method);
            c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
            c->AddMethod(u"procedure SaveToFile(const FileName: string)", method);
            c->AddMethod(u"procedure SaveToStream(Stream: TStream)", method);
            c->AddProperty(u"Count", u"Integer", getter);
            // Objects and Strings are index properties handled in MethodHandler, which passes them
            // on to the shared string-list handler.
            c->AddIndexProperty(u"Objects", u"Integer", u"TObject", method);
            c->AddDefaultProperty(u"Strings", u"Integer", u"string", method);
            c->AddProperty(u"Text", u"string", getter, setter);
        }
    }
    if (auto* c = s.AddClass(Cls<TfrxComponent>(), u"TComponent")) {
        c->AddMethod(u"procedure Clear", method);
        c->AddMethod(u"function FindObject(s: String): TfrxComponent", method);
        c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
        c->AddMethod(u"procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)", method);
        c->AddMethod(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)", method);
        // Objects and AllObjects have only a getter: each read refills a list this module owns for
        // that component.
        c->AddProperty(u"Objects", u"TList", getter);
        c->AddProperty(u"AllObjects", u"TList", getter);
        c->AddProperty(u"Parent", u"TfrxComponent", getter, setter);
        c->AddProperty(u"Page", u"TfrxPage", getter);
        c->AddProperty(u"AbsLeft", u"Extended", getter);
        c->AddProperty(u"AbsTop", u"Extended", getter);
    }
    s.AddClass(Cls<TfrxReportComponent>(), u"TfrxComponent");
    s.AddClass(Cls<TfrxDialogComponent>(), u"TfrxReportComponent");
    if (auto* c = s.AddClass(Cls<TfrxDataSet>(), u"TfrxDialogComponent")) {
        c->AddMethod(u"procedure Open", method);
        c->AddMethod(u"procedure Close", method);
        c->AddMethod(u"procedure First", method);
        c->AddMethod(u"procedure Next", method);
        c->AddMethod(u"procedure Prior", method);
        c->AddMethod(u"function Eof: Boolean", method);
        c->AddMethod(u"function FieldsCount: Integer", method);
        c->AddMethod(u"function HasField(const fName: String): Boolean", method);
        c->AddMethod(u"function IsBlobField(const fName: String): Boolean", method);
        c->AddMethod(u"function RecordCount: Integer", method);
        c->AddMethod(u"procedure GetFieldList(List: TStrings)", method);
        c->AddProperty(u"RecNo", u"Integer", getter);
        // The last argument marks these index properties read-only, so only their .GET names ever
        // reach MethodHandler.
        c->AddIndexProperty(u"DisplayText", u"String", u"String", method, true);
        c->AddIndexProperty(u"DisplayWidth", u"String", u"Integer", method, true);
        c->AddIndexProperty(u"FieldType", u"String", u"TfrxFieldType", method, true);
        c->AddIndexProperty(u"Value", u"String", u"Variant", method, true);
    }
    s.AddClass(Cls<TfrxUserDataSet>(), u"TfrxDataSet");
    s.AddClass(Cls<TfrxCustomDBDataSet>(), u"TfrxDataSet");
    if (auto* c = s.AddClass(Cls<TfrxDialogControl>(), u"TfrxReportComponent"))
        c->AddMethod(u"procedure SetFocus", method);
    s.AddClass(Cls<TfrxFrameLine>(), u"TPersistent");
    s.AddClass(Cls<TfrxFrame>(), u"TPersistent");
    if (auto* c = s.AddClass(Cls<TfrxView>(), u"TfrxReportComponent"))
        c->AddProperty(u"TagStr", u"String", getter, setter);
    s.AddClass(Cls<TfrxShapeView>(), u"TfrxView");
    if (auto* c = s.AddClass(Cls<TfrxStretcheable>(), u"TfrxView"))
        c->AddMethod(u"function CalcHeight: Extended", method);
    s.AddClass(Cls<TfrxHighlight>(), u"TPersistent");
    s.AddClass(Cls<TfrxFormat>(), u"TPersistent");
    if (auto* c = s.AddClass(Cls<TfrxCustomMemoView>(), u"TfrxStretcheable")) {
        c->AddMethod(u"function CalcWidth: Extended", method);
        c->AddProperty(u"Text", u"String", getter, setter);
        c->AddProperty(u"AnsiText", u"String", getter, setter);
        c->AddProperty(u"Lines", u"TWideStrings", getter, setter);
        c->AddProperty(u"Value", u"Variant", getter);
    }
    s.AddClass(Cls<TfrxMemoView>(), u"TfrxCustomMemoView");
    s.AddClass(Cls<TfrxSysMemoView>(), u"TfrxCustomMemoView");
    s.AddClass(Cls<TfrxDMPMemoView>(), u"TfrxCustomMemoView");
    s.AddClass(Cls<TfrxCustomLineView>(), u"TfrxStretcheable");
    s.AddClass(Cls<TfrxLineView>(), u"TfrxCustomLineView");
    s.AddClass(Cls<TfrxDMPLineView>(), u"TfrxCustomLineView");
    s.AddClass(Cls<TfrxDMPCommand>(), u"TfrxView");
    if (auto* c = s.AddClass(Cls<TfrxPictureView>(), u"TfrxView"))
        c->AddMethod(u"procedure LoadFromFile(filename: String)", method);
    s.AddClass(Cls<TfrxDigitalSignatureView>(), u"TfrxPictureView");
    s.AddClass(Cls<TfrxSubreport>(), u"TfrxView");
    if (auto* c = s.AddClass(Cls<TfrxBand>(), u"TfrxReportComponent")) {
        c->AddProperty(u"Overflow", u"Boolean", getter);
        c->AddMethod(u"procedure AlignChildren", method);
    }
    s.AddClass(Cls<TfrxDataBand>(), u"TfrxBand");
    s.AddClass(Cls<TfrxHeader>(), u"TfrxBand");
    s.AddClass(Cls<TfrxFooter>(), u"TfrxBand");
    // Every data band kind is parented to TfrxDataBand, the other band kinds below directly to
    // TfrxBand.
    for (TClass band : {Cls<TfrxMasterData>(), Cls<TfrxDetailData>(), Cls<TfrxSubdetailData>(), Cls<TfrxDataBand4>(),
                        Cls<TfrxDataBand5>(), Cls<TfrxDataBand6>()})
        s.AddClass(band, u"TfrxDataBand");
    for (TClass band : {Cls<TfrxPageHeader>(), Cls<TfrxPageFooter>(), Cls<TfrxColumnHeader>(), Cls<TfrxColumnFooter>(),
                        Cls<TfrxGroupHeader>(), Cls<TfrxGroupFooter>(), Cls<TfrxReportTitle>(),
                        Cls<TfrxReportSummary>(), Cls<TfrxChild>(), Cls<TfrxOverlay>()})
        s.AddClass(band, u"TfrxBand");
    s.AddClass(Cls<TfrxPage>(), u"TfrxComponent");
    if (auto* c = s.AddClass(Cls<TfrxReportPage>(), u"TfrxPage"))
        c->AddMethod(u"procedure AlignChildren", method);
    // Scripts know the preview as a control; here it is a window-less component.
    s.AddClass(Cls<TfrxCustomPreview>(), u"TCustomControl");
    s.AddClass(Cls<TfrxCustomPreviewPages>(), u"TObject");
    if (auto* c = s.AddClass(Cls<TfrxPreviewPages>(), u"TfrxCustomPreviewPages")) {
        c->AddMethod(u"procedure ModifyObject(Component: TfrxComponent)", method);
        c->AddProperty(u"Count", u"Integer", getter);
        // CurPage has a setter, which refuses a page outside the prepared pages.
        c->AddProperty(u"CurPage", u"Integer", getter, setter);
        // Read-only: a prepared page is read back from the store, and nothing would take a page
        // written here, so the compiler refuses the assignment instead.
        c->AddIndexProperty(u"Page", u"Integer", u"TfrxReportPage", method, true);
    }
    if (auto* c = s.AddClass(Cls<TfrxDialogPage>(), u"TfrxPage")) {
        c->AddMethod(u"function ShowModal: Integer", method);
        c->AddProperty(u"ModalResult", u"Integer", getter, setter);
    }
    s.AddClass(Cls<TfrxDMPPage>(), u"TfrxReportPage");
    s.AddClass(Cls<TfrxDataPage>(), u"TfrxPage");
    if (auto* c = s.AddClass(Cls<TfrxEngineOptions>(), u"TPersistent"))
        c->AddProperty(u"DestroyForms", u"Boolean", getter, setter);
    s.AddClass(Cls<TfrxPrintOptions>(), u"TPersistent");
    s.AddClass(Cls<TfrxPreviewOptions>(), u"TPersistent");
    s.AddClass(Cls<TfrxReportOptions>(), u"TPersistent");
    s.AddClass(Cls<TfrxVariable>(), u"TCollectionItem");
    if (auto* c = s.AddClass(Cls<TfrxVariables>(), u"TCollection")) {
        c->AddConstructor(u"constructor Create", method);
        // With no read-only flag, Variables takes both .GET and .SET, keyed by name.
        c->AddDefaultProperty(u"Variables", u"String", u"Variant", method);
    }
    s.AddClass(Cls<TfrxStyleItem>(), u"TCollectionItem");
    if (auto* c = s.AddClass(Cls<TfrxStyles>(), u"TCollection")) {
        c->AddConstructor(u"constructor Create(AReport: TfrxReport)", method);
        // Read-only, as Page above: styles are added with Add.
        c->AddDefaultProperty(u"Items", u"Integer", u"TfrxStyleItem", method, true);
        c->AddMethod(u"function Add: TfrxStyleItem", method);
        c->AddMethod(u"function Find(const Name: String): TfrxStyleItem", method);
        c->AddMethod(u"procedure Apply", method);
        c->AddMethod(u"procedure GetList(List: TStrings)", method);
        c->AddMethod(u"procedure LoadFromFile(const FileName: String)", method);
        c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", method);
        c->AddMethod(u"procedure SaveToFile(const FileName: String)", method);
        c->AddMethod(u"procedure SaveToStream(Stream: TStream)", method);
    }
    if (auto* c = s.AddClass(Cls<TfrxArray>(), u"TCollection")) {
        c->AddConstructor(u"constructor Create", method);
        // Array entries are keyed by any Variant, not only by a name.
        c->AddDefaultProperty(u"Variables", u"Variant", u"Variant", method);
    }
    // The shared list is published only when the lock gave one.
    if (FGlobalVariables)
        s.AddObject(u"frxGlobalVariables", FGlobalVariables);
    if (auto* c = s.AddClass(Cls<TfrxReport>(), u"TfrxComponent")) {
        c->AddMethod(u"function Calc(const Expr: String): Variant", method);
        c->AddMethod(u"function GetDataset(const Alias: String): TfrxDataset", method);
        c->AddMethod(u"function LoadFromFile(const FileName: String): Boolean", method);
        c->AddMethod(u"procedure SaveToFile(const FileName: String)", method);
        c->AddMethod(u"procedure ShowReport", method);
        c->AddMethod(u"procedure PrepareReport", method);
        c->AddMethod(u"procedure Print", method);
        c->AddProperty(u"Terminated", u"Boolean", getter, setter);
        c->AddProperty(u"Variables", u"TfrxVariables", getter);
        c->AddProperty(u"Styles", u"TfrxStyles", getter);
        c->AddProperty(u"DrillState", u"TStrings", getter);
    }
    if (auto* c = s.AddClass(Cls<TfrxPostProcessor>(), u"TPersistent")) {
        c->AddMethod(u"function GetMacroList(const MacroName: String): TWideStrings", method);
        c->AddMethod(u"procedure ResetDuplicates(const BandName: String = '')", method);
    }
    if (auto* c = s.AddClass(Cls<TfrxCustomEngine>(), u"TPersistent")) {
        c->AddMethod(u"procedure AddAnchor(const Text: String)", method);
        c->AddMethod(u"procedure NewPage", method);
        c->AddMethod(u"procedure NewColumn", method);
        c->AddMethod(u"procedure ShowBand(Band: TfrxBand)", method);
        c->AddMethod(u"procedure StopReport", method);
        c->AddMethod(u"function FreeSpace: Extended", method);
        c->AddMethod(u"function GetAnchorPage(const Text: String): Integer", method);
        c->AddMethod(u"function GetPostProcessor: TfrxPostProcessor", method);
        c->AddMethod(u"procedure ProcessObject(ReportObject: TfrxView)", method);
    }
    s.AddClass(Cls<TfrxEngine>(), u"TfrxCustomEngine");
    if (auto* c = s.AddClass(Cls<TfrxCustomOutline>(), u"TPersistent")) {
        c->AddMethod(u"procedure AddItem(const Text: String)", method);
        c->AddMethod(u"procedure LevelRoot", method);
        c->AddMethod(u"procedure LevelUp", method);
    }
    s.AddClass(Cls<TfrxOutline>(), u"TfrxCustomOutline");

    // The date functions take only the date and answer its day, month or year as an integer.
    s.AddMethod(u"function DayOf(Date: TDateTime): Integer", method, u"ctDate");
    s.AddMethod(u"function MonthOf(Date: TDateTime): Integer", method, u"ctDate");
    s.AddMethod(u"function YearOf(Date: TDateTime): Integer", method, u"ctDate");
    s.AddMethod(u"function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", method, u"ctOther");
    // Both forms of each aggregate, with an expression or with a band, reach MethodHandler with no
    // class and raise there.
    s.AddMethod(u"function SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", method, u"ctAggregate");
    s.AddMethod(u"function AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", method, u"ctAggregate");
    s.AddMethod(u"function MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", method, u"ctAggregate");
    s.AddMethod(u"function MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", method, u"ctAggregate");
    s.AddMethod(u"function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", method, u"ctAggregate");
    s.AddMethod(u"function SUM(Band: TfrxComponent): Variant", method, u"ctAggregate");
    s.AddMethod(u"function AVG(Band: TfrxComponent): Variant", method, u"ctAggregate");
    s.AddMethod(u"function MIN(Band: TfrxComponent): Variant", method, u"ctAggregate");
    s.AddMethod(u"function MAX(Band: TfrxComponent): Variant", method, u"ctAggregate");
}

// True only when obj is a report whose own script is the script this module serves.
bool TFunctions::Protects(const TObject* obj) const {
    const auto* report = dynamic_cast<const TfrxReport*>(obj);
    return report && &report->Script() == Script();
}

// One list per component and flag pair, created on first use and kept in FLists for the life of
// the module; every later read returns the same list, so a list a script got earlier changes when
// the property is read again.
TList& TFunctions::ListFor(const TfrxComponent* component, bool all) {
    std::unique_ptr<TList>& list = FLists[{component, all}];
    if (!list)
        list = std::make_unique<TList>();
    return *list;
}

Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    // Procedures and names with no branch answer 0.
    Variant result = 0;
    // The instance is checked before any branch casts it.
    CheckInstance(instance, classType);
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    // No class means a global function registered directly on the script.
    if (!classType) {
        if (name == u"DAYOF")
            result = DatePart(arg(0), u"d");
        else if (name == u"MONTHOF")
            result = DatePart(arg(0), u"m");
        else if (name == u"YEAROF")
            result = DatePart(arg(0), u"yyyy");
        else if (name == u"IIF")
            result = arg(0).AsBoolean() ? arg(1) : arg(2);
        else if (name == u"SUM" || name == u"AVG" || name == u"MIN" || name == u"MAX" || name == u"COUNT")
            // Only a report computes an aggregate, through the versions its preparation registers;
            // reached here, no value would be right.
            throw Exception(u"%s can only be used in a report's expressions while the report is prepared",
                            {name.Text()});
    } else if (classType == Cls<TfrxCustomFill>()) {
        // The instance is wrapped as a Variant so it passes through fsArgRef, the same conversion
        // arguments use, to come back as the fill class asked for.
        if (name == u"ASBRUSHFILL")
            result = Variant::FromObject(&fsArgRef<TfrxBrushFill>(Variant::FromObject(instance)));
        else if (name == u"ASGRADIENTFILL")
            result = Variant::FromObject(&fsArgRef<TfrxGradientFill>(Variant::FromObject(instance)));
        else if (name == u"ASGLASSFILL")
            result = Variant::FromObject(&fsArgRef<TfrxGlassFill>(Variant::FromObject(instance)));
    } else if (classType == Cls<TWideStrings>()) {
        // Create returns at once, with no instance to use; Keep takes ownership of the new list
        // and hands back its pointer.
        if (name == u"CREATE")
            return Variant::FromObject(Keep(std::make_unique<TWideStringList>()));
        // Every other member goes to the shared string-list handler, which treats the instance as
        // a TStrings, matching the check in CheckInstance.
        result = fs_classes::CallStringsMethod(*static_cast<TStrings*>(instance), name, caller);
    } else if (classType == Cls<TfrxComponent>()) {
        auto* c = static_cast<TfrxComponent*>(instance);
        if (name == u"CLEAR")
            c->Clear();
        else if (name == u"FINDOBJECT")
            result = fsObjectValue(c->FindObject(arg(0).AsString()));
        else if (name == u"LOADFROMSTREAM")
            c->LoadFromStream(fsArgRef<TStream>(arg(0)));
        else if (name == u"SAVETOSTREAM")
            fsSaveIntoStream(Script(), fsArgRef<TStream>(arg(0)), [c, children = arg(1).AsBoolean()](TStream& to) {
                c->SaveToStream(to, children, false, false);
            });
        else if (name == u"SETBOUNDS")
            c->SetBounds(arg(0).AsExtended(), arg(1).AsExtended(), arg(2).AsExtended(), arg(3).AsExtended());
    } else if (classType == Cls<TfrxDataSet>()) {
        // Data set members are answered by CallDataSetMethod, names it does not know answering 0.
        result = CallDataSetMethod(*static_cast<TfrxDataSet*>(instance), name, caller);
    } else if (classType == Cls<TfrxDialogControl>()) {
        // Only a window control can take the focus; any other one is left as it is.
        if (name == u"SETFOCUS")
            if (auto* window = dynamic_cast<TWinControl*>(static_cast<TfrxDialogControl*>(instance)->Control()))
                window->SetFocus();
    } else if (classType == Cls<TfrxPictureView>()) {
        // Raises when the file holds no readable picture.
        if (name == u"LOADFROMFILE")
            LoadPictureFile(*static_cast<TfrxPictureView*>(instance), arg(0).AsString());
    } else if (classType == Cls<TfrxDialogPage>()) {
        if (name == u"SHOWMODAL")
            result = static_cast<TfrxDialogPage*>(instance)->ShowModal();
    } else if (classType == Cls<TfrxCustomMemoView>()) {
        if (name == u"CALCWIDTH")
            result = static_cast<double>(static_cast<TfrxCustomMemoView*>(instance)->CalcWidth());
    } else if (classType == Cls<TfrxBand>() || classType == Cls<TfrxReportPage>()) {
        // Bands and report pages share the one AlignChildren binding.
        if (name == u"ALIGNCHILDREN")
            static_cast<TfrxComponent*>(instance)->AlignChildren();
    } else if (classType == Cls<TfrxStretcheable>()) {
        if (name == u"CALCHEIGHT")
            result = static_cast<double>(static_cast<TfrxStretcheable*>(instance)->CalcHeight());
    } else if (classType == Cls<TfrxVariables>()) {
        // The new list is kept by this module and is separate from any report's variables.
        if (name == u"CREATE") {
            result = Variant::FromObject(Keep(std::make_unique<TfrxVariables>()));
        } else if (name == u"VARIABLES.GET" || name == u"VARIABLES.SET") {
            auto* v = static_cast<TfrxVariables*>(instance);
            const bool write = name == u"VARIABLES.SET";
            // The process-wide list is recognised by pointer, so only the very object published as
            // frxGlobalVariables takes the locked path.
            if (v == FGlobalVariables) {
                // Shared by every script of the process: through the lock of the list.
                if (write) {
                    frxSetGlobalVariable(arg(0).AsString(), arg(1));
                } else {
                    Variant value;
                    // A missing name answers Null; a found value reads back as text, whatever its
                    // kind was when written.
                    result = frxGetGlobalVariable(arg(0).AsString(), value) ? Variant(VarToStr(value)) : Null();
                }
            } else if (write) {
                // An entry with its name, when the name is new.
                fsChargeHostCall(sizeof(TfrxVariable) + 64);
                v->SetVariable(arg(0).AsString(), arg(1));
            } else {
                // A report variable reads as text, whatever set it: the text a template stores.
                const int index = v->IndexOf(arg(0).AsString());
                // IndexOf answers -1 for an unknown name, which gives Null.
                result = index >= 0 ? Variant(VarToStr(v->Items(index)->Value())) : Null();
            }
        }
    } else if (classType == Cls<TfrxArray>()) {
        if (name == u"CREATE") {
            result = Variant::FromObject(Keep(std::make_unique<TfrxArray>()));
        } else if (name == u"VARIABLES.GET") {
            // Keyed by the argument's own Variant value, so a number and its text may be different
            // keys.
            result = static_cast<TfrxArray*>(instance)->GetVariable(arg(0));
        } else if (name == u"VARIABLES.SET") {
            // As for report variables, each write is charged the size of one entry plus 64 bytes.
            fsChargeHostCall(sizeof(TfrxVariable) + 64);
            static_cast<TfrxArray*>(instance)->SetVariable(arg(0), arg(1));
        }
    } else if (classType == Cls<TfrxReport>()) {
        auto* r = static_cast<TfrxReport*>(instance);
        if (name == u"CALC")
            result = r->Calc(arg(0).AsString(), true);
        else if (name == u"GETDATASET")
            result = fsObjectValue(r->GetDataset(arg(0).AsString()));
        else if (name == u"LOADFROMFILE")
            result = LoadReportFile(*r, arg(0).AsString());
        else if (name == u"SAVETOFILE")
            SaveReportFile(*r, arg(0).AsString());
        else if ((name == u"SHOWREPORT" || name == u"PREPAREREPORT") && &r->Script() == Script() && r->Preview())
            // The report whose own script asks: its preview rebuilds instead of a second run.
            r->RefreshActivePreviewedReport();
        else if (name == u"SHOWREPORT")
            r->ShowReport(true);
        else if (name == u"PREPAREREPORT")
            r->PrepareReport(true);
        else if (name == u"PRINT")
            r->Print();
    } else if (classType == Cls<TfrxPreviewPages>()) {
        auto* pp = static_cast<TfrxPreviewPages*>(instance);
        // The argument must convert to a TfrxComponent before the store sees it.
        if (name == u"MODIFYOBJECT")
            pp->ModifyObject(&fsArgRef<TfrxComponent>(arg(0)));
        else if (name == u"PAGE.GET")
            result = fsObjectValue(pp->GetPage(arg(0).AsInteger()));
    } else if (classType == Cls<TfrxStyles>()) {
        if (name == u"CREATE") {
            // The report argument is taken as a pointer and passed to the new list as its report.
            TfrxReport* report = fsArgObject<TfrxReport>(arg(0));
            auto* styles = static_cast<TfrxStyles*>(Keep(std::make_unique<TfrxStyles>(report)));
            // The report's script value is stored beside the new list so that APPLY can check
            // later whether that report still stands.
            FStyleReports[styles] = fsObjectValue(report);
            return Variant::FromObject(styles);
        }
        auto* st = static_cast<TfrxStyles*>(instance);
        if (name == u"ITEMS.GET") {
            // The index is passed to the list unchecked here.
            result = Variant::FromObject(st->Items(arg(0).AsInteger()));
        } else if (name == u"ADD") {
            TObject* style = st->Add();
            // The charge is taken after Add, from the bytes the new style actually holds.
            fsChargeHostCall(fsObjectHeldBytes(style));
            result = Variant::FromObject(style);
        } else if (name == u"FIND") {
            result = fsObjectValue(st->Find(arg(0).AsString()));
        } else if (name == u"APPLY") {
            // A list the script made for a report that is gone has no report to apply to.
            if (auto it = FStyleReports.find(st); it != FStyleReports.end() && Keeps(st))
                fsScriptValueToObject(it->second);
            st->Apply();
        } else if (name == u"GETLIST") {
            st->GetList(fsArgRef<TStrings>(arg(0)));
        } else if (name == u"LOADFROMFILE") {
            st->LoadFromFile(arg(0).AsString());
        } else if (name == u"LOADFROMSTREAM") {
            st->LoadFromStream(fsArgRef<TStream>(arg(0)));
        } else if (name == u"SAVETOFILE") {
            st->SaveToFile(arg(0).AsString());
        } else if (name == u"SAVETOSTREAM") {
            fsSaveIntoStream(Script(), fsArgRef<TStream>(arg(0)), [st](TStream& to) { st->SaveToStream(to); });
        }
    } else if (classType == Cls<TfrxCustomEngine>()) {
        auto* e = static_cast<TfrxCustomEngine*>(instance);
        if (name == u"ADDANCHOR") {
            TfrxPreviewPages* store = EngineStore(*e);
            if (!store)
                throw EInvalidOperation(u"The engine has no prepared pages to add an anchor to");
            store->AddAnchor(arg(0).AsString());
        } else if (name == u"NEWPAGE") {
            e->NewPage();
        } else if (name == u"NEWCOLUMN") {
            e->NewColumn();
        } else if (name == u"SHOWBAND") {
            // The argument must be a band; the engine is then given it as a plain component.
            e->ShowBand(static_cast<TfrxComponent*>(&fsArgRef<TfrxBand>(arg(0))));
        } else if (name == u"STOPREPORT") {
            e->StopReport();
        } else if (name == u"FREESPACE") {
            result = static_cast<double>(e->FreeSpace());
        } else if (name == u"GETANCHORPAGE") {
            TfrxPreviewPages* store = EngineStore(*e);
            // Without a store an anchor cannot be looked up, and the answer is page 1.
            result = store ? store->GetAnchorPage(arg(0).AsString()) : 1;
        } else if (name == u"GETPOSTPROCESSOR") {
            TfrxCustomPreviewPages* store = e->PreviewPages();
            // Without a store the script receives nil for the post-processor.
            result = fsObjectValue(store ? store->PostProcessor() : nullptr);
        } else if (name == u"PROCESSOBJECT") {
            e->ProcessObject(&fsArgRef<TfrxView>(arg(0)));
        }
    } else if (classType == Cls<TfrxPostProcessor>()) {
        auto* p = static_cast<TfrxPostProcessor*>(instance);
        if (name == u"GETMACROLIST")
            result = fsObjectValue(p->GetMacroList(arg(0).AsString()));
        else if (name == u"RESETDUPLICATES")
            p->ResetDuplicates(arg(0).AsString());
    } else if (classType == Cls<TfrxCustomOutline>()) {
        auto* o = static_cast<TfrxCustomOutline*>(instance);
        if (name == u"ADDITEM") {
            // At the engine's current vertical position, in whole pixels.
            const TfrxCustomEngine* e = o->Engine();
            // CurY is rounded half to even: 12.5 gives 12 and 13.5 gives 14; with no engine the
            // item goes at 0.
            o->AddItem(arg(0).AsString(), e ? int(RoundHalfEven(e->CurY())) : 0);
        } else if (name == u"LEVELROOT") {
            o->LevelRoot();
        } else if (name == u"LEVELUP") {
            o->LevelUp();
        }
    }
    return result;
}

Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name) {
    // Names with no branch answer 0.
    Variant result = 0;
    CheckInstance(instance, classType);
    if (classType == Cls<TWideStrings>()) {
        auto* l = static_cast<TStrings*>(instance);
        if (name == u"COUNT")
            result = l->Count();
        else if (name == u"TEXT")
            result = l->Text();
    } else if (classType == Cls<TfrxComponent>()) {
        auto* c = static_cast<TfrxComponent*>(instance);
        // The cached list is cleared and refilled on every read, so it always shows the children
        // as they are at that moment.
        if (name == u"OBJECTS" || name == u"ALLOBJECTS") {
            const bool all = name == u"ALLOBJECTS";
            TList& list = ListFor(c, all);
            list.Clear();
            if (all) {
                // AllObjects adds every object the component reports through AllObjects(), while
                // Objects below copies only its direct list.
                for (TfrxComponent* o : c->AllObjects())
                    list.Add(o);
            } else {
                for (int i = 0; i < c->Objects().Count(); ++i)
                    list.Add(c->Objects().Get(i));
            }
            // The script receives this module's list, not the component's own, so changing it does
            // not change the component.
            result = Variant::FromObject(&list);
        } else if (name == u"PARENT") {
            result = fsObjectValue(c->Parent());
        } else if (name == u"PAGE") {
            result = fsObjectValue(c->Page());
        } else if (name == u"ABSLEFT") {
            result = static_cast<double>(c->AbsLeft());
        } else if (name == u"ABSTOP") {
            result = static_cast<double>(c->AbsTop());
        }
    } else if (classType == Cls<TfrxDataSet>()) {
        if (name == u"RECNO")
            result = static_cast<TfrxDataSet*>(instance)->RecNo();
    } else if (classType == Cls<TfrxDialogPage>()) {
        if (name == u"MODALRESULT")
            result = static_cast<TfrxDialogPage*>(instance)->ModalResult();
    } else if (classType == Cls<TfrxView>()) {
        if (name == u"TAGSTR")
            result = static_cast<TfrxView*>(instance)->TagStr();
    } else if (classType == Cls<TfrxCustomMemoView>()) {
        auto* m = static_cast<TfrxCustomMemoView*>(instance);
        if (name == u"TEXT")
            result = m->Text();
        else if (name == u"ANSITEXT")
            result = m->AnsiText();
        else if (name == u"LINES")
            result = Variant::FromObject(&m->Lines());
        else if (name == u"VALUE")
            result = m->Value();
    } else if (classType == Cls<TfrxBand>()) {
        if (name == u"OVERFLOW")
            result = static_cast<TfrxBand*>(instance)->Overflow;
    } else if (classType == Cls<TfrxEngineOptions>()) {
        if (name == u"DESTROYFORMS")
            result = static_cast<TfrxEngineOptions*>(instance)->DestroyForms();
    } else if (classType == Cls<TfrxPreviewPages>()) {
        auto* pp = static_cast<TfrxPreviewPages*>(instance);
        if (name == u"COUNT")
            result = pp->Count();
        else if (name == u"CURPAGE")
            result = pp->CurPage();
    } else if (classType == Cls<TfrxReport>()) {
        auto* r = static_cast<TfrxReport*>(instance);
        if (name == u"TERMINATED")
            result = r->Terminated();
        else if (name == u"VARIABLES")
            result = Variant::FromObject(&r->Variables());
        else if (name == u"STYLES")
            result = fsObjectValue(r->Styles());
        else if (name == u"DRILLSTATE")
            result = Variant::FromObject(&r->DrillState());
    }
    return result;
}

void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value) {
    // The instance is checked before any branch casts it; names with no branch are ignored.
    CheckInstance(instance, classType);
    if (classType == Cls<TWideStrings>()) {
        if (name == u"TEXT")
            static_cast<TStrings*>(instance)->SetText(value.AsString());
    } else if (classType == Cls<TfrxComponent>()) {
        if (name == u"PARENT")
            static_cast<TfrxComponent*>(instance)->SetParent(fsArgObject<TfrxComponent>(value));
    } else if (classType == Cls<TfrxDialogPage>()) {
        if (name == u"MODALRESULT")
            static_cast<TfrxDialogPage*>(instance)->SetModalResult(value.AsInteger());
    } else if (classType == Cls<TfrxView>()) {
        if (name == u"TAGSTR")
            static_cast<TfrxView*>(instance)->SetTagStr(value.AsString());
    } else if (classType == Cls<TfrxCustomMemoView>()) {
        auto* m = static_cast<TfrxCustomMemoView*>(instance);
        if (name == u"TEXT")
            m->SetText(value.AsString());
        else if (name == u"ANSITEXT")
            m->SetAnsiText(value.AsAnsiString());
        else if (name == u"LINES")
            m->Lines().Assign(fsArgRef<TStrings>(value));
    } else if (classType == Cls<TfrxEngineOptions>()) {
        if (name == u"DESTROYFORMS")
            static_cast<TfrxEngineOptions*>(instance)->SetDestroyForms(value.AsBoolean());
    } else if (classType == Cls<TfrxReport>()) {
        if (name == u"TERMINATED")
            static_cast<TfrxReport*>(instance)->SetTerminated(value.AsBoolean());
    } else if (classType == Cls<TfrxPreviewPages>()) {
        if (name == u"CURPAGE") {
            // A page of the store (0 while it is empty): the store and its page numbering take
            // the current page as an index.
            auto* pp = static_cast<TfrxPreviewPages*>(instance);
            const int page = value.AsInteger();
            // With Count 5, last is 4 and pages 0 to 4 are accepted; with an empty store, last is
            // 0 and only page 0 is accepted.
            const int last = std::max(pp->Count() - 1, 0);
            if (page < 0 || page > last)
                throw ERangeError(u"Page %d is not a prepared page (0..%d)", {page, last});
            // Reached only with a page that lies in the range just checked.
            pp->SetCurPage(page);
        }
    }
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    // Each call makes a new module, so every script gets its own lists and kept objects.
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_report
