#pragma once
// The graphics bindings: one constant per named colour, the font, pen and brush enumerations,
// and the font, pen, brush, canvas, graphic, picture, metafile and bitmap classes.
//
// Beyond forwarding to the drawing classes: a canvas made by TCanvas.Create has no surface, so it
// measures text but raises at a drawing call; Rectangle, Ellipse and RoundRect take their corners
// either way round; Draw and StretchDraw raise without a graphic, TMetafileCanvas.Create without a
// metafile; and a metafile that a live metafile canvas records into cannot be freed.

#include <memory>
#include <vector>

#include "platform/graphics/color.h"
#include "script/bindings/binding_module.h"

namespace vgl::fs_graphics {

class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);

    Variant MethodHandler(TObject* instance, TClass classType, const TfsMemberName& methodName,
                          TfsMethodHelper* caller);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName);
    void PropertySetter(TObject* instance, TClass classType, const TfsMemberName& propName, const Variant& value);
    /// Refuses to free a metafile while a metafile canvas made here records into it.
    void CheckFree(const TObject* obj) const override;

private:
    Variant Construct(TClass classType, TClass registeredOn, TfsMethodHelper* caller);

    // A metafile canvas made here and the metafile it records into.
    struct Recorder {
        std::shared_ptr<TObjectLink> Canvas;
        const TObject* Metafile;
    };
    std::vector<Recorder> FRecorders;
};

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

/// The colour a script constant of that colour name holds: the platform's colour, with a system
/// colour written as FF000000 plus its index (so scripts see system colours as negative numbers).
TColor ScriptColor(TColor color);

} // namespace vgl::fs_graphics
