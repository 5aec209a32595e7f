/*
 * Builds one-colour pictures in memory and saves pictures as PNG, both working on tightly packed
 * rows of 3 or 4 bytes per pixel.
 */
#include "platform/testing/picture_files.h"

#include <QImage>

namespace tavimo::testing {

bool writePngFile(const Picture& picture, const std::string& path)
{
    if (!picture.hasPixels())
        return false;
    const auto format = picture.channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // The image borrows the picture's buffer without copying. The row length is passed because
    // QImage otherwise expects rows aligned to 4 bytes: 5 pixels of 3 channels take 15 bytes, not
    // 16.
    const QImage image(picture.pixels.data(), picture.width, picture.height,
                       static_cast<qsizetype>(picture.width) * picture.channels, format);
    return image.save(QString::fromStdString(path), "PNG");
}

Picture solidPicture(std::int32_t width, std::int32_t height, std::int32_t channels, std::uint8_t red,
                     std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                          static_cast<std::size_t>(channels));
    // Channels must be 3 or 4. A 2 by 2 picture with 3 channels has 12 bytes, with pixels starting
    // at 0, 3, 6 and 9.
    for (std::size_t i = 0; i < picture.pixels.size(); i += static_cast<std::size_t>(channels)) {
        picture.pixels[i] = red;
        picture.pixels[i + 1] = green;
        picture.pixels[i + 2] = blue;
        if (channels == 4)
            picture.pixels[i + 3] = alpha;
    }
    return picture;
}

}  // namespace tavimo::testing
