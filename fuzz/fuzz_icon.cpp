// The Windows icon decoder alone: directory, entry choice, DIB and PNG entries, AND mask.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "picture/decoders.h"

// A refusal without both a reason text and a code fails here, while any status other than Refused
// passes this check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tavimo;
    const picture::DecodeResult result = picture::decodeIcon({data, size}, fuzz::wholePictureRequest());
    FUZZ_CHECK(result.status != picture::DecodeStatus::Refused ||
               (!result.refusal.empty() && result.code != RefusalCode::None));
    if (result.status != picture::DecodeStatus::Decoded)
        return 0;
    // Four channels are demanded whichever kind of entry was chosen, DIB or PNG.
    fuzz::checkDecodedPicture(result.picture, {4});
    FUZZ_CHECK(result.picture.isIcon);
    // Nothing was fitted, so the full size must equal the decoded one.
    FUZZ_CHECK(result.fullSize.width == result.picture.width && result.fullSize.height == result.picture.height);
    return 0;
}
