#include "platform/drawing.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "picture/picture.h"
#include "platform/qt_fonts.h"
#include "platform/qt_text.h"
#include "system/files.h"

namespace tavimo {

QFont defaultDrawingFont()
{
    // DejaVu Sans ships with the program's dependencies; a fixed family keeps the cell size
    // independent of desktop themes. 13 px at 96 dpi, following the desktop's font dpi.
    QFont font(QStringLiteral("DejaVu Sans"));
    int dpi = 96;
    if (QGuiApplication::instance() && QGuiApplication::primaryScreen())
        dpi = static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    if (dpi < 48 || dpi > 480)
        dpi = 96;
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(13.0 * dpi / 96.0))));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont controlFont()
{
    // The options window's layout comes from the drawing font's cell, whose average runs wide
    // (capitals and digits); the controls' texts are mostly small letters and have to fit
    // twenty cells. DejaVu Sans Condensed at 11 px fits them, as classic 8-point dialogs did.
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    const int drawingSize = defaultDrawingFont().pixelSize();
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(drawingSize * 11.0 / 13.0))));
    return font;
}

// The canvas keeps its 24-bit colour in 32-bit pixels with an unused byte: the layout of the
// window backing stores of the xcb, Wayland and offscreen platforms (RGB32, or its
// premultiplied twin, which holds the same bytes when opaque). Painting the canvas into a
// window is then a plain copy of rows, where 3-byte pixels needed a conversion of every pixel
// for every repaint.
struct Canvas::Impl {
    QImage image;
    mutable QRect changed;  // what a view showing the canvas has not shown yet

    void touched(const QRect& rect) { changed |= rect & image.rect(); }
};

Canvas::Canvas() : impl_(std::make_unique<Impl>()) {}

Canvas::Canvas(std::int32_t width, std::int32_t height) : impl_(std::make_unique<Impl>())
{
    if (width > 0 && height > 0) {
        impl_->image = QImage(width, height, QImage::Format_RGB32);
        impl_->image.fill(Qt::black);
        impl_->changed = impl_->image.rect();
    }
}

Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

std::int32_t Canvas::width() const
{
    return impl_->image.width();
}
std::int32_t Canvas::height() const
{
    return impl_->image.height();
}

Rgb Canvas::pixel(std::int32_t x, std::int32_t y) const
{
    if (!impl_->image.valid(x, y))
        return {};
    const QRgb value = impl_->image.pixel(x, y);
    return Rgb{static_cast<std::uint8_t>(qRed(value)), static_cast<std::uint8_t>(qGreen(value)),
               static_cast<std::uint8_t>(qBlue(value))};
}

bool Canvas::savePng(const std::string& path) const
{
    return !impl_->image.isNull() && impl_->image.save(QString::fromStdString(path), "PNG");
}

struct DrawingContext::Impl {
    Canvas::Impl* canvas = nullptr;
    QImage* image = nullptr;
    QPainter painter;
    QFont font = defaultDrawingFont();
};

DrawingContext::DrawingContext(Canvas& canvas) : impl_(std::make_unique<Impl>())
{
    impl_->canvas = canvas.impl();
    impl_->image = &canvas.impl()->image;
    if (!impl_->image->isNull() && impl_->painter.begin(impl_->image))
        setDefaultMode();
}

DrawingContext::~DrawingContext()
{
    close();
}

bool DrawingContext::isOpen() const
{
    return impl_->painter.isActive();
}

void DrawingContext::close()
{
    if (impl_->painter.isActive())
        impl_->painter.end();
}

void DrawingContext::setDefaultMode()
{
    if (!isOpen())
        return;
    auto& painter = impl_->painter;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setFont(impl_->font);
    painter.setPen(Qt::white);
    painter.setBackground(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setClipping(false);
}

void DrawingContext::fillBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, Rgb colour)
{
    if (!isOpen() || width <= 0 || height <= 0)
        return;
    impl_->painter.fillRect(QRect(x, y, width, height), QColor(colour.red, colour.green, colour.blue));
    impl_->canvas->touched(QRect(x, y, width, height));
}

namespace {

// A view of the picture's pixels as a QImage, without copying.
QImage pictureImage(const Picture& picture)
{
    const auto format = picture.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const qsizetype stride = static_cast<qsizetype>(picture.width) * picture.channels;
    return QImage(picture.pixels.data(), picture.width, picture.height, stride, format);
}

bool pictureIsConsistent(const Picture& picture)
{
    if (!picture.hasPixels() || (picture.channels != 3 && picture.channels != 4))
        return false;
    const auto needed = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) *
                        static_cast<std::uint64_t>(picture.channels);
    return picture.pixels.size() >= needed;
}

bool keepsTransparency(const Picture& picture)
{
    return picture.isIcon && picture.channels == 4;
}

// The part of a side of length `length` placed at `at` that lies within [0, limit).
struct Span {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool empty() const { return end <= begin; }
};

Span clipped(std::int32_t at, std::int32_t length, std::int32_t limit)
{
    return Span{std::max<std::int64_t>(at, 0), std::min<std::int64_t>(std::int64_t{at} + length, limit)};
}

// One RGBA pixel as the canvas holds it, alpha dropped.
QRgb opaqueRgb(const std::uint8_t* rgba)
{
    if constexpr (std::endian::native == std::endian::little) {
        // One load and a shuffle of whole words, which the compiler turns into SIMD.
        std::uint32_t abgr = 0;
        std::memcpy(&abgr, rgba, sizeof abgr);
        return 0xFF000000u | ((abgr & 0xFFu) << 16) | (abgr & 0xFF00u) | ((abgr >> 16) & 0xFFu);
    }
    return qRgb(rgba[0], rgba[1], rgba[2]);
}

// RGBA rows into the canvas with their alpha dropped. Qt has no fast way to draw RGBA as
// opaque (it would treat the data as RGBX, pixel by pixel through its generic path).
void copyWithoutAlpha(QImage& canvas, const Picture& picture, std::int32_t x, std::int32_t y)
{
    const Span columns = clipped(x, picture.width, canvas.width());
    const Span rows = clipped(y, picture.height, canvas.height());
    if (columns.empty() || rows.empty())
        return;
    const auto count = static_cast<std::size_t>(columns.end - columns.begin);
    const auto stride = static_cast<std::size_t>(picture.width) * 4;
    for (std::int64_t row = rows.begin; row < rows.end; ++row) {
        const std::uint8_t* in = picture.pixels.data() + static_cast<std::size_t>(row - y) * stride +
                                 static_cast<std::size_t>(columns.begin - x) * 4;
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(static_cast<int>(row))) + columns.begin;
        for (std::size_t i = 0; i < count; ++i, in += 4)
            out[i] = opaqueRgb(in);
    }
}

}  // namespace

bool drawsOpaque(const Picture& picture)
{
    return pictureIsConsistent(picture) && !keepsTransparency(picture);
}

void DrawingContext::drawPicture(const Picture& picture, std::int32_t x, std::int32_t y)
{
    if (!isOpen() || !pictureIsConsistent(picture))
        return;
    impl_->canvas->touched(QRect(x, y, picture.width, picture.height));
    auto& painter = impl_->painter;
    if (keepsTransparency(picture)) {
        // Icons alone keep their transparency: blend over what is already there.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(x, y, pictureImage(picture));
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        return;
    }
    // Colour values as decoded, alpha ignored.
    if (picture.channels == 4) {
        copyWithoutAlpha(*impl_->image, picture, x, y);
        return;
    }
    // Qt widens RGB rows to the canvas's pixels with its SIMD converter, row by row.
    painter.drawImage(x, y, pictureImage(picture));
}

namespace {

QString textOf(std::string_view text)
{
    return fromUtf8(displayPath(std::string(text)));
}

}  // namespace

TextSize DrawingContext::measureText(std::string_view text) const
{
    const QFontMetrics metrics(impl_->font);
    const QString string = textOf(text);
    return TextSize{metrics.horizontalAdvance(string), metrics.height()};
}

void DrawingContext::drawText(std::string_view text, std::int32_t x, std::int32_t y)
{
    if (!isOpen())
        return;
    const TextSize size = measureText(text);
    if (size.width <= 0 || size.height <= 0)
        return;
    auto& painter = impl_->painter;
    const QRect box(x, y, size.width, size.height);
    painter.fillRect(box, Qt::black);
    impl_->canvas->touched(box);
    // Glyphs are mixed with the black box by coverage and never spill outside it.
    painter.save();
    painter.setClipRect(box);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawText(x, y + QFontMetrics(impl_->font).ascent(), textOf(text));
    painter.restore();
}

}  // namespace tavimo

namespace tavimo {

const QImage& canvasImage(const Canvas& canvas)
{
    return canvas.impl()->image;
}

QRect takeChangedArea(const Canvas& canvas)
{
    return std::exchange(canvas.impl()->changed, QRect());
}

}  // namespace tavimo
