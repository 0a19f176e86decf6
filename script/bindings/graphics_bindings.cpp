/*
 * Registers the graphics script types and carries each script call on them to the platform drawing
 * classes. The constructor registers colour constants, enumerations and classes, giving every
 * member one shared method, getter or setter event and every constructor a lambda that also
 * captures the class it was registered on, which Construct uses to choose what to build.
 * MethodHandler dispatches on that class and the upper-cased member name: on a canvas it first
 * charges any metafile recording, then checks for a surface, then draws. Construct fills
 * FRecorders when it makes a metafile canvas, and CheckFree reads it. Setting a bitmap's size
 * charges the growth before the resize.
 */
#include "script/bindings/graphics_bindings.h"

#include <algorithm>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/pen.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap_tally.h"
#include "platform/rtl/streams.h"
#include "script/engine/script_limits.h"

namespace vgl::fs_graphics {

namespace {

// The graphic a drawing member is given; a nil argument raises naming the member.
const TGraphic& GraphicArg(const Variant& value, const char16_t* member) {
    // A null result raises with the member in the text, for example "TCanvas.Draw needs a
    // graphic".
    const TGraphic* graphic = fsArgObject<TGraphic>(value);
    if (!graphic)
        throw Exception(u"TCanvas.%s needs a graphic", {String(member)});
    return *graphic;
}

// The canvas of a drawing member: one made by TCanvas.Create draws on nothing, so a drawing call
// there raises rather than doing nothing.
TCanvas& DrawingCanvas(TObject* instance, const char16_t* member) {
    auto& canvas = *static_cast<TCanvas*>(instance);
    // A canvas draws when it has a target bitmap, a page target, or is a metafile canvas. The
    // canvas Construct makes for TCanvas.Create gets a null bitmap, so it has neither target and
    // fails here.
    if (!canvas.Target() && !canvas.PageTarget() && !dynamic_cast<TMetafileCanvas*>(&canvas))
        throw Exception(u"TCanvas.%s: the canvas has no surface to draw on", {String(member)});
    return canvas;
}

// What a recording canvas adds to its metafile for one drawing call: a record, and a copy of the
// graphic drawn.
void ChargeRecording(TfsScript* script, const TCanvas& canvas, const TGraphic* drawn) {
    // Canvases that are not metafile canvases return here and cost nothing.
    if (!dynamic_cast<const TMetafileCanvas*>(&canvas))
        return;
    // Each recording call charges the size of one metafile record.
    fsChargeHostCall(sizeof(TMetafileRecord));
    // A drawn graphic is charged to the canvas as a bitmap object plus the heap the graphic holds.
    if (drawn)
        fsChargeGrowth(script, &canvas, std::int64_t(sizeof(TBitmap) + HeapHeldBy(*drawn)));
}

// What a bitmap makes when it gets the size `width` x `height`: new rows and the surface its
// canvas draws on. The old rows go only after the kept part is copied, so the run needs the new
// ones besides what it holds.
std::int64_t BitmapGrowth(const TBitmap& bitmap, std::int64_t width, std::int64_t height) {
    // A zero or negative side makes no rows, so nothing is charged.
    if (width <= 0 || height <= 0)
        return 0;
    // Rows are padded to whole 32-bit words, and the surface takes 4 bytes per pixel. For width 10
    // at 24 bits per pixel, (240 + 31) / 32 * 4 = 32 bytes per row; adding 40 surface bytes and
    // multiplying by height 5 gives 360. The 64-bit arithmetic keeps int sizes from overflowing.
    const std::int64_t rowBytes = (width * BitsPerPixel(bitmap.GetPixelFormat()) + 31) / 32 * 4;
    return (rowBytes + 4 * width) * height;
}

// The box of two corners given either way round.
TRect Box(int x1, int y1, int x2, int y2) {
    // Box(10, 20, 0, 5) gives Rect(0, 5, 10, 20).
    return Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

} // namespace

TColor ScriptColor(TColor color) {
    // A system colour keeps only its low byte as the index, and the top byte is set to FF. Index 5
    // becomes 0xFF000005, which is negative as a signed 32-bit number. Colours without the flag
    // pass through unchanged.
    if (color & clSystemColor)
        return TColor(0xFF000000u | (std::uint32_t(color) & 0xFFu));
    return color;
}

TFunctions::TFunctions(TfsScript* script) : TfsBindingModule(script) {
    TfsScript& s = *script;
    const auto method = fsMethodEvent(this);
    const auto getter = fsGetterEvent(this);
    const auto setter = fsSetterEvent(this);
    // Each constructor event ignores the instance and passes on the class the script named, the
    // class it was registered on and the caller.
    auto ctor = [this](TClass on) {
        return [this, on](TObject*, TClass c, const String&, TfsMethodHelper* h) { return Construct(c, on, h); };
    };

    // One constant per name of the platform's colour table, in its order.
    GetColorValues([&s](const String& name) {
        // A name that IdentToColor does not resolve adds no constant.
        if (const std::optional<TColor> color = IdentToColor(name))
            s.AddConst(name, u"Integer", ScriptColor(*color));
    });

    s.AddEnumSet(u"TFontStyles", u"fsBold, fsItalic, fsUnderline, fsStrikeout");
    s.AddEnum(u"TFontPitch", u"fpDefault, fpVariable, fpFixed");
    s.AddEnum(u"TPenStyle", u"psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
    s.AddEnum(u"TPenMode", u"pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, "
                           u"pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
    s.AddEnum(u"TBrushStyle", u"bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, "
                              u"bsDiagCross");

    if (auto* c = s.AddClass(Cls<TFont>(), u"TPersistent"))
        c->AddConstructor(u"constructor Create", ctor(Cls<TFont>()));
    if (auto* c = s.AddClass(Cls<TPen>(), u"TPersistent"))
        c->AddConstructor(u"constructor Create", ctor(Cls<TPen>()));
    if (auto* c = s.AddClass(Cls<TBrush>(), u"TPersistent"))
        c->AddConstructor(u"constructor Create", ctor(Cls<TBrush>()));
    if (auto* c = s.AddClass(Cls<TCanvas>(), u"TPersistent")) {
        c->AddConstructor(u"constructor Create", ctor(Cls<TCanvas>()));
        c->AddMethod(u"procedure Draw(X, Y: Integer; Graphic: TGraphic)", method);
        c->AddMethod(u"procedure Ellipse(X1, Y1, X2, Y2: Integer)", method);
        c->AddMethod(u"procedure LineTo(X, Y: Integer)", method);
        c->AddMethod(u"procedure MoveTo(X, Y: Integer)", method);
        c->AddMethod(u"procedure Rectangle(X1, Y1, X2, Y2: Integer)", method);
        c->AddMethod(u"procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)", method);
        c->AddMethod(u"procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)", method);
        c->AddMethod(u"function TextHeight(const Text: string): Integer", method);
        c->AddMethod(u"procedure TextOut(X, Y: Integer; const Text: string)", method);
        c->AddMethod(u"function TextWidth(const Text: string): Integer", method);
        // The index property reaches MethodHandler under the names PIXELS.GET and PIXELS.SET.
        c->AddIndexProperty(u"Pixels", u"Integer, Integer", u"TColor", method);
    }
    if (auto* c = s.AddClass(Cls<TGraphic>(), u"TPersistent")) {
        c->AddConstructor(u"constructor Create", ctor(Cls<TGraphic>()));
        c->AddMethod(u"procedure LoadFromFile(const Filename: string)", method);
        c->AddMethod(u"procedure SaveToFile(const Filename: string)", method);
        c->AddProperty(u"Height", u"Integer", getter, setter);
        c->AddProperty(u"Width", u"Integer", getter, setter);
    }
    if (auto* c = s.AddClass(Cls<TPicture>(), u"TPersistent")) {
        c->AddMethod(u"procedure LoadFromFile(const Filename: string)", method);
        c->AddMethod(u"procedure SaveToFile(const Filename: string)", method);
        // A picture's Height and Width have no setter, so scripts can only read them.
        c->AddProperty(u"Height", u"Integer", getter);
        c->AddProperty(u"Width", u"Integer", getter);
    }
    // A metafile has no members of its own; TMetafile.Create reaches TGraphic's constructor, and
    // Construct builds a metafile there.
    s.AddClass(Cls<TMetafile>(), u"TGraphic");
    if (auto* c = s.AddClass(Cls<TMetafileCanvas>(), u"TCanvas"))
        c->AddConstructor(u"constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)",
                          ctor(Cls<TMetafileCanvas>()));
    if (auto* c = s.AddClass(Cls<TBitmap>(), u"TGraphic"))
        c->AddProperty(u"Canvas", u"TCanvas", getter);
}

// registeredOn is the class whose Create the script reached, and classType is the class it named.
// Font, pen and brush fall through to the generic creation at the end.
Variant TFunctions::Construct(TClass classType, TClass registeredOn, TfsMethodHelper* caller) {
    if (!classType)
        throw Exception(u"Create needs a class");
    if (registeredOn == Cls<TMetafileCanvas>()) {
        TMetafile* metafile = fsArgObject<TMetafile>(caller->GetVParam(0));
        if (!metafile)
            throw Exception(u"TMetafileCanvas.Create needs a metafile");
        // The reference device only tells the platform's recorder the resolution; recording
        // here is in the canvas's own units, so the handle is not used.
        (void)caller->GetVParam(1).AsInt64();
        // The canvas's identity link and its metafile are recorded so that CheckFree can refuse to
        // free that metafile.
        TObject* canvas = Keep(std::make_unique<TMetafileCanvas>(*metafile));
        FRecorders.push_back({canvas->Identity(), metafile});
        return Variant::FromObject(canvas);
    }
    if (registeredOn == Cls<TCanvas>()) {
        // Only TCanvas itself may be built through TCanvas's constructor.
        if (classType != Cls<TCanvas>())
            throw Exception(u"%s cannot be created as a canvas", {ClassNameOf(classType)});
        // A canvas with a null bitmap has no surface. It still measures text and moves its pen
        // position, but every drawing call raises.
        return Variant::FromObject(Keep(std::make_unique<TCanvas>(static_cast<TBitmap*>(nullptr))));
    }
    if (registeredOn == Cls<TGraphic>()) {
        // The named class's own construction: TBitmap.Create makes a bitmap.
        if (classType == Cls<TGraphic>())
            throw Exception(u"TGraphic is abstract: create a TBitmap or a TMetafile");
        if (classType == Cls<TBitmap>())
            return Variant::FromObject(Keep(std::make_unique<TBitmap>()));
        if (classType == Cls<TMetafile>())
            return Variant::FromObject(Keep(std::make_unique<TMetafile>()));
    }
    // Any other class must descend from the class the constructor was registered on and be
    // creatable; it is then made by its own Create.
    if (!classType->InheritsFrom(registeredOn) || !classType->CanCreate())
        throw Exception(u"%s cannot be created", {ClassNameOf(classType)});
    return Variant::FromObject(Keep(classType->Create()));
}

void TFunctions::CheckFree(const TObject* obj) const {
    for (const Recorder& r : FRecorders) {
        // FRecorders entries are never removed. An entry whose canvas link no longer holds an
        // object does not block the free.
        if (r.Metafile == obj && r.Canvas->Object.load(std::memory_order_acquire))
            throw Exception(u"The metafile cannot be freed while a TMetafileCanvas records into it: free the "
                            u"canvas first");
    }
}

Variant TFunctions::MethodHandler(TObject* instance, TClass classType, const TfsMemberName& name,
                                  TfsMethodHelper* caller) {
    // Members not matched below return 0.
    Variant result = 0;
    fsCheckInstance(instance, classType);
    auto arg = [caller](int i) { return caller->GetVParam(i); };
    if (classType == Cls<TCanvas>()) {
        auto* canvas = static_cast<TCanvas*>(instance);
        // The graphic is argument 2 for Draw and argument 4 for StretchDraw. The recording is
        // charged before the call, and before GraphicArg checks for a nil graphic.
        if (name == u"DRAW" || name == u"STRETCHDRAW")
            ChargeRecording(Script(), *canvas, fsArgObject<TGraphic>(arg(name == u"DRAW" ? 2 : 4)));
        else if (name != u"MOVETO" && name != u"TEXTHEIGHT" && name != u"TEXTWIDTH" && name != u"PIXELS.GET")
            ChargeRecording(Script(), *canvas, nullptr);
        if (name == u"DRAW") {
            const TGraphic& graphic = GraphicArg(arg(2), u"Draw");
            DrawingCanvas(instance, u"Draw").Draw(arg(0).AsInteger(), arg(1).AsInteger(), graphic);
        } else if (name == u"ELLIPSE") {
            DrawingCanvas(instance, u"Ellipse")
                .Ellipse(Box(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsInteger(), arg(3).AsInteger()));
        } else if (name == u"LINETO") {
            DrawingCanvas(instance, u"LineTo").LineTo(arg(0).AsInteger(), arg(1).AsInteger());
        } else if (name == u"MOVETO") {
            // MoveTo skips the surface check, so it works on a canvas made by TCanvas.Create.
            canvas->MoveTo(arg(0).AsInteger(), arg(1).AsInteger());
        } else if (name == u"RECTANGLE") {
            DrawingCanvas(instance, u"Rectangle")
                .Rectangle(Box(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsInteger(), arg(3).AsInteger()));
        } else if (name == u"ROUNDRECT") {
            DrawingCanvas(instance, u"RoundRect")
                .RoundRect(Box(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsInteger(), arg(3).AsInteger()),
                           arg(4).AsInteger(), arg(5).AsInteger());
        } else if (name == u"STRETCHDRAW") {
            const TGraphic& graphic = GraphicArg(arg(4), u"StretchDraw");
            // StretchDraw passes its corners through Rect unsorted, unlike Rectangle, Ellipse and
            // RoundRect.
            DrawingCanvas(instance, u"StretchDraw")
                .StretchDraw(Rect(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsInteger(), arg(3).AsInteger()),
                             graphic);
        } else if (name == u"TEXTHEIGHT") {
            // Text measurement needs no surface.
            result = canvas->TextHeight(arg(0).AsString());
        } else if (name == u"TEXTOUT") {
            DrawingCanvas(instance, u"TextOut").TextOut(arg(0).AsInteger(), arg(1).AsInteger(), arg(2).AsString());
        } else if (name == u"TEXTWIDTH") {
            result = canvas->TextWidth(arg(0).AsString());
        } else if (name == u"PIXELS.GET") {
            result = int(DrawingCanvas(instance, u"Pixels").GetPixel(arg(0).AsInteger(), arg(1).AsInteger()));
        } else if (name == u"PIXELS.SET") {
            DrawingCanvas(instance, u"Pixels")
                .SetPixel(arg(0).AsInteger(), arg(1).AsInteger(), TColor(arg(2).AsInt64()));
        }
    } else if (classType == Cls<TGraphic>()) {
        auto* graphic = static_cast<TGraphic*>(instance);
        if (name == u"LOADFROMFILE") {
            // The file's size is charged as growth of the graphic before it is loaded. A file that
            // cannot be opened raises before anything is charged.
            TFileStream file(arg(0).AsString(), fmOpenRead | fmShareDenyWrite);
            fsChargeGrowth(Script(), graphic, file.GetSize());
            graphic->LoadFromStream(file);
        } else if (name == u"SAVETOFILE") {
            // fmCreate creates the file, or replaces the contents of an existing one.
            TFileStream file(arg(0).AsString(), fmCreate);
            graphic->SaveToStream(file);
        }
    } else if (classType == Cls<TPicture>()) {
        auto* picture = static_cast<TPicture*>(instance);
        if (name == u"LOADFROMFILE") {
            TFileStream file(arg(0).AsString(), fmOpenRead | fmShareDenyWrite);
            fsChargeGrowth(Script(), picture, file.GetSize());
            picture->LoadFromStream(file);
        } else if (name == u"SAVETOFILE") {
            TFileStream file(arg(0).AsString(), fmCreate);
            picture->SaveToStream(file);
        }
    }
    return result;
}

Variant TFunctions::PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& name) {
    // Unmatched names read as 0.
    Variant result = 0;
    fsCheckInstance(instance, classType);
    if (classType == Cls<TGraphic>()) {
        auto* graphic = static_cast<TGraphic*>(instance);
        if (name == u"HEIGHT")
            result = graphic->GetHeight();
        else if (name == u"WIDTH")
            result = graphic->GetWidth();
    } else if (classType == Cls<TPicture>()) {
        auto* picture = static_cast<TPicture*>(instance);
        if (name == u"HEIGHT")
            result = picture->GetHeight();
        else if (name == u"WIDTH")
            result = picture->GetWidth();
    } else if (classType == Cls<TBitmap>()) {
        if (name == u"CANVAS")
            result = Variant::FromObject(&static_cast<TBitmap*>(instance)->Canvas());
    }
    return result;
}

void TFunctions::PropertySetter(TObject* instance, TClass classType, const TfsMemberName& name, const Variant& value) {
    fsCheckInstance(instance, classType);
    if (classType == Cls<TGraphic>()) {
        auto* graphic = static_cast<TGraphic*>(instance);
        const int size = value.AsInteger();
        // Only bitmaps are charged. The new side is paired with the current other side: on a
        // 10-wide bitmap, Height := 5 charges BitmapGrowth(10, 5). The charge comes before the
        // resize, so a raising charge leaves the size unchanged.
        if (const auto* bitmap = dynamic_cast<const TBitmap*>(graphic))
            fsChargeGrowth(Script(), bitmap,
                           name == u"HEIGHT" ? BitmapGrowth(*bitmap, bitmap->GetWidth(), size)
                                             : BitmapGrowth(*bitmap, size, bitmap->GetHeight()));
        if (name == u"HEIGHT")
            graphic->SetHeight(size);
        else if (name == u"WIDTH")
            graphic->SetWidth(size);
    }
}

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script) {
    return std::make_unique<TFunctions>(script);
}

} // namespace vgl::fs_graphics
