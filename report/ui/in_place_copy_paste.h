#pragma once
// Copy and paste of report objects in a preview or designer through the process clipboard: the
// text of memos, the pictures of picture views, and for a selection of several objects a grid of
// texts exchanged as tab-separated lines (cells by a tab, rows by CR LF), so that a block of
// cells goes to and comes from a spreadsheet.
//
// The group exchange orders the selected objects by their absolute position and walks them row
// by row: an object below the current row starts a row, one beside the current cell a cell.

#include <cstddef>
#include <vector>

#include "platform/graphics/clipboard.h"
#include "report/model/component_editors.h"

namespace vgl {

/// The class library's own clipboard format of pictures: a picture in the file form of any
/// registered picture class (registered by name on first use).
TClipboardFormat PictureClipboardFormat();

/// The selected report objects ordered by absolute top, then absolute left, as numbers. Two
/// objects whose tops and lefts both round to the same hundredth count as one position: only the
/// one selected first stays.
std::vector<TfrxComponent*> SortByPosition(const TfrxSelectedObjectsList& selection);

/// The group exchange of the copy-and-paste editors. During the walk the parameters carry no
/// selection list, so that each object's editors act on that object alone; the list is given
/// back however the walk ends, and the selection itself is never touched.
class TfrxInPlaceBaseCopyPasteEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    String ClassName() const override { return u"TfrxInPlaceBaseCopyPasteEditor"; }

    /// Puts the grid of the selected objects' texts on the clipboard: each object's editors copy
    /// its text (cptText) into one buffer, a tab before an object that starts a cell and CR LF
    /// before one that starts a row (an object in the row starts no row while its top lies
    /// within 0.0001 of the row's bottom). Without an editor list, the single copy runs.
    void CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer,
                         TfrxCopyPasteType copyAs) override;
    /// Spreads the clipboard's text over the selected objects: the first gets the first cell
    /// (also an empty one); an object that starts a cell in the row gets the next cell when the
    /// previous one ended with a tab; one that starts a row gets the first cell of the next text
    /// line. Objects that get an empty cell stay as they were. Without an editor list, the single
    /// paste runs.
    void PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer,
                          TfrxCopyPasteType pasteAs) override;

    /// The cell of `text` from `pos`: up to a tab (not included), to a line feed after a carriage
    /// return (the carriage return kept, the line feed not), or to the end. `pos` moves past the
    /// cell and its end; `endedWithTab` tells which end it was.
    static String NextCell(const String& text, std::size_t& pos, bool& endedWithTab);
};

/// The text of memo views.
class TfrxInPlaceMemoCopyPasteEditor : public TfrxInPlaceBaseCopyPasteEditor {
public:
    using TfrxInPlaceBaseCopyPasteEditor::TfrxInPlaceBaseCopyPasteEditor;
    static String StaticEditorClassName() { return u"TfrxInPlaceMemoCopyPasteEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// A memo's text as cptText only: into the buffer its lines joined by single blanks as
    /// UTF-16LE without byte-order mark; without a buffer, its lines joined by CR LF on the
    /// clipboard.
    void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer,
                     TfrxCopyPasteType copyAs) override;
    /// Into a memo: with a buffer and no selection list, the buffer's lines from its start (an
    /// FF FE mark selects UTF-16LE); otherwise the clipboard's text. Asks for a refresh and
    /// reports the change.
    void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer,
                      TfrxCopyPasteType pasteAs) override;
    /// The clipboard holds Unicode text or text.
    bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                          TfrxCopyPasteType pasteAs) override;
    TfrxCopyPasteType DefaultContentType() override { return cptText; }
};

/// The pictures of picture views.
class TfrxInPlacePictureCopyPasteEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    static String StaticEditorClassName() { return u"TfrxInPlacePictureCopyPasteEditor"; }
    String ClassName() const override { return StaticEditorClassName(); }

    /// A picture view's picture goes on the clipboard (whatever the type and buffer); an empty
    /// picture puts nothing.
    void CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params, TStream* buffer,
                     TfrxCopyPasteType copyAs) override;
    /// The clipboard's picture goes into the picture view, or with several objects selected into
    /// every selected picture view. Asks for a refresh and reports the change when a picture was
    /// taken; without one on the clipboard nothing changes.
    void PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params, TStream* buffer,
                      TfrxCopyPasteType pasteAs) override;
    /// The clipboard holds a picture: the library's picture format, a bitmap or a metafile picture.
    bool IsPasteAvailable(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                          TfrxCopyPasteType pasteAs) override;
};

} // namespace vgl
