#include "paint_now.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {
// A window that is on the screen is drawn within a frame or two; one that cannot be drawn
// (behind a locked screen, say) must not hold a run up for longer than this.
constexpr long kPaintLimitMs = 1000;

struct PaintSeen {
    bool seen = false;
    void OnPaint(wxPaintEvent& event) {
        seen = true;
        event.Skip();
    }
};

// The event loop in which `window` can be drawn now, or null: none runs, a yield is under way
// (it is not to be entered again), or the window is not on the screen.
wxEventLoopBase* LoopToDraw(wxWindow& window) {
    wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    const wxTopLevelWindow* const top =
        dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&window));
    if (loop == nullptr || loop->IsYielding() || !window.IsShownOnScreen() ||
        (top != nullptr && top->IsIconized())) {
        return nullptr;
    }
    return loop;
}

// Handles the toolkit's window events (drawing, exposure, focus), and no user input, until
// done() holds or kPaintLimitMs have passed.
template <typename Done>
void HandleWindowEventsUntil(wxEventLoopBase& loop, Done done) {
    const wxLongLong start = wxGetUTCTimeMillis();
    while (!done() && wxGetUTCTimeMillis() - start < kPaintLimitMs) {
        loop.YieldFor(wxEVT_CATEGORY_UI);
        if (!done()) {
            wxMilliSleep(1);  // the next frame or event is not due yet
        }
    }
}
}  // namespace

void PaintNow(wxWindow& window) {
    wxEventLoopBase* const loop = LoopToDraw(window);
    if (loop == nullptr) {
        return;
    }
    PaintSeen paint;
    window.Bind(wxEVT_PAINT, &PaintSeen::OnPaint, &paint);
    // The whole window: the frame that draws it first lays out every pending change.
    window.Refresh();
    HandleWindowEventsUntil(*loop, [&paint] { return paint.seen; });
    window.Unbind(wxEVT_PAINT, &PaintSeen::OnPaint, &paint);
    // Flushes the drawing to the X server and waits until it has taken it.
    window.Update();
}

int ShowBoxThenPaint(wxDialog& box, wxTopLevelWindow& window) {
    const bool wasActive = window.IsActive();
    const int answer = box.ShowModal();
    // Drawn earlier, the box's place would be drawn while the box's frame still covers it, and
    // the exposure that follows its removal would wait for the run's next yield.
    wxEventLoopBase* const loop = LoopToDraw(window);
    if (wasActive && loop != nullptr) {
        HandleWindowEventsUntil(*loop, [&window] { return window.IsActive(); });
    }
    PaintNow(window);
    return answer;
}
