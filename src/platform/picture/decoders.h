#pragma once
// The individual decoders behind decodePicture. Each is a pure function of the bytes: no file
// access, no Qt, no globals it keeps, nothing printed.

#include <cstdint>
#include <span>

#include "platform/picture.h"

namespace tavimo::picture {

using Bytes = std::span<const std::uint8_t>;

enum class DecodeStatus {
    Decoded,
    NotThisFormat,  // the content test did not accept the bytes: the next decoder may try
    Failed,         // accepted, but the picture cannot be decoded
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Failed;
    Picture picture;
    PictureSize fullSize;

    static DecodeResult notThisFormat() { return {DecodeStatus::NotThisFormat, {}, {}}; }
    static DecodeResult failed() { return {DecodeStatus::Failed, {}, {}}; }
    static DecodeResult decoded(Picture picture)
    {
        const PictureSize size{picture.width, picture.height};
        return {DecodeStatus::Decoded, std::move(picture), size};
    }
};

// What the caller asks of a decoder beyond the bytes.
struct DecodeRequest {
    FitRequest fit;  // empty: the whole picture
    // With fit: deliver the picture already reduced to the fitted size, by the filters of
    // resizePicture, reducing rows as they are decoded where the decoder can. Without it a
    // decoder may deliver any size between the fitted and the full size.
    bool reduceToFit = false;
};

// The quick content tests of the formats whose test needs no library.
bool looksLikeIcon(Bytes bytes);
bool looksLikeBmp(Bytes bytes);
bool looksLikeJpeg(Bytes bytes);
bool looksLikeJpeg2000(Bytes bytes);
bool looksLikePng(Bytes bytes);
bool looksLikeTga(Bytes bytes);

// Each decoder runs its own content test first and answers NotThisFormat when it fails.
DecodeResult decodeIcon(Bytes bytes);
DecodeResult decodeBmp(Bytes bytes);
DecodeResult decodeJpeg(Bytes bytes, const FitRequest& fit);
DecodeResult decodeJpeg(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeJpeg2000(Bytes bytes);
DecodeResult decodeJpeg2000(Bytes bytes, const DecodeRequest& request);
DecodeResult decodePng(Bytes bytes);
DecodeResult decodePng(Bytes bytes, const DecodeRequest& request);
DecodeResult decodeTga(Bytes bytes);
DecodeResult decodeTiff(Bytes bytes);
DecodeResult decodeTiff(Bytes bytes, const DecodeRequest& request);

}  // namespace tavimo::picture
