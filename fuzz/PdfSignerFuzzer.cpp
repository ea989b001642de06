// The whole signing pipeline on a document taken from the input, with a fixed identity and
// boxes taken from the input's last octets. Every signed result must begin with the input,
// open again in qpdf and carry a byte range that fits the file and its /Contents hole.

#include "FuzzSupport.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include "crypto/CryptoFacility.hpp"
#include "service/OrvPdfSigner.hpp"
#include "service/PfxSlotManager.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

// Members are built in the order they are declared, so the signer, the audit service and the
// machine id service exist before pdfSigner is made from them. The two init() calls in the
// constructor body run after every member, the loaded identity included.
struct Pipeline {
    orv::OrvLocalCryptoSigner cryptoSigner;
    orv::LocalAuditService auditService{orv::fuzz::processDirectory().string(), 90};
    orv::MachineIdService machineIdService{[](const std::string&) { return true; }};
    orv::OrvPdfSigner pdfSigner{cryptoSigner, auditService, machineIdService};
    // Readying the crypto library inside this initializer puts it ahead of the PKCS#12 load, which
    // the constructor body would be too late for.
    orv::PfxContext context = [] {
        orv::CryptoFacility::makeReady();
        return orv::PfxSlotManager().loadAndValidate(ORV_FUZZ_FIXTURES "/identity.p12", "fuzz");
    }();

    Pipeline() {
        auditService.init();
        machineIdService.init();
    }
};

// Built on the first input and reused for all later ones, so the identity is opened once per
// process; whatever the services remember carries over from one input to the next.
Pipeline& pipeline() {
    static Pipeline instance;
    return instance;
}

// One or two boxes: small coordinates mostly, any 32-bit value sometimes.
boost::json::array boxesFrom(FuzzedDataProvider& input) {
    // Bit 0 picks the number of boxes and bit 1 the width of the coordinates: shape 3 gives two
    // boxes with 32-bit values, shape 0 one box with 16-bit values. FuzzedDataProvider takes
    // integers from the end of the data, which leaves the front whole for the document.
    const auto shape = input.ConsumeIntegral<std::uint8_t>();
    boost::json::array boxes;
    for (int i = 0; i <= (shape & 1); ++i) {
        const auto coordinate = [&]() -> std::int64_t {
            return (shape & 2) != 0 ? input.ConsumeIntegral<std::int32_t>()
                                    : input.ConsumeIntegral<std::int16_t>();
        };
        // A braced list is evaluated left to right, so the octets always go to the fields in this
        // order. Once the input is used up, each draw yields the lowest value of its range: page 0
        // and, in the narrow shape, coordinates of -32768.
        boxes.push_back({{"page", input.ConsumeIntegralInRange<int>(0, 4)},
                         {"x", coordinate()},
                         {"y", coordinate()},
                         {"width", coordinate()},
                         {"height", coordinate()}});
    }
    return boxes;
}

// Reads one decimal number after optional spaces and moves `at` just past its last digit, ready
// for the next call. Text that is no number, or one too large for long long, gives nothing.
std::optional<long long> numberAt(std::string_view text, std::size_t& at) {
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    long long value = -1;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

// Whether the byte range that starts at `at` covers the whole file but the /Contents hole.
bool fitsTheFile(std::string_view output, std::size_t at) {
    std::array<long long, 4> range{};
    for (auto& value : range) {
        const auto number = numberAt(output, at);
        if (!number) {
            return false;
        }
        value = *number;
    }
    // For a file of 1000 octets, the range 0 200 300 700 fits: octet 200 is '<', octet 299 is '>',
    // the 98 octets between are uppercase hex digits, and 300 + 700 reaches the end. The
    // comparisons come first because they keep the offsets used below inside the file.
    const auto [start, first, second, rest] = range;
    const auto size = static_cast<long long>(output.size());
    return start == 0 && first > 0 && second > first + 1 && second + rest == size && rest >= 0 &&
           output[static_cast<std::size_t>(first)] == '<' &&
           output[static_cast<std::size_t>(second - 1)] == '>' &&
           output.substr(static_cast<std::size_t>(first + 1),
                         static_cast<std::size_t>(second - first - 2))
                   .find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

void checkSigned(std::string_view input, std::string_view output) {
    if (!output.starts_with(input)) {
        orv::fuzz::broken("the signed document does not begin with the input");
    }
    // Objects of the document that the update rewrites may hold a /ByteRange of their own.
    constexpr std::string_view key = "/ByteRange [";
    bool fits = false;
    // The search starts behind the input, so a byte range already in the original document never
    // counts. One fitting range is enough; ranges that do not fit are passed over.
    for (auto found = output.find(key, input.size()); !fits && found != std::string_view::npos;
         found = output.find(key, found + 1)) {
        fits = fitsTheFile(output, found + key.size());
    }
    if (!fits) {
        orv::fuzz::broken("no byte range of the update fits the file and its /Contents hole");
    }
    QPDF reopened;
    reopened.setSuppressWarnings(true);
    try {
        // qpdf reads from this buffer without taking it over, so the output has to outlive
        // `reopened`. It also repairs some damage by itself, so a failure here means a file that
        // it could not recover.
        reopened.processMemoryFile("signed", output.data(), output.size());
        reopened.getRoot();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qpdf: %s\n", failure.what());
        orv::fuzz::broken("qpdf cannot open the signed document");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& p = pipeline();
    orv::fuzz::quietLogs();
    FuzzedDataProvider input(data, size);
    // The boxes are drawn before the document because ConsumeRemainingBytes leaves nothing behind.
    const auto boxes = boxesFrom(input);
    const auto document = input.ConsumeRemainingBytes<std::uint8_t>();
    std::string signedBase64;
    try {
        // A refusal by exception is an accepted outcome for arbitrary input; only a document that
        // comes back signed is held to the checks below.
        signedBase64 =
            p.pdfSigner.signPdfMultiplePages(p.context, orv::encodeBase64(document), boxes,
                                             "fuzz.user", "Tester", "Fuzzing", "Approved", "Pune");
    } catch (const std::exception&) {
        return 0;  // the request's 500 answer
    }
    const auto output = orv::decodeBase64(signedBase64);
    checkSigned({reinterpret_cast<const char*>(document.data()), document.size()},
                {reinterpret_cast<const char*>(output.data()), output.size()});
    // Removes the audit file after each signed input so that it does not pile up; the error_code
    // overload keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove(orv::fuzz::processDirectory() / "audit.log", ignored);
    return 0;
}
