#pragma once
// The individual decoders behind decodePicture. Each is a pure function of the bytes and the
// request: no file access, no Qt, no globals it keeps, nothing printed.

#include <cstdint>
#include <span>
#include <string>

#include "picture/colour_description.h"
#include "picture/picture.h"

namespace tavimo::picture {

using Bytes = std::span<const std::uint8_t>;

enum class DecodeStatus {
    Decoded,
    NotThisFormat,  // the content test did not accept the bytes: the next decoder may try
    Refused,        // accepted, but the picture cannot be decoded; `code` and `refusal` say why
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Refused;
    // At the size the decoder chose: the full size, or with the request's fit anything
    // between the fitted size and the full size.
    Picture picture;
    PictureSize fullSize;  // upright
    RefusalCode code = RefusalCode::None;
    std::string refusal;       // "FORMAT: what is wrong"
    ColourDescription colour;  // how the file says its values are meant

    static DecodeResult notThisFormat() { return {DecodeStatus::NotThisFormat, {}, {}, {}, {}, {}}; }
    static DecodeResult refused(RefusalCode code, std::string reason)
    {
        return {DecodeStatus::Refused, {}, {}, code, std::move(reason), {}};
    }
    static DecodeResult decoded(Picture picture, PictureSize fullSize)
    {
        return {DecodeStatus::Decoded, std::move(picture), fullSize, {}, {}, {}};
    }
    static DecodeResult decoded(Picture picture)
    {
        const PictureSize size{picture.width, picture.height};
        return decoded(std::move(picture), size);
    }
};

// The size the request wants of a picture whose upright full size is `full`: the fitted size
// (never larger than full), or full without a fit.
PictureSize requestedSize(const DecodeRequest& request, PictureSize full);

// The quick content tests of the formats whose test needs no library.
bool looksLikeIcon(Bytes bytes);
bool looksLikeBmp(Bytes bytes);
bool looksLikeJpeg(Bytes bytes);
bool looksLikeJpeg2000(Bytes bytes);
bool looksLikePng(Bytes bytes);
bool looksLikeTga(Bytes bytes);

// Each decoder runs its own content test first and answers NotThisFormat when it fails.
DecodeResult decodeIcon(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeBmp(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeJpeg(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeJpeg2000(Bytes bytes, const DecodeRequest& request);
DecodeResult decodePng(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeTga(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeTiff(Bytes bytes, const DecodeRequest& request);

}  // namespace tavimo::picture
