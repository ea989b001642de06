/*
 * Keeps a finished update beside its input and fills in the signature once the CMS exists.
 * signedContent gives the bytes to sign, and embedSignature later writes only inside the gap which
 * that list leaves out, so the signed bytes stay as they were.
 */
#include "pdf/IncrementalUpdate.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"

#include <algorithm>
#include <string>

namespace orv {

IncrementalUpdate::IncrementalUpdate(std::shared_ptr<const std::vector<std::uint8_t>> input,
                                     std::vector<std::uint8_t> update, std::size_t contentsOffset)
    : input_(std::move(input)), update_(std::move(update)), contentsOffset_(contentsOffset) {}

std::vector<std::span<const std::uint8_t>> IncrementalUpdate::signedContent() const {
    const std::span<const std::uint8_t> update(update_);
    // The gap covers the whole string with its angle brackets: 2 * 9472 + 2 = 18946 bytes.
    return {std::span<const std::uint8_t>(*input_), update.first(contentsOffset_),
            update.subspan(contentsOffset_ + kContentsLength)};
}

std::vector<std::uint8_t> IncrementalUpdate::embedSignature(std::span<const std::uint8_t> cms) {
    if (cms.size() > kSignatureCapacity) {
        throw IoFailure("The signature of " + std::to_string(cms.size()) +
                        " bytes does not fit the " + std::to_string(kSignatureCapacity) +
                        " bytes reserved for it");
    }
    // One past the offset, to keep the opening bracket.
    const auto first = update_.begin() + static_cast<std::ptrdiff_t>(contentsOffset_ + 1);
    // Clears the digits of an earlier call, which a shorter CMS would not cover.
    std::fill(first, first + 2 * kSignatureCapacity, static_cast<std::uint8_t>('0'));
    auto out = first;
    for (const std::uint8_t byte : cms) {
        *out++ = static_cast<std::uint8_t>(hexDigit(byte >> 4u));
        *out++ = static_cast<std::uint8_t>(hexDigit(byte & 0x0Fu));
    }
    std::vector<std::uint8_t> output;
    output.reserve(outputLength());
    output.insert(output.end(), input_->begin(), input_->end());
    output.insert(output.end(), update_.begin(), update_.end());
    return output;
}

}  // namespace orv
