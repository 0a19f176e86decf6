#pragma once
// Internal to platform: cairo keeps its scaled fonts, and the glyphs cached for them, for the
// whole process, and the cairo of this platform can abort the process when one thread lets a
// scaled font go while another draws with it. Whatever makes, uses or lets go cairo's fonts
// (drawing glyphs, a context's font, freeing a font face, finishing a surface that embeds
// fonts) does it under this lock.

#include <mutex>

namespace vgl {

std::mutex& CairoFontLock();

} // namespace vgl
