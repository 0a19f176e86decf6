#pragma once
// The component editor of barcode views. Registered at start-up for TfrxBarCodeView; its menu
// commands and its editor form come with the designer's editor forms, so for now it keeps the
// component editor's base behaviour (no commands, no editor).

#include "report/model/object_registries.h"

namespace vgl {

class TfrxBarcodeEditor : public TfrxComponentEditor {
public:
    using TfrxComponentEditor::TfrxComponentEditor;
    String ClassName() const override { return u"TfrxBarcodeEditor"; }
};

} // namespace vgl
