/*
 * Turns one entry of imageList into a finished slide. composeSlide loads the picture, collects the
 * texts and passes both to drawSlide, which works only on the canvas and its arguments. The view
 * is refreshed and the timers are armed only after drawing succeeded, so a failed entry leaves the
 * previous slide standing. Texts are placed by the chosen monitor's size and cellMetrics, the
 * picture by the canvas's size, so the canvas must match the monitor and the cell must be measured
 * beforehand.
 */
#include "show/compose_slide.h"

#include <algorithm>
#include <string>

#include "picture/picture.h"
#include "platform/image_view.h"
#include "show/load_fitted_image.h"
#include "state/shared_state.h"
#include "system/clock.h"

namespace tavimo {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr std::int32_t kMargin = 5;

// Counts from zero up to the last index: three pictures run from "(0 / 2)" to "(2 / 2)".
std::string positionText(std::int32_t position)
{
    std::string text = "(";
    text += std::to_string(position);
    text += " / ";
    text += std::to_string(imageList.imageCount - 1);
    text += ")";
    return text;
}

// The part of the canvas the picture is about to replace, as edges; empty when none is.
struct Covered {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// Clips in 64 bits, so x plus the width cannot overflow. A 1000 × 1080 picture on a 1920 × 1080
// canvas starts at x 460 and covers 460 to 1460.
Covered coveredBy(const Picture& picture, std::int32_t x, std::int32_t y, std::int32_t W, std::int32_t H)
{
    if (!drawsOpaque(picture))
        return {};
    const Covered box{std::max<std::int64_t>(x, 0), std::max<std::int64_t>(y, 0),
                      std::min<std::int64_t>(std::int64_t{x} + picture.width, W),
                      std::min<std::int64_t>(std::int64_t{y} + picture.height, H)};
    return box.left < box.right && box.top < box.bottom ? box : Covered{};
}

// Black everywhere but where the picture will replace every pixel anyway: the same slide as
// clearing the whole canvas first, without writing most pixels twice.
void clearAround(DrawingContext& context, const Covered& box, std::int32_t W, std::int32_t H)
{
    // coveredBy returns either a box with a positive extent or all zeros, so comparing one pair of
    // edges is enough.
    if (box.left == box.right) {
        context.fillBox(0, 0, W, H, kBlack);
        return;
    }
    const auto left = static_cast<std::int32_t>(box.left);
    const auto top = static_cast<std::int32_t>(box.top);
    const auto right = static_cast<std::int32_t>(box.right);
    const auto bottom = static_cast<std::int32_t>(box.bottom);
    // The bands above and below take the full width and the side bands only the height between
    // them, so no pixel is filled twice.
    context.fillBox(0, 0, W, top, kBlack);
    context.fillBox(0, bottom, W, H - bottom, kBlack);
    context.fillBox(0, top, left, bottom - top, kBlack);
    context.fillBox(right, top, W - right, bottom - top, kBlack);
}

SlideText countdownOverlay(std::int32_t value)
{
    const std::string digits = std::to_string(value);
    const MonitorRect& monitor = chosenMonitor();
    // With a 16 × 24 cell on a 1920 × 1080 monitor the text starts at x 1872, y 1051.
    return SlideText{digits.size() == 1 ? "0" + digits : digits, monitor.width - 3 * cellMetrics.cellWidth,
                     monitor.height - cellMetrics.cellHeight - kMargin};
}

}  // namespace

std::int32_t composeSlide(std::int32_t position, Canvas& slideCanvas, const SlideView& slideView, WindowId showWindow)
{
    std::optional<Picture> picture = loadFittedImage(position);
    if (picture && drawSlide(slideCanvas, *picture, slideOverlays(position))) {
        displayCanvas(slideView.window, slideView.number, slideCanvas);
        if (showSettings.autoAdvance) {
            armTimer(showWindow, kAdvanceTimer, showSettings.intervalSeconds * 1000);
            armTimer(showWindow, kCountdownTimer, 1000);
        }
    }
    // The picture is released before the clock is read. The show counts down from this reading, so
    // time spent loading, drawing and releasing is not taken off the interval.
    picture.reset();
    return localClockSeconds();
}

bool drawSlide(Canvas& canvas, const Picture& picture, const std::vector<SlideText>& texts)
{
    DrawingContext context(canvas);
    if (!context.isOpen())
        return false;
    const std::int32_t W = canvas.width();
    const std::int32_t H = canvas.height();
    context.setDefaultMode();
    // Negative when the picture is wider than the canvas: 2000 on 1920 gives -40, cutting both
    // sides equally.
    const std::int32_t x = (W - picture.width) / 2;
    const std::int32_t y = (H - picture.height) / 2;
    // Leaves the covered box undrawn, so the picture must follow, and the texts come last to lie
    // on top of it.
    clearAround(context, coveredBy(picture, x, y, W, H), W, H);
    if (picture.hasPixels())
        context.drawPicture(picture, x, y);
    for (const SlideText& text : texts)
        context.drawText(text.text, text.x, text.y);
    context.close();
    return true;
}

std::vector<SlideText> slideOverlays(std::int32_t position)
{
    if (!showSettings.showNames)
        return {};
    const MonitorRect& monitor = chosenMonitor();
    return {
        SlideText{imageList.paths[static_cast<std::size_t>(position)], kMargin, kMargin},
        SlideText{positionText(position), kMargin, monitor.height - cellMetrics.cellHeight - kMargin},
        countdownOverlay(showSettings.intervalSeconds),
    };
}

// Shares countdownOverlay with the slide's first countdown, so later values start at the same
// spot.
void drawCountdown(DrawingContext& context, std::int32_t value)
{
    const SlideText countdown = countdownOverlay(value);
    context.drawText(countdown.text, countdown.x, countdown.y);
}

}  // namespace tavimo
