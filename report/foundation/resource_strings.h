#pragma once
// TfrxResources: the report engine's process-wide string table, and the script engine's message
// texts that every XML load refreshes from it. The same object holds the engine's image lists of
// tool-button glyphs and opens the engine's help.
//
// Image lists are made on first use for the current ImagesPPI and kept for the process; of their
// pictures the program carries only the preview's strip ("PreviewButtons", 56 glyphs of 16 × 16).
// The other lists stay empty until a host gives them a strip (Set...Images), so code that names
// their images still runs: drawing an image a list lacks draws nothing.

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/ustring.h"
#include "report/foundation/wide_strings.h"

namespace vgl {

class TBitmap;
class TImageList;
class TSpeedButton;
class TStream;

/// Raised when the program holds no resource of a name: "Resource %s not found".
VGL_DECLARE_EXCEPTION(EResNotFound, Exception);

/// The script engine's message texts: English defaults, the first 17 replaced by the table's texts
/// of the same key after every XML load (UpdateFSResources).
struct TfsScriptMessages {
    String SLangNotFound = u"Language '%s' not found";
    String SInvalidLanguage = u"Invalid language definition";
    String SIdRedeclared = u"Identifier redeclared: ";
    String SUnknownType = u"Unknown type: ";
    String SIncompatibleTypes = u"Incompatible types";
    String SIdUndeclared = u"Undeclared identifier: ";
    String SClassRequired = u"Class type required";
    String SIndexRequired = u"Index required";
    String SStringError = u"Strings doesn't have properties or methods";
    String SClassError = u"Class %s does not have a default property";
    String SArrayRequired = u"Array type required";
    String SVarRequired = u"Variable required";
    String SNotEnoughParams = u"Not enough actual parameters";
    String STooManyParams = u"Too many actual parameters";
    String SLeftCantAssigned = u"Left side cannot be assigned to";
    String SForError = u"For loop variable must be numeric variable";
    String SEventError = u"Event handler must be a procedure";
    // Not in the resource table: they keep their defaults.
    String SComponentNotFound = u"Component with name %s not found";
    String SComponentFieldAssign = u"Can not assign value to component field %s";
};

/// The process-wide script message table. Written at start-up and by resource loads, read by the
/// script engine.
TfsScriptMessages& fsScriptMessages();

class TfrxResources : public TObject {
public:
    TfrxResources();
    ~TfrxResources() override;
    TfrxResources(const TfrxResources&) = delete;
    TfrxResources& operator=(const TfrxResources&) = delete;
    String ClassName() const override { return u"TfrxResources"; }

    /// The text of `strName` (keys compare without regard to case), or the key itself when the
    /// table lacks it; one leading "!" is removed in both cases.
    String Get(const String& strName) const;
    /// Adds a key with its text, or replaces the text of an existing key in place.
    void AddW(const String& ref, const String& str);
    /// AddW with 8-bit text in the ANSI code page.
    void Add(const String& ref, const AnsiString& str);
    /// "key=value" lines; lines without "=", with an empty key or an empty value are skipped.
    void AddStrings(const String& str);
    /// A resource document as UTF-8 XML bytes (see LoadFromStream).
    void AddXML(std::string_view str);
    /// Loads a language file; a missing file does nothing.
    void LoadFromFile(const String& fileName);
    /// Loads a document: under a root "Resources" with a numeric CodePage, every "StrRes" child
    /// gives AddW(Name, Text unescaped once more). Then refreshes the script messages, whatever
    /// the root. Raises TfrxInvalidXMLException for a bad document and EConvertError for a
    /// missing or non-numeric CodePage.
    void LoadFromStream(TStream& stream);
    void Clear();
    /// Copies the texts of the first 17 script messages from the table.
    void UpdateFSResources();

    /// Language names of the "*.frc" files beside the program ("German" for "german.frc").
    const TStringList& Languages() const { return FLanguages; }
    /// Number of texts held.
    int Count() const { return FValues.Count(); }
    unsigned CP() const { return FCP; }
    String HelpFile = u"RAZodi.chm";

    // ---- Help ---------------------------------------------------------------------------------
    /// Opens the help topic of the sender's form class (TfrxDesignerForm, TfrxMemoEditorForm and
    /// the other editor forms of the table; class names compare without regard to case): the
    /// installed help system gets the topic "<program folder><HelpFile>::/<page>". Nothing
    /// happens for none, for another class, or without a help system.
    void Help(const TObject* sender) const;

    // ---- Image lists --------------------------------------------------------------------------
    /// The lists of the current ImagesPPI, each made on first use: tool-button glyphs (16 × 16)
    /// with their greyed copies, object icons (16 × 16), preview glyphs (16 × 16, filled from the
    /// program's strip) and wizard pictures (32 × 32), all scaled by ImagesPPI / 96. The lists
    /// live as long as this object.
    TImageList& MainButtonImages();
    TImageList& DisabledButtonImages();
    TImageList& ObjectImages();
    TImageList& PreviewButtonImages();
    TImageList& WizardImages();
    TImageList& GetMainButtonImages() { return MainButtonImages(); }
    TImageList& GetPreviewButtonImages() { return PreviewButtonImages(); }
    /// Cut `images` into tiles of the list's size and add them (with `clear`, after emptying the
    /// list; the button images also fill the disabled list with greyed copies).
    void SetButtonImages(const TBitmap& images, bool clear = false);
    void SetObjectImages(const TBitmap& images, bool clear = false);
    void SetPreviewButtonImages(const TBitmap& images, bool clear = false);
    void SetWizardImages(const TBitmap& images, bool clear = false);
    int ImagesPPI() const;
    /// Rounds down to a multiple of 24, kept within 24 to 960; a change makes the getters serve
    /// the lists of the new value (lists made for other values are kept and found again).
    void SetImagesPPI(int value);
    /// Gives `button` a glyph of 32 × 16 (scaled by ImagesPPI / 96) on the transparent colour
    /// 32896: button image `index` at (0, 1) and its greyed copy at (half the width, 1).
    void SetGlyph(TSpeedButton& button, int index);

private:
    enum TImageKind { ikMain, ikDisabled, ikObject, ikPreview, ikWizard, ikCount };
    void FillLanguages();
    /// The list of a kind for the current PPI, made when missing, without loading pictures.
    TImageList& ImageListOf(TImageKind kind);
    /// ImageListOf, and when the list is empty, its pictures from the program when it has them.
    TImageList& LoadedImageList(TImageKind kind);
    void AddImageStrip(TImageKind kind, const TBitmap& images, bool clear);

    std::unordered_map<String, int> FNames; // upper-cased key → index into FValues
    TfrxWideStrings FValues;
    TStringList FLanguages;
    unsigned FCP = 0;

    // The image lists by name and PPI ("PreviewImages96"), owned; the current PPI's lists.
    mutable std::recursive_mutex FImagesLock;
    std::map<String, std::unique_ptr<TImageList>> FImagesList;
    TImageList* FImages[ikCount] = {};
    int FImagesPPI = 96;
};

/// The process-wide table, created on first use.
TfrxResources& frxResourcesInstance();
/// Get of the decimal text of `number`.
String frxResourceText(int number);

/// Adds the embedded string document `resourceName` (resource type "XML") to the process-wide
/// table. Raises EResNotFound when the program does not hold it. A library registers a built-in
/// string document with one call of this from its start-up function.
void AddResourceDocument(StringView resourceName);

} // namespace vgl
