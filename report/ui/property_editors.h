#pragma once
// The property editors of a designer's inspector: each turns one kind of property value into
// text and back, and may offer a value list or a dialog. Identifier texts come from the platform
// tables: colours (platform/graphics/color.h), character sets (font_charsets.h), cursors
// (platform/controls/cursors.h) and short cuts (short_cuts.h); dates and times use the runtime's
// fixed forms ("dd.mm.yyyy", "hh:nn:ss"). Dialogs are asked of the installed dialog provider; a
// failed text conversion raises EConvertError before anything is written.

#include "report/model/object_registries.h"

namespace vgl {

/// Decimal text of the ordinal value; a text that is no integer raises EConvertError.
class TfrxIntegerProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxIntegerProperty"; }
    String GetValue() override;
    void SetValue(const String& value) override;
};

class TfrxStringProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxStringProperty"; }
    String GetValue() override;
    void SetValue(const String& value) override;
};

/// An object-valued property: "(" + its type's name + ")", not typed in, unfolded.
class TfrxClassProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxClassProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
};

/// An object's name: never edited for several objects at once.
class TfrxNameProperty : public TfrxStringProperty {
public:
    using TfrxStringProperty::TfrxStringProperty;
    String ClassName() const override { return u"TfrxNameProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
};

/// A class name chosen from a list. No class of this system offers class lists, so the list
/// stays empty; a written value also refreshes the designer's inspector.
class TfrxClassNameProperty : public TfrxStringProperty {
public:
    using TfrxStringProperty::TfrxStringProperty;
    String ClassName() const override { return u"TfrxClassNameProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    void SetValue(const String& value) override;
};

/// A colour: its name ("clRed") or "$" and eight hex digits; names or numbers are read back.
/// Edit runs the colour dialog; list items and the value are drawn with a colour sample.
class TfrxColorProperty : public TfrxIntegerProperty {
public:
    using TfrxIntegerProperty::TfrxIntegerProperty;
    String ClassName() const override { return u"TfrxColorProperty"; }
    bool Edit() override;
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
    void GetValues() override;
    void SetValue(const String& value) override;
    /// The base drawing, then a sample of the item's colour in (left + 2, top + 2) to
    /// (left + h − 2, bottom − 2), h the item's height, framed by the grey pen.
    void OnDrawLBItem(TWinControl* control, int index, TOwnerDrawState state, const TRect& rect) override;
    /// The base drawing, then a sample of the value in (left, top + 1) to (left + h − 5, bottom − 4).
    void OnDrawItem(TCanvas& canvas, const TRect& rect) override;
};

/// A font: Edit runs the font dialog on a copy of the property's font; a symbol character set
/// coming back from the dialog keeps the font's own one.
class TfrxFontProperty : public TfrxClassProperty {
public:
    using TfrxClassProperty::TfrxClassProperty;
    String ClassName() const override { return u"TfrxFontProperty"; }
    bool Edit() override;
    TfrxPropertyAttributes GetAttributes() override;
};

/// A font name chosen from the families the screen offers.
class TfrxFontNameProperty : public TfrxStringProperty {
public:
    using TfrxStringProperty::TfrxStringProperty;
    String ClassName() const override { return u"TfrxFontNameProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    void GetValues() override;
};

/// A character set: its name ("DEFAULT_CHARSET") or its number.
class TfrxFontCharsetProperty : public TfrxIntegerProperty {
public:
    using TfrxIntegerProperty::TfrxIntegerProperty;
    String ClassName() const override { return u"TfrxFontCharsetProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
    void GetValues() override;
    void SetValue(const String& value) override;
};

/// A modal result: "mrNone" to "mrYesToAll" for 0 to 14, other values as numbers; names are read
/// without regard to case and an empty text is 0.
class TfrxModalResultProperty : public TfrxIntegerProperty {
public:
    using TfrxIntegerProperty::TfrxIntegerProperty;
    String ClassName() const override { return u"TfrxModalResultProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
    void GetValues() override;
    void SetValue(const String& value) override;
};

/// A short cut: its text, "(Ohne)" for none; the list holds "(Ohne)" and 108 usual short cuts.
class TfrxShortCutProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxShortCutProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
    void GetValues() override;
    void SetValue(const String& value) override;
};

/// A cursor: its name ("crHandPoint") or its number.
class TfrxCursorProperty : public TfrxIntegerProperty {
public:
    using TfrxIntegerProperty::TfrxIntegerProperty;
    String ClassName() const override { return u"TfrxCursorProperty"; }
    TfrxPropertyAttributes GetAttributes() override;
    String GetValue() override;
    void GetValues() override;
    void SetValue(const String& value) override;
};

/// A date and time; 0 is the empty text and the empty text is 0.
class TfrxDateTimeProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxDateTimeProperty"; }
    String GetValue() override;
    void SetValue(const String& value) override;
};

/// A date; 0 is the empty text and the empty text is 0.
class TfrxDateProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxDateProperty"; }
    String GetValue() override;
    void SetValue(const String& value) override;
};

/// A time of day; 0 is the empty text and the empty text is 0.
class TfrxTimeProperty : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TfrxTimeProperty"; }
    String GetValue() override;
    void SetValue(const String& value) override;
};

} // namespace vgl
