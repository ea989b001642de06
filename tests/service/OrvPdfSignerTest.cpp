/*
 * Signs small PDFs built in memory through signPdfMultiplePages and judges the results with qpdf,
 * pdfsig and the audit log. The suite creates two self-signed identities once in a shared
 * directory; each test then gets its own data directory, audit service, machine id and signer,
 * with the clock fixed at one moment. A test passes the PDF as Base64 and the boxes as JSON, then
 * reopens the returned document to look at its fields, annotations and signature dictionary.
 * Failure tests also look at the audit log, because whether a line exists there depends on how far
 * the signing got.
 */
#include "service/OrvPdfSigner.hpp"

#include "service/PfxSlotManager.hpp"
#include "support/Base64.hpp"
#include "support/Failure.hpp"
#include "support/Utf8.hpp"

#include "helpers/Command.hpp"
#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <qpdf/QPDF.hh>

#include <memory>
#include <thread>

namespace orv {
namespace {

using test::bytesOf;
using test::readFile;
using test::runCommand;
using test::TempDir;
using test::writeFile;

// 2025-01-15T10:30:00Z
const auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1736937000));

std::string base64Of(const std::string& text) {
    return encodeBase64(bytesOf(text));
}

std::string textOfBase64(const std::string& base64) {
    return test::textOf(decodeBase64(base64));
}

class OrvPdfSignerTest : public ::testing::Test {
  protected:
    // The identities are files inside pki_, so the directory has to exist before they are made and
    // must last until the final test. It is destroyed in TearDownTestSuite and not left to the
    // destruction of statics at exit.
    static void SetUpTestSuite() {
        pki_ = std::make_unique<TempDir>();
        identity_ = test::makeSelfSignedIdentity(pki_->path(), "signer",
                                                 "/CN=Asha Rao/O=Example Traders", "secret");
        // Has no organisation, which the audit test needs for its fallback.
        noOrg_ = test::makeSelfSignedIdentity(pki_->path(), "noorg", "/CN=Solo Signer", "pw");
    }
    static void TearDownTestSuite() { pki_.reset(); }

    // Both services are initialised before the signer is built on them. The signer's clock returns
    // fixedNow, which makes the time in field names and in /M predictable.
    void SetUp() override {
        audit_ = std::make_unique<LocalAuditService>(dataDir_.path().string(), 90);
        audit_->init();
        machine_ = std::make_unique<MachineIdService>([](const std::string&) { return true; });
        machine_->init();
        signer_ =
            std::make_unique<OrvPdfSigner>(crypto_, *audit_, *machine_, [] { return fixedNow; });
    }

    // Opens the store anew on each call through a manager that lives only for this expression, so
    // tests and threads do not share one.
    PfxContext context(const test::TestIdentity& identity, const std::string& password) const {
        return PfxSlotManager().loadAndValidate(identity.pfx.string(), password);
    }

    std::string sign(const std::string& pdf, const std::string& boxes,
                     const std::string& erpUsername = "", const std::string& reason = "",
                     const std::string& location = "") {
        // The parsed JSON is a temporary that lives until the end of this full expression and so
        // covers the signing call. Keeping the result of as_array() as a reference for a later
        // statement would leave it dangling.
        return textOfBase64(signer_->signPdfMultiplePages(
            context(identity_, "secret"), base64Of(pdf), boost::json::parse(boxes).as_array(),
            erpUsername, "", "", reason, location));
    }

    // A one-page document with one box and no optional texts.
    std::string signOneBox(const PfxContext& ctx) {
        // Returns the Base64 text undecoded, unlike sign. Its callers look at the audit log or at
        // the failure, not at the document.
        return signer_->signPdfMultiplePages(
            ctx, base64Of(test::makeBasePdf(1)),
            boost::json::parse(R"([{"page":1,"x":0,"y":0,"width":90,"height":40}])").as_array(), "",
            "", "", "", "");
    }

    // pdfsig and qpdf --check on the signed output.
    void expectValid(const std::string& signedPdf) {
        const auto file = dataDir_ / "signed.pdf";
        writeFile(file, signedPdf);
        // Covers the file structure, including the cross-reference data of the appended update. A
        // document that qpdf can read only with warnings counts as a failure.
        const auto check = runCommand({"qpdf", "--check", file.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        // Only the text is examined, for the validity of the signature itself; nothing is asserted
        // about trust in the self-signed certificate. "Total document signed" shows that the
        // signed byte range reaches the end of the file.
        const auto sig = runCommand({"pdfsig", file.string()});
        EXPECT_NE(sig.output.find("Signature Validation: Signature is Valid."), std::string::npos)
            << sig.output;
        EXPECT_NE(sig.output.find("Total document signed"), std::string::npos) << sig.output;
    }

    std::string auditLog() const { return readFile(dataDir_ / "audit.log"); }

    static std::unique_ptr<TempDir> pki_;
    static test::TestIdentity identity_;
    static test::TestIdentity noOrg_;
    // gtest builds a new fixture object for each test, so this directory starts without an audit
    // log. A missing audit.log therefore proves that the current test wrote no line.
    TempDir dataDir_;
    OrvLocalCryptoSigner crypto_;
    std::unique_ptr<LocalAuditService> audit_;
    std::unique_ptr<MachineIdService> machine_;
    // Declared after the services it is built on, so it is destroyed before them.
    std::unique_ptr<OrvPdfSigner> signer_;
};

std::unique_ptr<TempDir> OrvPdfSignerTest::pki_;
test::TestIdentity OrvPdfSignerTest::identity_;
test::TestIdentity OrvPdfSignerTest::noOrg_;

// Opens the signed output with qpdf, independently of the signing code.
struct Opened {
    // QPDF reads from the given buffer without copying it, so the struct keeps the document
    // itself. `bytes` has to stay declared before `qpdf`: it is then filled first and destroyed
    // last.
    explicit Opened(const std::string& pdf) : bytes(pdf) {
        qpdf.processMemoryFile("signed", bytes.data(), bytes.size());
    }
    // Counts from zero, whereas the boxes in the JSON count pages from one. An index beyond the
    // last page throws.
    QPDFObjectHandle page(int index) {
        return qpdf.getAllPages().at(static_cast<std::size_t>(index));
    }
    QPDFObjectHandle acroForm() { return qpdf.getRoot().getKey("/AcroForm"); }
    std::vector<QPDFObjectHandle> fields() {
        return acroForm().getKey("/Fields").getArrayAsVector();
    }
    std::string bytes;
    QPDF qpdf;
};

TEST_F(OrvPdfSignerTest, SignsOneBoxAsAValidIncrementalUpdate) {
    const auto input = test::makeBasePdf(2);
    test::LogCapture logs;
    const auto output = sign(input, R"([{"page":1,"x":100,"y":100,"width":200,"height":60}])");

    ASSERT_GT(output.size(), input.size());
    // The update may only append. Changing an octet of the input would break any signature already
    // in it.
    EXPECT_EQ(output.compare(0, input.size(), input), 0) << "input bytes are not a prefix";
    expectValid(output);

    Opened opened(output);
    auto fields = opened.fields();
    ASSERT_EQ(fields.size(), 1u);
    auto field = fields[0];
    const auto name = field.getKey("/T").getUTF8Value();
    // The middle part is fixedNow in milliseconds: 1736937000 s times 1000. The number behind it
    // is not predicted, only required to be positive.
    const std::string prefix = "Sig_Page1_1736937000000_";
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_GT(std::stoi(name.substr(prefix.size())), 0) << name;
    EXPECT_EQ(field.getKey("/F").getIntValue(), 132);
    // The box gives a corner and a size, the PDF rectangle two corners: 100 + 200 = 300 and 100 +
    // 60 = 160.
    EXPECT_EQ(field.getKey("/Rect").unparse(), "[ 100 100 300 160 ]");
    auto signature = field.getKey("/V");
    EXPECT_EQ(signature.getKey("/Name").getUTF8Value(), "Asha Rao");
    // 10:30 UTC plus the offset of 5:30 gives 16:00 local time.
    EXPECT_EQ(signature.getKey("/M").getUTF8Value(), "D:20250115160000+05'30'");
    // sign passes empty texts by default. The keys must then be absent, not present with empty
    // strings.
    EXPECT_FALSE(signature.hasKey("/Reason"));
    EXPECT_FALSE(signature.hasKey("/Location"));
    auto byteRange = signature.getKey("/ByteRange").getArrayAsVector();
    ASSERT_EQ(byteRange.size(), 4u);
    // The gap between the two signed ranges is the hexadecimal /Contents string. The 9472 reserved
    // bytes take two digits each, 18944, and the angle brackets add two.
    EXPECT_EQ(byteRange[2].getIntValue() - byteRange[1].getIntValue(), 18946);
    // Offset plus length of the second range has to be the file size, so nothing behind the
    // signature stays unsigned.
    EXPECT_EQ(byteRange[2].getIntValue() + byteRange[3].getIntValue(),
              static_cast<long long>(output.size()));

    auto form = opened.acroForm();
    EXPECT_EQ(form.getKey("/SigFlags").getIntValue(), 3);
    EXPECT_FALSE(form.getKey("/NeedAppearances").getBoolValue());
    // The input has no form, so this is the value written into a new one. The next test shows that
    // an existing /DA is kept.
    EXPECT_EQ(form.getKey("/DA").getUTF8Value(), "/Helv 0 Tf 0 g ");

    auto annots = opened.page(0).getKey("/Annots").getArrayAsVector();
    ASSERT_EQ(annots.size(), 1u);
    // Field and page annotation have to be one and the same object, not two copies with equal
    // entries.
    EXPECT_TRUE(annots[0].isSameObjectAs(field));

    const auto messages = logs.messages("OrvPdfSigner");
    // Only the opening of the log is compared in order; the lines further down are looked up by
    // their text.
    const std::vector<std::string> opening(messages.begin(), messages.begin() + 3);
    EXPECT_EQ(opening,
              (std::vector<std::string>{"", "MULTI-LOCATION SIGNING (1 signature, 1 boxes)", ""}));
    EXPECT_TRUE(logs.contains(spdlog::level::info, "   Removed auto-created field: 'Signature1'"));
    EXPECT_TRUE(
        logs.contains(spdlog::level::info,
                      "   Visual field added on page 1 at (100.0, 100.0) - marked for update"));
    EXPECT_TRUE(logs.contains(spdlog::level::info, "ONE SIGNATURE with 1 visual boxes created!"));

    const auto audit = auditLog();
    // The audit line names the organisation first and the common name second.
    EXPECT_NE(audit.find(" | DOCUMENT_SIGNED | cert=Example Traders/Asha Rao | machine="),
              std::string::npos)
        << audit;
}

TEST_F(OrvPdfSignerTest, FiveBoxesOnThreePagesShareOneSignatureAfterExistingFields) {
    auto bodies = test::basePdfBodies(3);
    // An existing text field and a form with /SigFlags 1 and its own /DA.
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ " +
                std::to_string(bodies.size() + 1) +
                " 0 R ] /SigFlags 1 /DA (/Helv 12 Tf 0 g) >> >>";
    // A body at index i becomes object i + 1. The catalog above names this object as bodies.size()
    // + 1 before it exists, so it has to be the very next body appended.
    bodies.push_back("<< /FT /Tx /T (existing) /Rect [0 0 10 10] >>");
    const auto input = test::makePdf(bodies);
    const auto output = sign(input, R"([{"page":1,"x":10,"y":10,"width":100,"height":40},
        {"page":3,"x":10,"y":10,"width":40,"height":100},{"page":2,"x":0,"y":0,"width":50,"height":50},
        {"page":1,"x":200,"y":10,"width":100,"height":40},{"page":3,"x":300,"y":300,"width":80,"height":30}])",
                             "asha.rao", " Approval ", "Head Office");
    expectValid(output);

    Opened opened(output);
    auto fields = opened.fields();
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0].getKey("/T").getUTF8Value(), "existing");
    // The page of each box in the order of the request. The fields follow that order and are not
    // sorted by page. fields[0] is the existing text field, so box i - 1 belongs to fields[i].
    const std::vector<int> pages{1, 3, 2, 1, 3};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        // Object identity is what makes this one signature with five appearances. Equal but
        // separate dictionaries would be five signatures.
        EXPECT_TRUE(fields[i].getKey("/V").isSameObjectAs(fields[1].getKey("/V")));
        EXPECT_TRUE(fields[i].getKey("/T").getUTF8Value().starts_with(
            "Sig_Page" + std::to_string(pages[i - 1]) + "_"));
    }
    auto form = opened.acroForm();
    // The existing form had 1 here, so the signer has to raise the value, while /DA keeps what the
    // document brought along.
    EXPECT_EQ(form.getKey("/SigFlags").getIntValue(), 3);
    EXPECT_EQ(form.getKey("/DA").getUTF8Value(), "/Helv 12 Tf 0 g");
    auto signature = fields[1].getKey("/V");
    // The surrounding blanks survive: a text with visible characters is written as given, and only
    // one that is blank throughout is dropped.
    EXPECT_EQ(signature.getKey("/Reason").getUTF8Value(), " Approval ");
    EXPECT_EQ(signature.getKey("/Location").getUTF8Value(), "Head Office");
    // Pages 1 and 3 each carry two of the five boxes. The existing text field was never listed in
    // a page's /Annots, so it does not count here.
    EXPECT_EQ(opened.page(0).getKey("/Annots").getArrayNItems(), 2);
    EXPECT_EQ(opened.page(2).getKey("/Annots").getArrayNItems(), 2);
}

TEST_F(OrvPdfSignerTest, PagesWrittenInsideKidsBecomeObjectsThatCarryTheirBoxes) {
    auto bodies = test::basePdfBodies(3);
    // Pages 2 and 3 inside an intermediate node that is itself written inside the root's /Kids.
    bodies[1] = "<< /Type /Pages /Count 3 /Kids [3 0 R << /Type /Pages /Count 2 /Kids [" +
                bodies[4] + " " + bodies[6] + "] >>] >>";
    // The page bodies were copied into /Kids just above, so clearing them has to come afterwards.
    // From here on pages 2 and 3 exist only as direct dictionaries without object numbers, and a
    // box can refer to its page only once the page has become an object.
    bodies[4] = bodies[6] = "null";
    const auto output = sign(test::makePdf(bodies),
                             R"([{"page":3,"x":10,"y":10,"width":100,"height":40},
                                 {"page":2,"x":10,"y":10,"width":100,"height":40}])");
    expectValid(output);
    Opened opened(output);
    const auto fields = opened.fields();
    ASSERT_EQ(fields.size(), 2u);
    // The request names page 3 first and page 2 second. So fields[0] belongs to the page at index
    // 2 and fields[1] to the one at index 1.
    for (auto [page, field] : {std::pair{2, fields[0]}, std::pair{1, fields[1]}}) {
        const auto annots = opened.page(page).getKey("/Annots").getArrayAsVector();
        ASSERT_EQ(annots.size(), 1u) << page;
        EXPECT_TRUE(annots[0].isSameObjectAs(field)) << page;
        // The link is checked in both directions: the page lists the field, and the field's /P
        // leads back to the same page object.
        EXPECT_TRUE(field.getKey("/P").isSameObjectAs(opened.page(page))) << page;
    }
}

TEST_F(OrvPdfSignerTest, BlankReasonAndLocationAreLeftOut) {
    // Both texts consist of blanks only, which has to count as absent just like an empty text.
    const auto output = sign(test::makeBasePdf(1),
                             R"([{"page":1,"x":0,"y":0,"width":100,"height":50}])", "", "   ", " ");
    Opened opened(output);
    auto signature = opened.fields()[0].getKey("/V");
    EXPECT_FALSE(signature.hasKey("/Reason"));
    EXPECT_FALSE(signature.hasKey("/Location"));
}

TEST_F(OrvPdfSignerTest, MissingOrganisationIsUnknownInTheAuditLine) {
    // The returned document is not needed; only the line left in the audit log matters. There a
    // missing organisation reads "Unknown", while the common name is taken from the certificate.
    signOneBox(context(noOrg_, "pw"));
    EXPECT_NE(auditLog().find("cert=Unknown/Solo Signer"), std::string::npos) << auditLog();
}

TEST_F(OrvPdfSignerTest, FailuresOfTheCallProduceNoDocument) {
    struct Case {
        std::string pdfBase64;
        std::string boxes;
        std::string message;
    };
    const auto pdf = base64Of(test::makeBasePdf(2));
    // The document has two pages, so 0 and 3 lie just outside the range at either end, each with
    // its own message. Numbers in brackets count boxes from zero. In the last row the first box is
    // valid, yet the second element makes the whole call fail.
    const Case cases[] = {
        {pdf, R"([{"page":0,"x":0,"y":0,"width":10,"height":10}])", "Index out of bounds: 0"},
        {pdf, R"([{"page":3,"x":0,"y":0,"width":10,"height":10}])",
         "1-based index out of bounds: 3"},
        {pdf, R"([{"page":1,"x":0,"y":0,"width":12.5,"height":10}])",
         "signatures[0].width must be a whole number from -2147483648 to "
         "2147483647"},
        {pdf, R"([{"page":1,"x":0,"y":0,"width":10,"height":"10"}])",
         "signatures[0].height must be a whole number from -2147483648 to "
         "2147483647"},
        {pdf, R"([{"page":1,"x":0,"width":10,"height":10}])", "signatures[0].y is missing"},
        {pdf, R"([{"page":1,"x":0,"y":0,"width":10,"height":10}, 5])",
         "signatures[1] is not an object"},
    };
    for (const auto& c : cases) {
        try {
            signer_->signPdfMultiplePages(context(identity_, "secret"), c.pdfBase64,
                                          boost::json::parse(c.boxes).as_array(), "", "", "", "",
                                          "");
            ADD_FAILURE() << c.boxes;
        } catch (const Failure& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
    }
    // Checked once after all rows: if a single one had reached the audit step, the file would
    // exist.
    EXPECT_FALSE(std::filesystem::exists(dataDir_ / "audit.log"));
}

TEST_F(OrvPdfSignerTest, RefusesBadBase64AndBytesThatAreNoPdf) {
    const auto boxes = boost::json::parse(R"([{"page":1,"x":0,"y":0,"width":10,"height":10}])");
    const auto ctx = context(identity_, "secret");
    auto withLineBreak = base64Of(test::makeBasePdf(1));
    // A lenient decoder would skip this line feed. Here it has to be refused, whereas missing
    // padding is accepted further down.
    withLineBreak.insert(20, "\n");
    EXPECT_THROW(
        signer_->signPdfMultiplePages(ctx, withLineBreak, boxes.as_array(), "", "", "", "", ""),
        InvalidArgumentFailure);
    EXPECT_THROW(signer_->signPdfMultiplePages(ctx, base64Of("hello, no pdf here"),
                                               boxes.as_array(), "", "", "", "", ""),
                 IoFailure);
    auto unpadded = base64Of(test::makeBasePdf(1));
    // Removes at most two characters. If the length of the PDF is a multiple of three there is no
    // padding, and the loop does nothing.
    while (unpadded.back() == '=') {
        unpadded.pop_back();
    }
    EXPECT_NO_THROW(
        signer_->signPdfMultiplePages(ctx, unpadded, boxes.as_array(), "", "", "", "", ""));
}

TEST_F(OrvPdfSignerTest, HostileDocumentsFailWithClearMessagesInUtf8) {
    auto misnamedPage = test::basePdfBodies(1);
    // 11 is the length of the text searched for. In a PDF name #E9 stands for the octet 0xE9,
    // which is not valid UTF-8 here, so the message has to show the escape and not the raw octet.
    misnamedPage[2].replace(misnamedPage[2].find("/Type /Page"), 11, "/Type /P#E9ge");
    std::string zeros;
    // Gives about 6 MB of text but three million separate objects. The limit of 256 MB leaves less
    // than 90 bytes for each of them, so a small file can still exceed it once it is read.
    for (int i = 0; i < 3'000'000; ++i) {
        zeros += "0 ";
    }
    auto manyZeros = test::basePdfBodies(1);
    manyZeros[0] = "<< /Type /Catalog /Pages 2 0 R /Zeros [" + zeros + "] >>";
    // In the first row object 2147483646 is taken. The next number, 2147483647, is the largest
    // that a signed 32-bit integer holds, and the signer has to report that it has no room instead
    // of overflowing.
    const struct {
        std::string pdf;
        std::string message;
    } cases[] = {
        {test::appendUpdate(test::makeBasePdf(1), {{2147483646, "null"}}, 2147483647),
         "The document uses object numbers up to the largest that PDF allows, so none is left for "
         "the objects of the signature"},
        {test::makePdf(misnamedPage), "Expected 'Page' but found /P#E9ge"},
        {test::makePdf(manyZeros),
         "The document needs more than 256 MB of memory to be read and signed"},
    };
    const auto boxes = boost::json::parse(R"([{"page":1,"x":0,"y":0,"width":90,"height":40}])");
    for (const auto& c : cases) {
        test::LogCapture logs;
        try {
            signer_->signPdfMultiplePages(context(identity_, "secret"), base64Of(c.pdf),
                                          boxes.as_array(), "", "", "", "", "");
            ADD_FAILURE() << c.message;
        } catch (const Failure& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
        // The rule also covers what was logged before the failure, since text from the document
        // may already have gone into those lines.
        for (const auto& line : logs.lines()) {
            EXPECT_TRUE(isValidUtf8(line.message)) << line.message;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dataDir_ / "audit.log"));
}

TEST_F(OrvPdfSignerTest, FieldNamesThatAreNoTextAreLoggedAsUtf8) {
    auto bodies = test::basePdfBodies(1);
    // A UTF-8 text string (behind its byte order mark) holding a byte that is no UTF-8.
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>";
    // Becomes object 6, the number /Fields refers to, because the one-page document occupies
    // objects 1 to 5.
    bodies.push_back("<< /FT /Tx /T <EFBBBF41E9> /Rect [0 0 10 10] >>");
    test::LogCapture logs;
    expectValid(sign(test::makePdf(bodies), R"([{"page":1,"x":0,"y":0,"width":90,"height":40}])"));
    // The octet that is no UTF-8 appears as a written escape, and the byte order mark is left out.
    // The backslash is doubled for C++ only: the name in the log has five characters, A, \, x, E
    // and 9. The signing itself must succeed in spite of such a name.
    EXPECT_TRUE(logs.contains(spdlog::level::info,
                              "     Field[0]: type=TextField, name='A\\xE9', isSigField=false"));
    for (const auto& line : logs.lines()) {
        EXPECT_TRUE(isValidUtf8(line.message)) << line.message;
    }
}

TEST_F(OrvPdfSignerTest, AnUndrawableTextFailsTheRequest) {
    // The character is passed as the ERP user name, which is drawn into the box. WinAnsiEncoding
    // has no place for it, and the call has to fail instead of leaving the character out or
    // replacing it.
    try {
        sign(test::makeBasePdf(1), R"([{"page":1,"x":0,"y":0,"width":200,"height":60}])", "ā");
        ADD_FAILURE();
    } catch (const InvalidArgumentFailure& e) {
        EXPECT_STREQ(e.what(),
                     "U+0101 ('amacron') is not available in the font Helvetica, encoding: "
                     "WinAnsiEncoding");
    }
}

TEST_F(OrvPdfSignerTest, ASigningFailureIsWrappedAndLeavesNoAuditLine) {
    // The store is valid and context() accepts it, so the failure arises only when the signer
    // needs an RSA key.
    const auto curve =
        test::makeSelfSignedIdentity(pki_->path(), "curve", "/CN=Curve Signer", "pw",
                                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    test::LogCapture logs;
    try {
        signOneBox(context(curve, "pw"));
        ADD_FAILURE();
    } catch (const IoFailure& e) {
        // The signer's own message follows the prefix, and the original failure stays reachable as
        // the cause.
        EXPECT_STREQ(e.what(), "Signature failed: RSA signing failed");
        EXPECT_TRUE(e.cause());
    }
    const auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const test::LogLine& line) {
        return line.level == spdlog::level::err && line.message.starts_with("Local signing failed");
    }));
    EXPECT_FALSE(std::filesystem::exists(dataDir_ / "audit.log"));
}

TEST_F(OrvPdfSignerTest, ADocumentWithoutPagesFails) {
    // The page tree is well formed but empty, so even page 1 does not exist.
    const auto input = test::makePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    EXPECT_THROW(sign(input, R"([{"page":1,"x":0,"y":0,"width":10,"height":10}])"), Failure);
}

// The comment alone takes 9000 bytes, which leaves 472. The public key's modulus, the
// certificate's own signature and the CMS signature need 256 bytes each, 768 together, so the
// result cannot fit.
TEST_F(OrvPdfSignerTest, ACmsBeyondTheReservedSpaceFailsAfterTheAuditLine) {
    // A certificate with a large extension makes the CMS longer than the 9472 reserved bytes.
    const auto large = test::makeSelfSignedIdentity(
        pki_->path(), "large", "/CN=Large Certificate", "pw", {"-newkey", "rsa:2048"},
        {"-addext", "nsComment=" + std::string(9000, 'x')});
    EXPECT_THROW(signOneBox(context(large, "pw")), Failure);
    // The size can be known only after the CMS has been made, and the audit line is already
    // written by then. This differs from a failure of the signing itself, which leaves no line.
    EXPECT_NE(auditLog().find("cert=Unknown/Large Certificate"), std::string::npos);
}

TEST_F(OrvPdfSignerTest, SigningASignedDocumentKeepsTheFirstSignatureValid) {
    const auto once =
        sign(test::makeBasePdf(2), R"([{"page":2,"x":10,"y":10,"width":120,"height":40}])");
    const auto twice = sign(once, R"([{"page":1,"x":10,"y":10,"width":120,"height":40}])");
    // The first signature covers the whole first output, so that output has to survive unchanged
    // as the beginning of the second.
    EXPECT_EQ(twice.compare(0, once.size(), once), 0);
    const auto file = dataDir_ / "twice.pdf";
    writeFile(file, twice);
    const auto sig = runCommand({"pdfsig", file.string()});
    EXPECT_NE(sig.output.find("Signature #2"), std::string::npos) << sig.output;
    std::size_t valid = 0;
    // Counts the occurrences; going on from at + 1 keeps the search from finding the same one
    // again. Both signatures have to be reported valid, not just the newer one.
    for (auto at = sig.output.find("Signature is Valid"); at != std::string::npos;
         at = sig.output.find("Signature is Valid", at + 1)) {
        ++valid;
    }
    EXPECT_EQ(valid, 2u) << sig.output;

    Opened opened(twice);
    auto fields = opened.fields();
    ASSERT_EQ(fields.size(), 2u);
    // The field of the earlier signature keeps its place and the new one is appended, so the order
    // follows the signings and not the page numbers.
    EXPECT_TRUE(fields[0].getKey("/T").getUTF8Value().starts_with("Sig_Page2_"));
    EXPECT_TRUE(fields[1].getKey("/T").getUTF8Value().starts_with("Sig_Page1_"));
    // Page 1 is written inside every update with its annotations inside the page.
    EXPECT_TRUE(opened.page(0).getKey("/Annots").isArray());
}

TEST_F(OrvPdfSignerTest, ConcurrentCallsKeepTheirOwnCertificates) {
    const auto pdf = base64Of(test::makeBasePdf(1));
    const auto boxes = boost::json::parse(R"([{"page":1,"x":0,"y":0,"width":100,"height":40}])");
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes to an element of its own and the
    // vector never reallocates. That makes a lock unnecessary, and the names are read only after
    // the joins.
    std::vector<std::string> names(8);
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread loads its own
        // context, while signer, audit service and machine id are shared.
        threads.emplace_back([&, i] {
            const bool first = i % 2 == 0;
            const auto ctx = first ? context(identity_, "secret") : context(noOrg_, "pw");
            const auto out = textOfBase64(
                signer_->signPdfMultiplePages(ctx, pdf, boxes.as_array(), "", "", "", "", ""));
            Opened opened(out);
            names[static_cast<std::size_t>(i)] =
                opened.fields()[0].getKey("/V").getKey("/Name").getUTF8Value();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Even threads signed as Asha Rao, odd ones as Solo Signer. A certificate kept in shared state
    // would show up as the wrong name.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(names[static_cast<std::size_t>(i)], i % 2 == 0 ? "Asha Rao" : "Solo Signer");
    }
}

}  // namespace
}  // namespace orv
