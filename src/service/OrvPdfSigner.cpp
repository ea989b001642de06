#include "service/OrvPdfSigner.hpp"

#include "crypto/Sha256.hpp"
#include "pdf/MemoryBudget.hpp"
#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"
#include "support/Utf16.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace orv {
namespace {

// Blank: nothing left once the characters up to the space are taken off both
// ends.
bool isBlank(std::string_view text) {
    // The cast matters for UTF-8: where char is signed, bytes from 0x80 up would be negative and
    // pass as blank.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The signing time as a PDF date in India Standard Time, which is five and a
// half hours ahead of UTC all year round.
std::string kolkataPdfDate(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // The offset is added first and the date split off afterwards, so the day can roll over.
    // 2024-03-01 20:00:00 UTC becomes D:20240302013000+05'30'.
    const auto local = floor<seconds>(now) + hours(5) + minutes(30);
    const auto day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss time(local - day);
    return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}+05'30'", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

OrderedDictionary signatureEntries(const std::string& certCN, const std::string& customReason,
                                   const std::string& customLocation,
                                   std::chrono::system_clock::time_point now) {
    OrderedDictionary entries;
    entries.set("/Type", QPDFObjectHandle::newName("/Sig"));
    entries.set("/Filter", QPDFObjectHandle::newName("/Adobe.PPKLite"));
    entries.set("/SubFilter", QPDFObjectHandle::newName("/adbe.pkcs7.detached"));
    entries.set("/Name", pdfTextString(certCN));
    // Blank location and reason are left out of the dictionary rather than written as empty
    // strings.
    if (!isBlank(customLocation)) {
        entries.set("/Location", pdfTextString(customLocation));
    }
    if (!isBlank(customReason)) {
        entries.set("/Reason", pdfTextString(customReason));
    }
    entries.set("/M", QPDFObjectHandle::newString(kolkataPdfDate(now)));
    return entries;
}

void logBanner(spdlog::logger& log, const std::string& message) {
    log.info("");
    log.info(message);
    log.info("");
}

}  // namespace

// clock_ takes a copy because appearance_ moves from the same parameter, so clock_ has to be
// declared ahead of appearance_ in the class.
OrvPdfSigner::OrvPdfSigner(const OrvLocalCryptoSigner& cryptoSigner,
                           LocalAuditService& auditService,
                           const MachineIdService& machineIdService, Clock clock)
    : log_(componentLogger("OrvPdfSigner")),
      cryptoSigner_(cryptoSigner),
      auditService_(auditService),
      machineIdService_(machineIdService),
      clock_(clock),
      appearance_(std::move(clock)) {}

std::string OrvPdfSigner::signPdfMultiplePages(
    const PfxContext& context, std::string_view pdfBase64, const boost::json::array& signatures,
    const std::string& erpUsername, const std::string& designation, const std::string& department,
    const std::string& customReason, const std::string& customLocation) {
    Base64Decoder pdf(pdfBase64.size() / 4 * 3);
    pdf.append(pdfBase64);
    return encodeBase64(signDocument(context, std::move(pdf), signatures, erpUsername, designation,
                                     department, customReason, customLocation));
}

std::vector<std::uint8_t> OrvPdfSigner::signDocument(
    const PfxContext& context, Base64Decoder pdf, const boost::json::array& signatures,
    const std::string& erpUsername, const std::string& designation, const std::string& department,
    const std::string& customReason, const std::string& customLocation) {
    logBanner(*log_,
              fmt::format("MULTI-LOCATION SIGNING (1 signature, {} boxes)", signatures.size()));

    auto pdfBytes = std::move(pdf).finish();
    const SigningValues values{context.pfxBytes, context.pfxPassword,
                               context.certInfo.getCommonName(),
                               context.certInfo.getOrganization()};
    const SignerTexts texts{
        erpUsername.empty() ? std::nullopt : std::optional(utf8ToUtf16(erpUsername)),
        utf8ToUtf16(values.certOrg),
        utf8ToUtf16(values.certCN),
        utf8ToUtf16(designation),
        utf8ToUtf16(department),
        utf8ToUtf16(customReason),
        utf8ToUtf16(customLocation)};

    auto update = withinDocumentMemory([&] {
        auto document = PdfDocument::load(std::move(pdfBytes));
        auto catalog = document.catalog();
        auto form = catalog.interactiveForm();
        if (!form) {
            form = catalog.createInteractiveForm();
        }
        form->setSignatureFlags(form->signatureFlags() | InteractiveForm::kSignaturesExist |
                                InteractiveForm::kAppendOnly);
        form->setNeedAppearances(false);

        const auto signature = document.addSignature(
            signatureEntries(values.certCN, customReason, customLocation, clock_()));
        removeAutoCreatedSignatureField(document, *form, signature);

        for (std::size_t index = 0; index < signatures.size(); ++index) {
            addVisualSignatureField(document, SignatureBox::fromJson(signatures[index], index),
                                    signature, texts);
        }
        log_->info("Created {} visual signature fields linked to one signature", signatures.size());

        return document.saveIncrementalForExternalSigning();
    });
    const auto cms = sign(update.signedContent(), values);
    auto output = update.embedSignature(cms);

    logBanner(*log_, fmt::format("ONE SIGNATURE with {} visual boxes created!", signatures.size()));
    return output;
}

std::vector<std::uint8_t> OrvPdfSigner::sign(
    const std::vector<std::span<const std::uint8_t>>& content, const SigningValues& values) const {
    try {
        Sha256 sha256;
        std::size_t length = 0;
        // The signed content comes in pieces, and hashing them in order gives the same digest as
        // hashing them joined together.
        for (const auto piece : content) {
            sha256.update(piece);
            length += piece.size();
        }
        log_->info("qpdf sign(): {} bytes to sign", length);
        const auto digest = sha256.finish();
        log_->info("SHA-256 computed: {} bytes", digest.size());

        const auto result = cryptoSigner_.signHash(digest, values.pfxBytes, values.pfxPassword);
        auto cms = decodeBase64(result.signatureBase64);
        log_->info("Local signing complete. PKCS#7: {} bytes", cms.size());

        // Reached only once the CMS exists. The audit service turns a failed write into a warning,
        // so it does not cost the caller the signature.
        auditService_.logDocumentSigned(values.certCN, values.certOrg,
                                        machineIdService_.getHostname());
        return cms;
    } catch (const IoFailure&) {
        // Passed on unchanged; the handler below would put "Signature failed: " in front of its
        // message.
        throw;
    } catch (const std::exception& e) {
        log_->error("Local signing failed: {}", describeFailure(e));
        // An exception that carries no message yields "Signature failed: null", and the original
        // stays attached as the cause.
        throw IoFailure("Signature failed: " + messageOf(e).value_or("null"),
                        std::current_exception());
    }
}

}  // namespace orv
