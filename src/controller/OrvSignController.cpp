#include "controller/OrvSignController.hpp"

#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <fmt/format.h>

#include <optional>

namespace orv {
namespace {

// A text key: nothing when absent or null; any other JSON type ends the request.
std::optional<std::string_view> textOf(const boost::json::object& body, std::string_view key) {
    const auto* value = body.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw InvalidArgumentFailure(fmt::format("The value of {} is not a text", key));
    }
    return std::string_view(value->get_string());
}

const boost::json::array* listOf(const boost::json::object& body, std::string_view key) {
    const auto* value = body.if_contains(key);
    if (value == nullptr || value->is_null()) {
        return nullptr;
    }
    if (!value->is_array()) {
        throw InvalidArgumentFailure(fmt::format("The value of {} is not a list", key));
    }
    return &value->get_array();
}

// What sign reads of a request body: its keys and those of the boxes, pdfBase64 streamed to
// `document`. Other keys cost no memory beyond their reading.
JsonKeyPlan readingPlan(JsonTextSink& document) {
    return {{"pdfBase64", "pfxPath", "pfxPassword", "signatures", "erpUsername", "designation",
             "department", "reason", "location", "page", "x", "y", "width", "height"},
            "pdfBase64",
            &document,
            OrvSignController::kMaxValues};
}

// Decodes the document's Base64 text as the reader hands it over, so that the text is held once:
// in the request body.
class DocumentSink : public JsonTextSink {
  public:
    explicit DocumentSink(std::size_t bodySize) : expectedBytes_(bodySize / 4 * 3) {}

    void begin() override { decoder_ = Base64Decoder(expectedBytes_); }
    void append(std::string_view piece) override { decoder_.append(piece); }
    Base64Decoder take() && { return std::move(decoder_); }

  private:
    std::size_t expectedBytes_;
    Base64Decoder decoder_;
};

// Takes the body by value so that it is let go of as soon as it is read, before signing.
boost::json::object readBody(const JsonRequestReader& reader, std::string body,
                             const JsonKeyPlan& plan) {
    return reader.readMap(body, plan);
}

}  // namespace

OrvSignController::OrvSignController(const PfxSlotManager& pfxSlotManager, OrvPdfSigner& pdfSigner,
                                     const MachineIdService& machineIdService)
    : pfxSlotManager_(pfxSlotManager),
      pdfSigner_(pdfSigner),
      machineIdService_(machineIdService),
      log_(componentLogger("OrvSignController")) {}

JsonAnswer OrvSignController::signBody(const JsonRequestReader& reader, std::string body) const {
    DocumentSink document(body.size());
    const auto map = readBody(reader, std::move(body), readingPlan(document));
    return sign(map, std::move(document).take());
}

// The map holds an empty text for pdfBase64: its text was decoded into `document`.
JsonAnswer OrvSignController::sign(const boost::json::object& body, Base64Decoder document) const {
    const auto pdfBase64 = textOf(body, "pdfBase64");
    const auto pfxPath = textOf(body, "pfxPath");
    const auto pfxPassword = textOf(body, "pfxPassword");
    if (!pdfBase64 || !pfxPath || !pfxPassword) {
        return error("pdfBase64, pfxPath, pfxPassword are required", 400);
    }
    const auto* signatures = listOf(body, "signatures");
    if (signatures == nullptr || signatures->empty()) {
        return error("signatures list is required", 400);
    }
    if (signatures->size() > kMaxBoxes) {
        return error(fmt::format("signatures list holds more than {} boxes", kMaxBoxes), 400);
    }
    const std::string erpUsername(textOf(body, "erpUsername").value_or(""));
    const std::string designation(textOf(body, "designation").value_or(""));
    const std::string department(textOf(body, "department").value_or(""));
    const std::string reason(textOf(body, "reason").value_or(""));
    const std::string location(textOf(body, "location").value_or(""));

    try {
        const auto context =
            pfxSlotManager_.loadAndValidate(std::string(*pfxPath), std::string(*pfxPassword));
        JsonAnswer answer;
        answer.base64Key = "signedPdfBase64";
        answer.base64Value =
            pdfSigner_.signDocument(context, std::move(document), *signatures, erpUsername,
                                    designation, department, reason, location);
        answer.body["success"] = true;
        answer.body["certCN"] = context.certInfo.getCommonName();
        answer.body["certOrg"] = context.certInfo.getOrganization();
        return answer;
    } catch (const std::exception& failure) {
        log_->error("Signing failed: {}", describeFailure(failure));
        return error("Signing failed: " + messageOf(failure).value_or("null"), 500);
    } catch (...) {
        log_->error("Signing failed: unknown failure");
        return error("Signing failed: null", 500);
    }
}

JsonAnswer OrvSignController::status() const {
    return {200, {{"hostname", machineIdService_.getHostname()}}};
}

JsonAnswer OrvSignController::error(const std::string& message, unsigned status) {
    return {status, {{"success", false}, {"error", message}}};
}

}  // namespace orv
