#include "paint_now.h"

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
}  // namespace

void PaintNow(wxWindow& window) {
    wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    const wxTopLevelWindow* const top =
        dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&window));
    if (loop == nullptr || loop->IsYielding() || !window.IsShownOnScreen() ||
        (top != nullptr && top->IsIconized())) {
        return;
    }
    PaintSeen paint;
    window.Bind(wxEVT_PAINT, &PaintSeen::OnPaint, &paint);
    // The whole window: the frame that draws it first lays out every pending change.
    window.Refresh();
    const wxLongLong start = wxGetUTCTimeMillis();
    while (!paint.seen && wxGetUTCTimeMillis() - start < kPaintLimitMs) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        if (!paint.seen) {
            wxMilliSleep(1);  // the next frame is not due yet
        }
    }
    window.Unbind(wxEVT_PAINT, &PaintSeen::OnPaint, &paint);
    // Flushes the drawing to the X server and waits until it has taken it.
    window.Update();
}
