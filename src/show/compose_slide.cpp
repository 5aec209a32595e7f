#include "show/compose_slide.h"

#include <string>

#include "picture/picture.h"
#include "platform/clock.h"
#include "platform/image_view.h"
#include "show/load_fitted_image.h"
#include "state/shared_state.h"

namespace tavimo {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr std::int32_t kMargin = 5;

std::string positionText(std::int32_t position)
{
    std::string text = "(";
    text += std::to_string(position);
    text += " / ";
    text += std::to_string(imageList.imageCount - 1);
    text += ")";
    return text;
}

SlideText countdownOverlay(std::int32_t value)
{
    const std::string digits = std::to_string(value);
    const MonitorRect& monitor = chosenMonitor();
    return SlideText{digits.size() == 1 ? "0" + digits : digits, monitor.width - 3 * cellMetrics.cellWidth,
                     monitor.height - cellMetrics.cellHeight - kMargin};
}

}  // namespace

std::int32_t composeSlide(std::int32_t position, Canvas& slideCanvas, const SlideView& slideView,
                          WindowId showWindow)
{
    std::optional<Picture> picture = loadFittedImage(position);
    if (picture && drawSlide(slideCanvas, *picture, slideOverlays(position))) {
        displayCanvas(slideView.window, slideView.number, slideCanvas);
        if (showSettings.autoAdvance) {
            armTimer(showWindow, kAdvanceTimer, showSettings.intervalSeconds * 1000);
            armTimer(showWindow, kCountdownTimer, 1000);
        }
    }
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
    context.fillBox(0, 0, W, H, kBlack);
    if (picture.hasPixels())
        context.drawPicture(picture, (W - picture.width) / 2, (H - picture.height) / 2);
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

void drawCountdown(DrawingContext& context, std::int32_t value)
{
    const SlideText countdown = countdownOverlay(value);
    context.drawText(countdown.text, countdown.x, countdown.y);
}

}  // namespace tavimo
