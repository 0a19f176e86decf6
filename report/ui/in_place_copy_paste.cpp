/*
 * Copies and pastes the contents of report views through the clipboard. When an editors list and a
 * selection are given, a group copy sorts the selected objects into rows and cells by position and
 * writes each object's text as one clipboard text, with tabs between cells and CR LF between rows.
 * A group paste splits the clipboard text the same way and hands each cell to that object's own
 * editor as a UTF-16 stream. Both group paths clear params.SelectionList while the per-object
 * editors run and restore it afterwards. The memo editor exchanges text; the picture editor
 * exchanges a graphic and pastes it into every allowed selected picture view.
 */
#include "report/ui/in_place_copy_paste.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/graphics/graphic.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "report/foundation/wide_strings.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/report_component.h"
#include "report/model/selected_objects.h"

namespace vgl {

namespace {

// Used only by the group copy: an object whose top lies within this distance above the row's
// bottom already starts a new row. The paste walk compares against the bottom exactly.
constexpr long double kRowTolerance = 0.0001;

// Little-endian code units with no byte-order mark: u'A' (0x0041) becomes the bytes 0x41, 0x00.
void WriteUtf16(TStream& stream, StringView text) {
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = std::uint8_t(text[i] & 0xFF);
        bytes[2 * i + 1] = std::uint8_t(text[i] >> 8);
    }
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

// The reverse of WriteUtf16; an odd trailing byte is dropped by the size / 2.
String Utf16Text(std::span<const std::uint8_t> bytes) {
    String text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

/// The value as the position keys hold it: rounded to hundredths. Values that large have no
/// hundredths; a value that is no number sorts last.
long double Hundredths(long double value) {
    if (!std::isfinite(value))
        return std::numeric_limits<long double>::infinity();
    if (std::fabs(value) >= 1e15L)
        return value;
    // The printf rounding makes tops of 10.001 and 10.004 share the key 10.00, so SortByPosition
    // treats such objects as the same place.
    char text[64];
    std::snprintf(text, sizeof text, "%.2Lf", value);
    return std::strtold(text, nullptr);
}

// An empty list gives an empty string; the separator goes only between lines.
String JoinLines(const TfrxWideStrings& lines, StringView separator) {
    String text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0)
            text += separator;
        text += lines.Get(i);
    }
    return text;
}

/// The manager of each object's class, looked up again only when the class changes.
class TEditorsOf {
public:
    explicit TEditorsOf(const TfrxComponentEditorsList* list) : FList(list) {}
    TfrxComponentEditorsManager* operator()(const TfrxComponent& object) {
        // A null manager is cached as well, so a run of objects of a class without editors is
        // looked up once.
        if (object.ClassType() != FClass) {
            FClass = object.ClassType();
            FManager = frxFindComponentEditors(FList, &object);
        }
        return FManager;
    }

private:
    const TfrxComponentEditorsList* FList;
    TClass FClass = nullptr;
    TfrxComponentEditorsManager* FManager = nullptr;
};

/// The row and cell the group walk is in.
struct TGridBounds {
    long double RowTop = 0, RowBottom = 0, CellLeft = 0, CellRight = 0;
    void StartRow(const TfrxComponent& object) {
        RowTop = object.AbsTop();
        RowBottom = RowTop + object.Height();
        StartCell(object);
    }
    void StartCell(const TfrxComponent& object) {
        CellLeft = object.AbsLeft();
        CellRight = CellLeft + object.Width();
    }
    // The object starts a new cell when its left edge lies outside [CellLeft, CellRight). Objects
    // whose left edge lies inside the current cell share it.
    bool StartsCell(const TfrxComponent& object) const {
        const long double left = object.AbsLeft();
        return left < CellLeft || left >= CellRight;
    }
};

/// Moves `pos` past the next line feed that follows a carriage return, or to the end.
void SkipLine(const String& text, std::size_t& pos) {
    for (; pos < text.size(); ++pos)
        if (text[pos] == u'\n' && pos > 0 && text[pos - 1] == u'\r') {
            ++pos;
            return;
        }
}

/// Whether the parameters let the object be edited (the editors manager's rule for pastes).
bool MayPasteInto(const TfrxComponent& object, const TfrxInteractiveEventsParams& params) {
    if (params.EditRestricted)
        return false;
    return params.EventSender != esPreview || object.Editable().Contains(ferAllowInPreview);
}

/// The clipboard's picture: a metafile picture, else a bitmap, else the library's picture format.
/// False without any; EInvalidGraphic for data that is no picture.
bool ReadClipboardPicture(TPicture& picture) {
    if (Clipboard().AssignTo(picture))
        return true;
    const auto bytes = Clipboard().GetAsBytes(PictureClipboardFormat());
    if (!bytes)
        return false;
    const TGraphicClassInfo* info = FindGraphicClass(*bytes);
    if (!info)
        throw EInvalidGraphic(u"The clipboard holds a picture of an unknown kind");
    std::unique_ptr<TGraphic> graphic = info->Create();
    graphic->LoadFromBytes(*bytes);
    picture.SetGraphic(std::move(graphic));
    return true;
}

} // namespace

// The format is registered on the first call only and kept in a function-local static.
TClipboardFormat PictureClipboardFormat() {
    static const TClipboardFormat format = RegisterClipboardFormat(u"Picture");
    return format;
}

// Non-components in the selection are skipped. Keys are rounded to hundredths, and the stable sort
// orders by top, then left: (0, 100), (0, 0), (20, 0) become (0, 0), (0, 100), (20, 0). Of objects
// at the same rounded place, only the one met first in the selection is kept.
std::vector<TfrxComponent*> SortByPosition(const TfrxSelectedObjectsList& selection) {
    struct TKeyed {
        TfrxComponent* Object;
        long double Top, Left;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(std::size_t(selection.Count()));
    for (int i = 0; i < selection.Count(); ++i)
        if (auto* object = dynamic_cast<TfrxComponent*>(selection.Items(i)))
            keyed.push_back({object, Hundredths(object->AbsTop()), Hundredths(object->AbsLeft())});
    const auto before = [](const TKeyed& a, const TKeyed& b) {
        return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
    };
    std::stable_sort(keyed.begin(), keyed.end(), before);
    const auto samePlace = [](const TKeyed& a, const TKeyed& b) { return a.Top == b.Top && a.Left == b.Left; };
    keyed.erase(std::unique(keyed.begin(), keyed.end(), samePlace), keyed.end());
    std::vector<TfrxComponent*> objects;
    objects.reserve(keyed.size());
    for (const TKeyed& k : keyed)
        objects.push_back(k.Object);
    return objects;
}

// ---- TfrxInPlaceBaseCopyPasteEditor ----------------------------------------------------------

String TfrxInPlaceBaseCopyPasteEditor::NextCell(const String& text, std::size_t& pos, bool& endedWithTab) {
    endedWithTab = false;
    const std::size_t start = std::min(pos, text.size());
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == u'\t') {
            endedWithTab = true;
            pos = i + 1;
            return text.substr(start, i - start);
        }
        if (text[i] == u'\n' && i > start && text[i - 1] == u'\r') {
            pos = i + 1;
            return text.substr(start, i - start);
        }
    }
    pos = text.size();
    return text.substr(start);
}

void TfrxInPlaceBaseCopyPasteEditor::CopyGoupContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams& params,
                                                     TStream* buffer, TfrxCopyPasteType copyAs) {
    // Without an editors list or a selection, there is no grid to walk, so the plain editor's copy
    // runs.
    if (!params.EditorsList || !params.SelectionList) {
        TfrxInPlaceEditor::CopyGoupContent(copyFrom, params, buffer, copyAs);
        return;
    }
    const std::vector<TfrxComponent*> objects = SortByPosition(*params.SelectionList);
    if (objects.empty())
        return;
    TfrxSelectedObjectsList* const selection = params.SelectionList;
    // The per-object editors run without a selection; the scope guard restores it on every exit,
    // exceptions included.
    params.SelectionList = nullptr;
    const TScopeExit restore([&] { params.SelectionList = selection; });

    TMemoryStream text;
    TEditorsOf editorsOf(params.EditorsList);
    // Objects whose class has no editors manager add nothing, though the tab or row break before
    // them is still written.
    const auto copyOne = [&](TfrxComponent& object) {
        if (TfrxComponentEditorsManager* editors = editorsOf(object))
            editors->CopyContent(&object, params, &text, cptText);
    };
    TGridBounds grid;
    grid.StartRow(*objects.front());
    copyOne(*objects.front());
    for (std::size_t i = 1; i < objects.size(); ++i) {
        TfrxComponent& object = *objects[i];
        const long double top = object.AbsTop();
        // Example: A (top 0, height 20, left 0, width 50), B (top 0, left 50) and C (top 20, left
        // 0) give "A\tB\r\nC": B's left equals CellRight, so a tab is written, and C's top reaches
        // the row's bottom. StartRow also resets the cell, so a row never begins with a tab.
        if (top < grid.RowTop || top >= grid.RowBottom - kRowTolerance) {
            grid.StartRow(object);
            WriteUtf16(text, u"\r\n");
        }
        if (grid.StartsCell(object)) {
            grid.StartCell(object);
            WriteUtf16(text, u"\t");
        }
        copyOne(object);
    }
    // The group text replaces the clipboard; the `buffer` and `copyAs` arguments are not used on
    // this path.
    Clipboard().SetAsText(Utf16Text(text.Bytes()));
}

void TfrxInPlaceBaseCopyPasteEditor::PasteGoupContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                                                      TStream* buffer, TfrxCopyPasteType pasteAs) {
    if (!params.EditorsList || !params.SelectionList) {
        TfrxInPlaceEditor::PasteGoupContent(pasteTo, params, buffer, pasteAs);
        return;
    }
    // Read once before the walk; pasteOne below never changes it.
    const String text = Clipboard().AsText();
    const std::vector<TfrxComponent*> objects = SortByPosition(*params.SelectionList);
    if (objects.empty())
        return;
    TfrxSelectedObjectsList* const selection = params.SelectionList;
    params.SelectionList = nullptr;
    const TScopeExit restore([&] { params.SelectionList = selection; });

    TEditorsOf editorsOf(params.EditorsList);
    const auto pasteOne = [&](TfrxComponent& object, const String& cell) {
        TfrxComponentEditorsManager* editors = editorsOf(object);
        if (!editors)
            return;
        TMemoryStream cellBuffer;
        // The UTF-16 little-endian byte-order mark precedes the cell's code units. The memo editor
        // reads this stream only because SelectionList is null during the walk.
        const std::uint8_t mark[] = {0xFF, 0xFE};
        cellBuffer.WriteBuffer(mark, sizeof mark);
        WriteUtf16(cellBuffer, cell);
        cellBuffer.SetPosition(0);
        editors->PasteContent(&object, params, &cellBuffer, cptText);
    };
    std::size_t pos = 0;
    bool endedWithTab = false;
    TGridBounds grid;
    grid.StartRow(*objects.front());
    pasteOne(*objects.front(), NextCell(text, pos, endedWithTab));
    for (std::size_t i = 1; i < objects.size(); ++i) {
        TfrxComponent& object = *objects[i];
        const long double top = object.AbsTop();
        String cell;
        // Within the current row, an object inside the current cell is skipped, and so is one that
        // comes after the text line has ended. Only a tab-ended cell passes its next cell on to
        // the next cell to the right.
        if (grid.RowTop <= top && top < grid.RowBottom) {
            if (!grid.StartsCell(object) || !endedWithTab)
                continue;
            cell = NextCell(text, pos, endedWithTab);
            grid.StartCell(object);
        } else {
            grid.StartRow(object);
            // The text row has more cells than the object row: the rest of that text line is
            // skipped. Example: "1\t2\t3\r\n4" onto A, B in one row and C below gives A "1", B
            // "2", C "4".
            if (endedWithTab)
                SkipLine(text, pos);
            cell = NextCell(text, pos, endedWithTab);
        }
        // An empty cell leaves the object as it was.
        if (!cell.empty())
            pasteOne(object, cell);
    }
}

// ---- TfrxInPlaceMemoCopyPasteEditor ----------------------------------------------------------

void TfrxInPlaceMemoCopyPasteEditor::CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams&, TStream* buffer,
                                                 TfrxCopyPasteType copyAs) {
    const auto* memo = dynamic_cast<const TfrxCustomMemoView*>(copyFrom);
    // Other views and other paste types are left alone, so nothing is written to the buffer or the
    // clipboard.
    if (!memo || copyAs != cptText)
        return;
    // Inside a group copy, lines are joined by spaces so that one memo stays within one cell. On
    // its own, the memo's lines go to the clipboard joined by CR LF.
    if (buffer)
        WriteUtf16(*buffer, JoinLines(memo->Memo(), u" "));
    else
        Clipboard().SetAsText(JoinLines(memo->Memo(), u"\r\n"));
}

void TfrxInPlaceMemoCopyPasteEditor::PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                                                  TStream* buffer, TfrxCopyPasteType) {
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(pasteTo);
    if (!memo)
        return;
    // The buffer is read only when no selection is passed, as in the group paste's per-cell calls;
    // otherwise the whole clipboard text is taken.
    if (buffer && !params.SelectionList) {
        TfrxWideStrings lines;
        buffer->SetPosition(0);
        lines.LoadFromStream(*buffer);
        memo->SetText(lines.Text());
    } else {
        memo->SetText(Clipboard().AsText());
    }
    // Set even when the pasted text is empty or equals the old text.
    params.Refresh = true;
    params.Modified = true;
}

bool TfrxInPlaceMemoCopyPasteEditor::IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&, TfrxCopyPasteType) {
    return Clipboard().HasFormat(CF_UNICODETEXT) || Clipboard().HasFormat(CF_TEXT);
}

// ---- TfrxInPlacePictureCopyPasteEditor -------------------------------------------------------

void TfrxInPlacePictureCopyPasteEditor::CopyContent(TfrxComponent* copyFrom, TfrxInteractiveEventsParams&, TStream*,
                                                    TfrxCopyPasteType) {
    const auto* view = dynamic_cast<const TfrxPictureView*>(copyFrom);
    if (!view)
        return;
    const TGraphic* graphic = view->Picture()->GetGraphic();
    // An empty or missing graphic leaves the clipboard unchanged.
    if (graphic && !graphic->GetEmpty())
        Clipboard().Assign(*graphic);
}

void TfrxInPlacePictureCopyPasteEditor::PasteContent(TfrxComponent* pasteTo, TfrxInteractiveEventsParams& params,
                                                     TStream*, TfrxCopyPasteType) {
    auto* target = dynamic_cast<TfrxPictureView*>(pasteTo);
    if (!target)
        return;
    TPicture picture;
    // Returns without changes when the clipboard has no picture; EInvalidGraphic from an unknown
    // picture kind propagates to the caller.
    if (!ReadClipboardPicture(picture))
        return;
    std::vector<TfrxPictureView*> targets;
    // With several objects selected, the clicked view receives the picture only if it is itself a
    // selected picture view that passes MayPasteInto.
    if (params.SelectionList && params.SelectionList->Count() > 1) {
        // The editors manager checks the rights of the object it was given only.
        for (int i = 0; i < params.SelectionList->Count(); ++i)
            if (auto* view = dynamic_cast<TfrxPictureView*>(params.SelectionList->Items(i));
                view && MayPasteInto(*view, params))
                targets.push_back(view);
    } else {
        targets.push_back(target);
    }
    for (TfrxPictureView* view : targets)
        view->Picture()->SetGraphic(picture.GetGraphic());
    // Refresh and Modified are set only when at least one view received the picture.
    if (!targets.empty()) {
        params.Refresh = true;
        params.Modified = true;
    }
}

bool TfrxInPlacePictureCopyPasteEditor::IsPasteAvailable(TfrxComponent*, TfrxInteractiveEventsParams&,
                                                         TfrxCopyPasteType) {
    // These are the three formats ReadClipboardPicture tries: a metafile picture or bitmap through
    // AssignTo, and the library's own format.
    return Clipboard().HasFormat(PictureClipboardFormat()) || Clipboard().HasFormat(CF_BITMAP) ||
           Clipboard().HasFormat(CF_METAFILEPICT);
}

} // namespace vgl
