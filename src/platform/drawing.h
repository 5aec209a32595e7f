#pragma once
// Off-screen images and drawing on them. A Canvas holds 24-bit RGB colour; all drawing happens
// inside a DrawingContext, which may fail to open.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavimo {

struct Picture;

struct TextSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Canvas {
public:
    Canvas();                                         // no pixels: drawing on it cannot start
    Canvas(std::int32_t width, std::int32_t height);  // all black
    ~Canvas();
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;

    std::int32_t width() const;
    std::int32_t height() const;
    Rgb pixel(std::int32_t x, std::int32_t y) const;  // black outside
    bool savePng(const std::string& path) const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Whether drawPicture replaces every canvas pixel under the picture: not for an icon, whose
// transparent parts let the canvas show through, nor for a picture it cannot draw.
bool drawsOpaque(const Picture& picture);

// White text on an opaque black box, solid fills, pictures copied opaque (icons keep their
// transparency). Everything is clipped to the canvas.
class DrawingContext {
public:
    explicit DrawingContext(Canvas& canvas);
    ~DrawingContext();
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    bool isOpen() const;
    void close();

    void setDefaultMode();
    void fillBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, Rgb colour);
    void drawPicture(const Picture& picture, std::int32_t x, std::int32_t y);
    // Text is UTF-8; stray bytes are shown as U+FFFD. The box is measureText's extent.
    void drawText(std::string_view text, std::int32_t x, std::int32_t y);
    TextSize measureText(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavimo
