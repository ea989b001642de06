#include "controller/OrvSignController.hpp"

#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"
#include "json/JsonAnswerWriter.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>

namespace orv {
namespace {

// The controller over the real engine, with a fixed host name and its own data directory.
class OrvSignControllerTest : public testing::Test {
  protected:
    // Runs once for the suite, before the first fixture is constructed; the members below depend
    // on it, since auditService_ already reads dir_ in its initialiser.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>();
        identity_ = std::make_unique<test::TestIdentity>(test::makeSelfSignedIdentity(
            dir_->path(), "signer", "/CN=Asha Rao/O=Orv Test Works", "pw"));
        pdf_ = std::make_unique<std::string>(encodeBase64(test::bytesOf(test::makeBasePdf(1))));
    }
    // Releases in the reverse order of creation, so the directory goes last, after the identity
    // whose files lie in it.
    static void TearDownTestSuite() {
        pdf_.reset();
        identity_.reset();
        dir_.reset();
    }

    // The members are all constructed when this body runs, and both services are initialised
    // before a test can reach the controller.
    OrvSignControllerTest() {
        machineIdService_.init();
        auditService_.init();
    }

    // Builds a new object on each call, so a test may change its body without touching the others.
    static boost::json::object request() {
        return {{"pdfBase64", *pdf_},
                {"pfxPath", identity_->pfx.string()},
                {"pfxPassword", "pw"},
                {"signatures",
                 boost::json::array{
                     {{"page", 1}, {"x", 10}, {"y", 10}, {"width", 150}, {"height", 60}}}}};
    }

    // As the service's route hands a body over.
    JsonAnswer sign(const boost::json::object& body) const {
        return controller_.signBody(JsonRequestReader(), boost::json::serialize(body));
    }

    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<test::TestIdentity> identity_;
    static inline std::unique_ptr<std::string> pdf_;

    // Members are constructed in the order of declaration, so the services must stay above
    // pdfSigner_, and pdfSigner_ above controller_, which take them as arguments.
    MachineIdService machineIdService_{[](const std::string&) { return true; },
                                       [] { return std::optional<std::string>("testhost"); }};
    LocalAuditService auditService_{(dir_->path() / "data").string(), 90};
    PfxSlotManager pfxSlotManager_;
    OrvLocalCryptoSigner cryptoSigner_;
    OrvPdfSigner pdfSigner_{cryptoSigner_, auditService_, machineIdService_};
    OrvSignController controller_{pfxSlotManager_, pdfSigner_, machineIdService_};
};

TEST_F(OrvSignControllerTest, AnswersTheSignedDocumentWithTheCertificateNames) {
    const test::LogCapture capture;
    auto body = request();
    body["erpUsername"] = nullptr;
    body["unknownKey"] = boost::json::array{1, 2};
    const auto answer = sign(body);
    EXPECT_EQ(answer.status, 200u);
    const auto written =
        boost::json::parse(writeJsonWithBase64(answer.base64Key, answer.base64Value, answer.body));
    std::vector<std::string> keys;
    for (const auto& entry : written.as_object()) {
        keys.emplace_back(entry.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"signedPdfBase64", "success", "certCN", "certOrg"}));
    EXPECT_EQ(decodeBase64(written.at("signedPdfBase64").as_string()), answer.base64Value);
    EXPECT_EQ(answer.body.at("certCN").as_string(), "Asha Rao");
    EXPECT_EQ(answer.body.at("certOrg").as_string(), "Orv Test Works");
    EXPECT_TRUE(capture.messages("OrvSignController").empty());
}

TEST_F(OrvSignControllerTest, TheDocumentIsDecodedAsTheBodyIsReadAndAnUnreadableBodyThrows) {
    auto body = request();
    body["pdfBase64"] = "Zm9v\nZg==";
    std::string decodingFailure;
    try {
        decodeBase64("Zm9v\nZg==");
    } catch (const std::exception& failure) {
        decodingFailure = failure.what();
    }
    ASSERT_FALSE(decodingFailure.empty());
    EXPECT_EQ(sign(body).body.at("error").as_string(), "Signing failed: " + decodingFailure);
    EXPECT_THROW(controller_.signBody(JsonRequestReader(), R"({"pdfBase64": )"), JsonReadFailure);
}

TEST_F(OrvSignControllerTest, MoreBoxesThanTheBoundAre400BeforeTheCertificateIsRead) {
    const test::LogCapture capture;
    auto body = request();
    body["pfxPath"] = "/nonexistent/never-read.p12";
    auto& boxes = body["signatures"].as_array();
    boxes.resize(OrvSignController::kMaxBoxes + 1, boxes.front());
    const auto answer = sign(body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(boost::json::serialize(answer.body),
              R"({"success":false,"error":"signatures list holds more than 1000 boxes"})");
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(OrvSignControllerTest, LoadingAndSigningFailuresAreLoggedAndAnswered500) {
    for (const auto& change : std::vector<std::function<void(boost::json::object&)>>{
             [](auto& b) { b["pfxPath"] = "/nonexistent/orv.p12"; },
             [](auto& b) { b["pfxPassword"] = ""; },
             [](auto& b) { b["signatures"] = boost::json::array{boost::json::object{}}; },
             [](auto& b) { b["pdfBase64"] = "bm90IGEgcGRm"; }}) {
        const test::LogCapture capture;
        auto body = request();
        change(body);
        const auto answer = sign(body);
        EXPECT_EQ(answer.status, 500u);
        const std::string error(answer.body.at("error").as_string());
        ASSERT_TRUE(error.starts_with("Signing failed: ")) << error;
        const auto logged = capture.messages("OrvSignController");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].starts_with("Signing failed")) << logged[0];
        EXPECT_NE(logged[0].find(error.substr(16)), std::string::npos) << logged[0];
        EXPECT_TRUE(capture.lines().back().level == spdlog::level::err);
    }
}

TEST_F(OrvSignControllerTest, WrongJsonTypesFailBeforeAnythingIsReadOrLogged) {
    const test::LogCapture capture;
    auto body = request();
    body["pfxPath"] = "/nonexistent/never-read.p12";
    body["location"] = 5;
    EXPECT_THROW(sign(body), InvalidArgumentFailure);
    body.erase("pfxPassword");
    body["pdfBase64"] = boost::json::array();
    EXPECT_THROW(sign(body), InvalidArgumentFailure);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(OrvSignControllerTest, StatusAnswersTheHostNameFoundAtStart) {
    const auto answer = controller_.status();
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(boost::json::serialize(answer.body), R"({"hostname":"testhost"})");
}

}  // namespace
}  // namespace orv
