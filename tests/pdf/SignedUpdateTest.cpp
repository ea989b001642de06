#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"

#include "helpers/Command.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestPdfs.hpp"
#include "helpers/TestPki.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orv {
namespace {

using test::bytesOf;
using test::makeBasePdf;
using test::makePdf;
using test::runCommand;
using test::TempDir;

QPDFObjectHandle name(const std::string& value) {
    return QPDFObjectHandle::newName(value);
}

// Signs the document the way the signing pipeline does, with one visible box on the page:
// signature added, its invisible field taken out again, one visible field added, the ranges
// signed by openssl and the CMS embedded.
class Signing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        identity_ = test::makeSelfSignedIdentity(dir_->path(), "signer",
                                                 "/CN=Layer Signer/O=Test Org", "secret");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string sign(const std::string& input, int page = 1) {
        auto document = PdfDocument::load(bytesOf(input));
        auto catalog = document.catalog();
        auto form = catalog.interactiveForm();
        if (!form) {
            form = catalog.createInteractiveForm();
        }
        form->setSignatureFlags(form->signatureFlags() | 3);
        form->setNeedAppearances(false);

        OrderedDictionary entries;
        entries.set("/Type", name("/Sig"));
        entries.set("/Filter", name("/Adobe.PPKLite"));
        entries.set("/SubFilter", name("/adbe.pkcs7.detached"));
        entries.set("/Name", pdfTextString("Layer Signer"));
        entries.set("/Reason", pdfTextString("Geprüft (approved)"));
        entries.set("/M", QPDFObjectHandle::newString("D:20240315103000+05'30'"));
        auto signature = document.addSignature(entries);

        removeInvisibleField(document, signature);
        addVisibleField(document, signature, page);
        document.markForUpdate(document.catalog().interactiveForm()->dictionary());
        document.markForUpdate(document.catalog().dictionary());

        auto update = document.saveIncrementalForExternalSigning();
        std::string content;
        for (const auto piece : update.signedContent()) {
            content.append(piece.begin(), piece.end());
        }
        const auto cms = signWithOpenssl(content);
        return test::textOf(update.embedSignature(bytesOf(cms)));
    }

    static void removeInvisibleField(PdfDocument& document, QPDFObjectHandle signature) {
        auto form = document.catalog().interactiveForm();
        auto fields = form->fields();
        for (std::size_t index = fields.size(); index-- > 0;) {
            if (!fields[index].isSignatureField() ||
                !fields[index].storedValue().isSameObjectAs(signature)) {
                continue;
            }
            for (const auto& widget : fields[index].widgets()) {
                if (auto page = document.pageOf(widget)) {
                    page->annotations().remove(widget);
                }
            }
            fields.removeAt(index);
            return;
        }
        FAIL() << "no invisible field";
    }

    static void addVisibleField(PdfDocument& document, QPDFObjectHandle signature, int pageNumber) {
        auto form = document.catalog().interactiveForm();
        auto page = document.page(pageNumber);
        auto field = document.createSignatureField();
        field.setPartialName("Sig_Page1_1");
        field.setValue(signature);
        auto widget = field.dictionary();
        widget.replaceKey("/Rect", pdfRectangle(100, 100, 300, 150.5f));
        widget.replaceKey("/P", page.dictionary());
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", standardType1Font("/Helvetica", "/WinAnsiEncoding"));
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        auto appearance = QPDFObjectHandle::newDictionary();
        appearance.replaceKey(
            "/N", document.createFormXObject(pdfRectangle(0, 0, 200, 50.5f), resources,
                                             "BT /F1 12 Tf 10 20 Td (Signed here) Tj ET\n"));
        widget.replaceKey("/AP", appearance);
        widget.replaceKey("/AS", name("/N"));
        document.markForUpdate(widget);
        document.markForUpdate(page.dictionary());
        form->fields().add(field);
        page.annotations().add(widget);
    }

    static std::string signWithOpenssl(const std::string& content) {
        const auto in = dir_->path() / "ranges.bin";
        const auto out = dir_->path() / "cms.der";
        test::writeFile(in, content);
        const auto result =
            runCommand({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER",
                        "-nosmimecap", "-signer", identity_.certPem.string(), "-inkey",
                        identity_.keyPem.string(), "-in", in.string(), "-out", out.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return test::readFile(out);
    }

    // qpdf --check without errors or warnings, and pdfsig's verdict on every signature.
    static void expectAccepted(const std::string& output, int signatures = 1) {
        const auto file = dir_->path() / "signed.pdf";
        test::writeFile(file, output);
        const auto check = runCommand({"qpdf", "--check", file.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
            << check.output;
        const auto verdict = runCommand({"pdfsig", file.string()});
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
        std::size_t valid = 0;
        for (auto at = verdict.output.find("Signature is Valid."); at != std::string::npos;
             at = verdict.output.find("Signature is Valid.", at + 1)) {
            ++valid;
        }
        EXPECT_EQ(valid, static_cast<std::size_t>(signatures)) << verdict.output;
        const auto last = verdict.output.rfind("Signature #");
        EXPECT_NE(verdict.output.find("Total document signed", last), std::string::npos)
            << verdict.output;
    }

    static std::unique_ptr<TempDir> dir_;
    static test::TestIdentity identity_;
};

std::unique_ptr<TempDir> Signing::dir_;
test::TestIdentity Signing::identity_;

struct Variant {
    std::string name;
    std::function<std::string(const std::filesystem::path&)> make;
};

void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

std::string viaQpdf(const std::filesystem::path& dir, const std::string& input,
                    std::vector<std::string> arguments) {
    return test::transformWithQpdf(dir, input, arguments);
}

std::vector<Variant> variants() {
    return {
        {"ClassicTable", [](auto&) { return makeBasePdf(); }},
        {"ObjectStreams",
         [](auto& dir) { return viaQpdf(dir, makeBasePdf(), {"--object-streams=generate"}); }},
        {"Linearized", [](auto& dir) { return viaQpdf(dir, makeBasePdf(), {"--linearize"}); }},
        {"LinearizedObjectStreams",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(), {"--linearize", "--object-streams=generate"});
         }},
        {"Hybrid", [](auto&) { return test::makeHybridPdf(); }},
        {"IncrementallyUpdated",
         [](auto&) {
             return test::appendUpdate(
                 makeBasePdf(),
                 {{3,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                   "<< /F1 7 0 R >> >> /Contents 4 0 R >>"}},
                 8);
         }},
        {"Rc4With40BitKey",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(),
                            {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"});
         }},
        {"Rc4With128BitKey",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(),
                            {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--"});
         }},
        {"Aes128",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(),
                            {"--encrypt", "", "owner", "128", "--use-aes=y", "--"});
         }},
        {"Aes256",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(), {"--encrypt", "", "owner", "256", "--"});
         }},
        {"Aes256ObjectStreams",
         [](auto& dir) {
             return viaQpdf(dir, makeBasePdf(),
                            {"--object-streams=generate", "--encrypt", "", "owner", "256", "--"});
         }},
    };
}

class RoundTrip : public Signing, public ::testing::WithParamInterface<Variant> {};

TEST_P(RoundTrip, SignedUpdateIsAcceptedAndKeepsTheInput) {
    const std::string input = GetParam().make(dir_->path());
    const std::string output = sign(input);
    EXPECT_EQ(output.substr(0, input.size()), input);
    expectAccepted(output);
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orv
