// The TGA decoder alone: header, id and colour map skipping, plain and run-length pixels,
// both origins.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "picture/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tavimo;
    const picture::DecodeResult result = picture::decodeTga({data, size}, fuzz::wholePictureRequest());
    FUZZ_CHECK(result.status != picture::DecodeStatus::Refused ||
               (!result.refusal.empty() && result.code != RefusalCode::None));
    if (result.status != picture::DecodeStatus::Decoded)
        return 0;
    fuzz::checkDecodedPicture(result.picture, {3, 4});
    FUZZ_CHECK((result.picture.channels == 4) == (size > 16 && data[16] == 32));
    return 0;
}
