#pragma once
// TGraphic: the base of every picture class (bitmap, PNG, JPEG, metafile), TPicture: a
// container of one graphic of any registered class, and TImage: a picture holder with a size.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/streams.h"

namespace vgl {

class TCanvas;

VGL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
VGL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

/// Largest width or height of a picture this layer decodes or creates (the largest side a
/// drawing surface accepts), and largest pixel count.
constexpr int MaxGraphicSide = 32767;
constexpr std::int64_t MaxGraphicPixels = std::int64_t(1) << 28;
/// Raises EInvalidGraphic "Image is too large" (or "Image size is invalid" for negative sides).
void CheckGraphicSize(std::int64_t width, std::int64_t height);
/// The most memory one decoded picture file may take, at 4 bytes a pixel (8192 x 8192 pixels).
constexpr std::int64_t MaxDecodedPictureBytes = std::int64_t(256) << 20;
/// CheckGraphicSize, and "Image is too large" for a picture whose decoded pixels would take more
/// than MaxDecodedPictureBytes. Readers of picture files call it before they decode.
void CheckDecodedPictureSize(std::int64_t width, std::int64_t height);

class TGraphic;

/// A weak hold on a graphic as it stood when the link was made (TGraphic::Link), for a keeper of
/// its file form that would otherwise decode it again: Lock makes the graphic that decoding the
/// file form saved then would give, sharing the pixels, as long as some graphic still holds them
/// unchanged; none once they are gone or changed. The link keeps no pixels alive.
class TGraphicLink {
public:
    virtual ~TGraphicLink() = default;
    virtual std::unique_ptr<TGraphic> Lock() const = 0;
};

/// The pixels a canvas draws a graphic from, a source row at a time: one word a pixel of alpha,
/// red, green and blue (0xAARRGGBB), the colours premultiplied by the alpha, as the drawing
/// surfaces hold them. A drawing that gives each device pixel the word of one source pixel (the
/// nearest-pixel filter) lays it over what lies below, colour + below x (255 - alpha) / 255
/// rounded as the surfaces round it, so that a reader makes the drawing's rows without a drawing
/// surface of their size. Valid while its graphic lives unchanged.
class TDrawnRows {
public:
    virtual ~TDrawnRows() = default;
    /// Writes row `y` (0 = top) into `words`, one for each pixel of the graphic's width. Rows
    /// asked for from the top down cost least: a file decoded as it is read gives them as it
    /// goes. Raises EInvalidGraphic for data that does not decode.
    virtual void Row(int y, std::uint32_t* words) = 0;
};

/// The abstract picture class; its table (and its descendants') lets a class be tested for
/// "equals or descends from" by reflection (InheritsFrom).
class TGraphic : public TPersistent {
    VGL_CLASS(TGraphic, TPersistent)
    TGraphic() = default;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int width);
    virtual void SetHeight(int height);
    virtual bool GetEmpty() const = 0;
    bool GetTransparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);

    /// Draws the graphic stretched into `rect` of the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

    /// Reads the graphic from its file form; raises EInvalidGraphic for bad data.
    virtual void LoadFromBytes(std::span<const std::uint8_t> bytes) = 0;
    /// The graphic in its file form.
    virtual std::vector<std::uint8_t> SaveToBytes() const = 0;
    /// Reads from the stream's position to its end.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    /// A graphic source goes to Assign(const TGraphic&); anything else as TPersistent.
    void Assign(const TPersistent* source) override;
    /// Copies another graphic; the base raises EConvertError "Cannot assign a <source> to a <this>.".
    virtual void Assign(const TGraphic& source);
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
    /// A link to the graphic as it stands now (see TGraphicLink), or none for a class that has
    /// none (the base).
    virtual std::unique_ptr<TGraphicLink> Link() const { return nullptr; }
    /// The rows the graphic is drawn from (see TDrawnRows), or none for a class drawn otherwise
    /// (the base; a metafile).
    virtual std::unique_ptr<TDrawnRows> DrawnRows() const { return nullptr; }
    /// Renders the graphic into a bitmap of its size (the bitmap's own copy); false when the
    /// class cannot.
    virtual bool AssignTo(class TBitmap& dest) const;

    /// Puts the graphic on `clipboard` (the process's is Clipboard()): a metafile as a metafile
    /// picture, any other graphic as the bitmap it draws. Raises EInvalidGraphic for a graphic
    /// that cannot be drawn into a bitmap.
    virtual void SaveToClipboard(class TClipboard& clipboard) const;
    /// Takes the bitmap on `clipboard` (through Assign). Raises EInvalidGraphic when the clipboard
    /// holds no bitmap; the graphic is unchanged then.
    virtual void LoadFromClipboard(const class TClipboard& clipboard);

    TNotifyEvent OnChange;

protected:
    using TPersistent::AssignTo;
    /// Writes the file form straight into memory that `reserve(length)` hands out for exactly
    /// `length` bytes (called once, after everything that may fail), and answers true; false,
    /// nothing reserved, for a class that has no such path (the base), which is saved through
    /// SaveToBytes.
    virtual bool SaveToMemory(const std::function<std::span<std::uint8_t>(std::size_t)>& reserve) const;
    void Changed();
    [[noreturn]] void AssignError(const TGraphic& source) const { TPersistent::AssignError(&source); }
    bool FTransparent = false;
};

/// A picture class known to TPicture: how to recognise its file form and make an empty one.
struct TGraphicClassInfo {
    String Extension;   ///< without dot, lower case ("bmp")
    String Description; ///< "Bitmaps"
    std::function<bool(std::span<const std::uint8_t>)> Detect;
    std::function<std::unique_ptr<TGraphic>()> Create;
};

/// Registers a picture class (filled at start-up; the built-in bitmap, PNG and JPEG classes are
/// always present). Read-only while requests run.
void RegisterFileFormat(TGraphicClassInfo info);
/// Removes the classes registered under `extension` (as FindGraphicClassByExtension finds them);
/// for the libraries that register classes of their own and remove them at shut-down.
void UnregisterFileFormat(StringView extension);
/// The class whose magic bytes match, or none.
const TGraphicClassInfo* FindGraphicClass(std::span<const std::uint8_t> bytes);
const TGraphicClassInfo* FindGraphicClassByExtension(StringView extension);

/// While one lives on a thread, the pictures that thread stores (TPicture::DefineProperties) are
/// remembered with their file form and a copy that shares their pixels (for classes that link
/// their pictures, TGraphic::Link); a picture the thread then reads from the same bytes
/// (TPicture::LoadFromBytes) is the graphic those bytes decode to, made of the remembered pixels
/// instead of being decoded again. A report that stores its template before it prepares it and
/// reads it back afterwards keeps each picture's pixels once. Scopes may nest; each forgets its
/// pictures when it ends.
class TStoredPictures {
public:
    TStoredPictures();
    ~TStoredPictures();
    TStoredPictures(const TStoredPictures&) = delete;
    TStoredPictures& operator=(const TStoredPictures&) = delete;

    struct TStored {
        std::vector<std::uint8_t> Bytes;
        std::unique_ptr<TGraphic> Keep; // shares the pixels, so that they outlive the graphic stored
        std::unique_ptr<TGraphicLink> Link;
    };

private:
    std::vector<TStored> FStored;
};

class TPicture : public TPersistent {
    VGL_CLASS(TPicture, TPersistent)
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    TGraphic* GetGraphic() const { return FGraphic.get(); }
    /// Holds a copy of `graphic` (none empties the picture).
    void SetGraphic(const TGraphic* graphic);
    /// Takes ownership.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    /// Hands the graphic over to the caller (without a copy) and leaves the picture empty.
    std::unique_ptr<TGraphic> ReleaseGraphic();
    int GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
    int GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }
    /// A copy of another picture's graphic, or of a graphic; none empties the picture; anything
    /// else as TPersistent.
    void Assign(const TPersistent* source) override;
    void Assign(const TPicture& source) { SetGraphic(source.FGraphic.get()); }
    /// Loads a graphic of the class whose magic bytes match; raises EInvalidGraphic "Unknown
    /// picture format" when none does. Bytes a live TStoredPictures of this thread remembers give
    /// their graphic without decoding.
    void LoadFromBytes(std::span<const std::uint8_t> bytes);
    void LoadFromStream(TStream& stream);
    /// Saves the held graphic (nothing for an empty picture).
    void SaveToStream(TStream& stream) const;
    /// Stores the graphic as the binary property "Data": one length byte and the graphic's class
    /// name, then its file form; read back by the file form's magic bytes (EInvalidGraphic for
    /// data of no known format). An empty picture, or a graphic without a file form (a metafile),
    /// stores nothing.
    void DefineProperties(TFiler& filer) override;

    TNotifyEvent OnChange;
    /// Its graphic.
    void TallyHeap(THeapTally& tally) const override;

private:
    void Changed();
    void ReadData(TStream& stream);
    std::unique_ptr<TGraphic> FGraphic;
};

/// A picture holder with a size, standing in for the platform's image control (no window).
class TImage : public TObject {
public:
    String ClassName() const override { return u"TImage"; }
    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }
    int Width = 105;
    int Height = 105;
    bool Stretch = false;
    bool Center = false;
    bool Transparent = false;

private:
    TPicture FPicture;
};

} // namespace vgl
