#pragma once
// Message windows: the hidden windows a thread makes so that other threads can hand it work (the
// platform's AllocateHWnd). No window system exists; a window is a handle, the method that
// answers its messages and the queue of the thread that made it.
//
// A window belongs to the thread that made it, and its method runs only there. SendMessage from
// that thread calls the method at once; from another thread the message waits in the owner's
// queue until the owner processes its messages (PeekMessage), and the sender waits for the
// answer, meanwhile answering messages sent to its own windows. PostMessage leaves a message in
// the owner's queue without waiting; PeekMessage hands it out and DispatchMessage runs it.
//
// Nothing waits forever on a window that goes: freeing it (DeallocateHWnd, or the end of its
// thread, which frees the windows the thread made) answers every message still waiting for it
// with 0 and drops what was posted to it.

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/rtl/sync.h"

namespace vgl {

/// A window handle; 0 is none.
using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

/// A message as a window's method gets it; the method sets Result.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

/// A posted message as PeekMessage hands it out.
struct TMsg {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using TWndMethod = std::function<void(TMessage& message)>;

/// Makes a window of the calling thread whose messages `method` answers. Raises
/// EInvalidOperation for an unassigned method.
HWND AllocateHWnd(TWndMethod method);
/// Frees the window (from any thread): messages waiting for it are answered with 0 and those
/// posted to it dropped; a message its method is answering meanwhile finishes. Nothing for a
/// window that does not exist.
void DeallocateHWnd(HWND wnd);
/// The window exists.
bool IsWindow(HWND wnd);
/// The thread the window belongs to; none for a window that does not exist.
std::optional<std::thread::id> WindowThread(HWND wnd);

/// Has the window's method answer the message and returns its Result; an exception of the method
/// is raised again here. From the window's own thread the method runs at once; from another
/// thread the call waits until the owner has answered (see the file comment). 0 when the window
/// does not exist or goes before it answered.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
/// Leaves the message in the queue of the window's thread; false when the window does not exist.
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

/// For the calling thread: answers every message sent to its windows, then hands out the first
/// message posted to them (removed from the queue with `remove`). False when none was posted.
bool PeekMessage(TMsg& msg, bool remove = true);
/// Waits until a message is sent or posted to a window of the calling thread, at most
/// `timeoutMs` (INFINITE: no limit); false when the time ran out.
bool WaitMessage(unsigned timeoutMs = INFINITE);
/// Has the window's method answer a posted message and returns its Result (0 when the window is
/// gone); an exception of the method leaves here.
LRESULT DispatchMessage(const TMsg& msg);
/// The answer of a message nobody handles: 0.
inline LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

} // namespace vgl
