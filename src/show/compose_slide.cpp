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

std::string positionOverlay(std::int32_t position)
{
    std::string text = "(";
    text += std::to_string(position);
    text += " / ";
    text += std::to_string(imageList.imageCount - 1);
    text += ")";
    return text;
}

void drawSlide(DrawingContext& context, const Picture& picture, std::int32_t position)
{
    const MonitorRect& monitor = chosenMonitor();
    const std::int32_t W = monitor.width;
    const std::int32_t H = monitor.height;
    context.setDefaultMode();
    context.fillBox(0, 0, W, H, kBlack);
    if (picture.hasPixels())
        context.drawPicture(picture, (W - picture.width) / 2, (H - picture.height) / 2);
    if (showSettings.showNames) {
        context.drawText(imageList.paths[static_cast<std::size_t>(position)], kMargin, kMargin);
        context.drawText(positionOverlay(position), kMargin, H - cellMetrics.cellHeight - kMargin);
        drawCountdown(context, showSettings.intervalSeconds);
    }
}

}  // namespace

std::int32_t composeSlide(std::int32_t position, Canvas& slideCanvas, const SlideView& slideView,
                          WindowId showWindow)
{
    std::optional<Picture> picture = loadFittedImage(position);
    if (picture) {
        DrawingContext context(slideCanvas);
        if (context.isOpen()) {
            drawSlide(context, *picture, position);
            context.close();
            displayCanvas(slideView.window, slideView.number, slideCanvas);
            if (showSettings.autoAdvance) {
                armTimer(showWindow, kAdvanceTimer, showSettings.intervalSeconds * 1000);
                armTimer(showWindow, kCountdownTimer, 1000);
            }
        }
        picture.reset();
    }
    return localClockSeconds();
}

void drawCountdown(DrawingContext& context, std::int32_t value)
{
    const std::string digits = std::to_string(value);
    const std::string text = digits.size() == 1 ? std::string("0") + digits : digits;
    const MonitorRect& monitor = chosenMonitor();
    context.drawText(text, monitor.width - 3 * cellMetrics.cellWidth, monitor.height - cellMetrics.cellHeight - kMargin);
}

}  // namespace tavimo
