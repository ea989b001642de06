/*
 * Signs many kinds of PDF through an incremental update and has independent tools judge the
 * result. A builder makes the input bytes, sign turns them into input plus update with a CMS from
 * openssl, and the output then goes to qpdf, pdfsig and mutool before being parsed again and
 * compared with what was meant. The fixture's temporary directory and signing identity are static
 * and shared by the tests of a suite, so builders and helpers that use them can run only after the
 * suite's set-up. Further tests cover inputs that must be refused, a rebuilt cross-reference and a
 * second signature.
 */
#include "pdf/PdfDocument.hpp"
#include "pdf/PdfValues.hpp"
#include "support/Failure.hpp"

#include <qpdf/Buffer.hh>

#include "helpers/CaseName.hpp"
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
    // Runs once per suite. The plain Signing tests and the instantiated RoundTrip tests are
    // separate suites, so each gets a fresh directory and identity. The directory must come first,
    // because the identity is made inside it.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        identity_ = test::makeSelfSignedIdentity(dir_->path(), "signer",
                                                 "/CN=Layer Signer/O=Test Org", "secret");
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // Returns the whole signed file, not just the update, so callers can compare its beginning
    // with the input. The order matters: the form has to exist before the signature and its fields
    // are added, and the document must be final before the update is saved, since the signed bytes
    // are taken from that.
    static std::string sign(const std::string& input, int page = 1) {
        auto document = PdfDocument::load(bytesOf(input));
        auto catalog = document.catalog();
        auto form = catalog.interactiveForm();
        if (!form) {
            form = catalog.createInteractiveForm();
        }
        // The OR keeps flags that the form already had: a document that comes with /SigFlags 1
        // ends up with 3.
        form->setSignatureFlags(form->signatureFlags() | 3);
        // With this flag left true, as documentWithFields sets it, a viewer may build field
        // appearances anew instead of showing the ones in the file.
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

        auto update = document.saveIncrementalForExternalSigning();
        // The signature covers the pieces as one run of bytes, so they are joined in the order
        // given, with nothing between them.
        std::string content;
        for (const auto piece : update.signedContent()) {
            content.append(piece.begin(), piece.end());
        }
        const auto cms = signWithOpenssl(content);
        // The CMS can be embedded only now, as it depends on the content signed above. Embedding
        // must leave those pieces as they were, or the digest in the CMS no longer matches.
        return test::textOf(update.embedSignature(bytesOf(cms)));
    }

    // Takes out the field whose value is this very signature object, and leaves the signature
    // itself for addVisibleField to use again. It returns void because FAIL needs that. FAIL also
    // leaves only this function, so sign would carry on with the failure recorded.
    static void removeInvisibleField(PdfDocument& document, QPDFObjectHandle signature) {
        auto form = document.catalog().interactiveForm();
        auto fields = form->fields();
        // Counting down with the test before the decrement keeps the unsigned index from wrapping
        // on an empty list, and reaches the newest fields first.
        for (std::size_t index = fields.size(); index-- > 0;) {
            // Being a signature field is not enough: a document signed before has such a field
            // too, with another signature as its value, and that one must stay.
            if (!fields[index].isSignatureField() ||
                !fields[index].storedValue().isSameObjectAs(signature)) {
                continue;
            }
            // The widgets leave their pages before the field goes, while they can still be reached
            // through it. A widget that is on no page needs no removal.
            for (const auto& widget : fields[index].widgets()) {
                if (auto page = document.pageOf(widget)) {
                    page->annotations().remove(widget);
                }
            }
            // Removal shifts the fields that follow, so the loop ends here instead of going on
            // with old indexes.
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
        // Field and widget are one dictionary. The same object therefore goes into the form's
        // fields and the page's annotations at the end, and expectWrittenAsMeant relies on that
        // identity.
        auto widget = field.dictionary();
        // The box is 300 - 100 = 200 wide and 150.5 - 100 = 50.5 high, the same as the
        // appearance's own rectangle below, so the appearance is shown without scaling.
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
        form->fields().add(field);
        page.annotations().add(widget);
    }

    static std::string signWithOpenssl(const std::string& content) {
        const auto in = dir_->path() / "ranges.bin";
        const auto out = dir_->path() / "cms.der";
        test::writeFile(in, content);
        // Without -nodetach the CMS leaves out the content, as /adbe.pkcs7.detached requires.
        // -binary stops openssl from translating line ends, which would change the digest of the
        // PDF bytes.
        const auto result =
            runCommand({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER",
                        "-nosmimecap", "-signer", identity_.certPem.string(), "-inkey",
                        identity_.keyPem.string(), "-in", in.string(), "-out", out.string()});
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return test::readFile(out);
    }

    // qpdf --check without errors or warnings, and pdfsig's verdict on every signature.
    static void expectAccepted(const std::string& output, int signatures = 1) {
        const auto file = dir_->path() / "signed.pdf";
        test::writeFile(file, output);
        const auto check = runCommand({"qpdf", "--check", file.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        // Warnings are looked for in the text as well, so that a file qpdf merely tolerates does
        // not pass on its exit code alone.
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
            << check.output;
        const auto verdict = runCommand({"pdfsig", file.string()});
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
        // Counting the verdicts catches a signature that is missing or invalid: with two expected,
        // one valid and one invalid gives 1 and fails.
        std::size_t valid = 0;
        for (auto at = verdict.output.find("Signature is Valid."); at != std::string::npos;
             at = verdict.output.find("Signature is Valid.", at + 1)) {
            ++valid;
        }
        EXPECT_EQ(valid, static_cast<std::size_t>(signatures)) << verdict.output;
        // An earlier signature cannot cover an update appended after it, so only the section of
        // the last one is searched. If there is no section, the search starts at npos, finds
        // nothing and the check fails.
        const auto last = verdict.output.rfind("Signature #");
        EXPECT_NE(verdict.output.find("Total document signed", last), std::string::npos)
            << verdict.output;
        expectAcceptedByMupdf(file, output, signatures);
    }

    // mutool reads the file without repairing it, finds every signature's digest intact and the
    // last one covering the whole file. MuPDF 1.21 reads no file whose first line is not the
    // header: it then fails every signature, even one of /ByteRange [0 0 0 0], with "signature
    // byte range extends past end of file", so such a file is left to the other tools.
    static void expectAcceptedByMupdf(const std::filesystem::path& file, const std::string& output,
                                      int signatures) {
        if (!output.starts_with("%PDF-")) {
            return;
        }
        const auto verdict = runCommand({"mutool", "sign", "-v", file.string()});
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output;
        // The added newline lets a complaint on the very first line match too, while the pattern
        // still matches only at the start of a line.
        const std::string lines = "\n" + verdict.output;
        for (const auto* complaint :
             {"\nerror:", "\nwarning:", "Verification error", "Digest error"}) {
            EXPECT_EQ(lines.find(complaint), std::string::npos) << verdict.output;
        }
        std::size_t verified = 0;
        for (auto at = verdict.output.find("Verifying signature"); at != std::string::npos;
             at = verdict.output.find("Verifying signature", at + 1)) {
            ++verified;
        }
        EXPECT_EQ(verified, static_cast<std::size_t>(signatures)) << verdict.output;
        EXPECT_TRUE(verdict.output.ends_with("The document is unchanged since signing.\n"))
            << verdict.output;
    }

    // Owns the files that the identity's paths and the tools' inputs and outputs live in; they go
    // when the suite is torn down.
    static std::unique_ptr<TempDir> dir_;
    static test::TestIdentity identity_;
};

std::unique_ptr<TempDir> Signing::dir_;
test::TestIdentity Signing::identity_;

// Holds a function instead of finished bytes because GoogleTest asks for the parameters before any
// suite is set up. The builder runs in the test body, when the directory that qpdf works in
// exists.
struct Variant {
    std::string name;
    std::function<std::string(const std::filesystem::path&)> make;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

std::string viaQpdf(const std::filesystem::path& dir, const std::string& input,
                    std::vector<std::string> arguments) {
    return test::transformWithQpdf(dir, input, arguments);
}

// A base document with its catalog's form and page one's extra entries; objects 8 and up are
// the extra bodies.
std::string withForm(const std::string& catalogEntries, const std::string& pageOneEntries,
                     const std::vector<std::string>& extra) {
    auto bodies = test::basePdfBodies();
    // Body n is object n + 1, so these are the catalog (1) and page one (3). Entries go in front
    // of the last two characters, which means a body must end in exactly >> with nothing after it.
    bodies[0].insert(bodies[0].size() - 2, catalogEntries);
    bodies[2].insert(bodies[2].size() - 2, pageOneEntries);
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return makePdf(bodies);
}

// The offset that the last startxref names, moved off its target.
std::string withBrokenStartXref(std::string pdf) {
    // 10 is the length of the keyword with its newline. The number may get shorter, but it stands
    // behind the objects and the table, so their offsets still hold and only this one is wrong.
    const auto at = pdf.rfind("startxref\n") + 10;
    pdf.replace(at, pdf.find('\n', at) - at, "12");
    return pdf;
}

// The object's entry in the last cross-reference table (one subsection from 0) pointing into
// the middle of another object.
std::string withBrokenOffset(std::string pdf, int object) {
    // Skips the keyword (6 bytes from the newline before it) and then the subsection line, to
    // reach entry 0. Entries are 20 bytes, so object 3 starts at 60. Ten digits replace ten, which
    // leaves every other offset right.
    const auto entries = pdf.find('\n', pdf.rfind("\nxref\n") + 6) + 1;
    pdf.replace(entries + 20 * static_cast<std::size_t>(object), 10, "0000000020");
    return pdf;
}

// The form of withForm, as a document of its own.
std::string documentWithFields() {
    // /Fields is an array of its own, object 9, so adding a field has to change that object and
    // not just the form in object 8.
    return withForm(
        "/AcroForm 8 0 R ", "/Annots [10 0 R] ",
        {"<< /Fields 9 0 R /SigFlags 1 /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>", "[10 0 R]",
         "<< /FT /Tx /T (Name) /V (Ann\\351) /Type /Annot /Subtype /Widget /Rect [10 "
         "10 200 30] /P 3 0 R >>"});
}

// The inputs for RoundTrip: forms and annotations stored in different ways, unusual page trees,
// damaged files, the kinds of cross-reference, and encryption. Encrypted ones have an empty user
// password, so they open without one being given.
std::vector<Variant> variants() {
    return {
        {"NoFormButFieldsElsewhere", [](auto&) { return makeBasePdf(3); }},
        {"FormWithFields", [](auto&) { return documentWithFields(); }},
        {"FormWithFieldsInObjectStreams",
         [](auto& dir) {
             return viaQpdf(dir, documentWithFields(), {"--object-streams=generate"});
         }},
        {"FormWithFieldsAes128",
         [](auto& dir) {
             return viaQpdf(dir, documentWithFields(),
                            {"--encrypt", "", "owner", "128", "--use-aes=y", "--"});
         }},
        {"AnnotationsOfTheirOwn",
         [](auto&) {
             return withForm("", "/Annots 8 0 R ",
                             {"[9 0 R]",
                              "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border "
                              "[0 0 0] >>"});
         }},
        {"InheritedPageAttributes",
         [](auto&) {
             // The page keeps only /Parent and /Contents; its size, font and rotation come from
             // the parent. A signed update that rewrites the page has to leave that inheritance
             // working.
             auto bodies = test::basePdfBodies(1);
             bodies[1] =
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] "
                 "/Resources << /Font << /F1 5 0 R >> >> /Rotate 90 >>";
             bodies[2] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
             return makePdf(bodies);
         }},
        {"PageInsideKids",
         [](auto&) {
             auto bodies = test::basePdfBodies();
             // Page one sits directly in /Kids and has no object number of its own, yet the
             // widget's /P must refer to it. Its body is copied here before object 3 becomes null,
             // which keeps the numbers of the later objects.
             bodies[1] = "<< /Type /Pages /Count 2 /Kids [" + bodies[2] + " 5 0 R] >>";
             bodies[2] = "null";
             return makePdf(bodies);
         }},
        {"DamagedStartXref", [](auto&) { return withBrokenStartXref(makeBasePdf()); }},
        {"DamagedWithANegativeObjectNumber",
         [](auto&) {
             auto pdf = makeBasePdf();
             // The junk goes between the last object and the xref keyword, so the objects keep
             // their offsets, while a parser that rebuilds the table by scanning for objects comes
             // across it.
             pdf.insert(pdf.rfind("\nxref\n") + 1, "-9 0 obj\n<< /Type /Junk >>\nendobj\n");
             return withBrokenStartXref(pdf);
         }},
        {"DamagedOffsetOfARewrittenObject",
         [](auto&) { return withBrokenOffset(makeBasePdf(), 3); }},
        {"DamagedOffsetOfAnUntouchedObject",
         [](auto&) { return withBrokenOffset(makeBasePdf(), 6); }},

        {"ClassicTable", [](auto&) { return makeBasePdf(); }},
        {"TrailerNamingObjectsThatAreNotThere",
         [](auto&) {
             // Both are null to readers, and must stay so: the numbers that come next are taken.
             const auto bodies = test::basePdfBodies();
             return makePdf(bodies, "/Encrypt " + std::to_string(bodies.size() + 1) +
                                        " 0 R /Info " + std::to_string(bodies.size() + 2) + " 0 R");
         }},
        {"BytesBeforeTheHeader",
         [](auto&) {
             std::string comments;
             // A line is 53 bytes, so the loop stops after 13 of them, at 689. The offsets inside
             // the base document do not count these bytes.
             while (comments.size() < 640) {
                 comments += "% a line that some producers write before the header\n";
             }
             return comments + makeBasePdf();
         }},
        {"FalseHeadersBeforeTheHeader",
         [](auto&) {
             // None of the four has a digit on both sides of the dot, as a real header does, so
             // the search for the header has to go on past them.
             return "% no versions follow these: %PDF- %PDF-1 %PDF-1. %PDF-x.1\n" + makeBasePdf();
         }},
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
             // Object 3 now has two versions. Signing must start from the newer one and link its
             // update to the appended cross-reference section, not the first.
             return test::appendUpdate(
                 makeBasePdf(),
                 {{3,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                   "<< /F1 7 0 R >> >> /Contents 4 0 R >>"}},
                 8);
         }},
        {"Rc4With40BitKey",
         [](auto& dir) {
             // qpdf refuses to write RC4 encryption unless weak crypto is allowed explicitly.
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

// What the update meant to write, read back through the parser (which decrypts).
void expectWrittenAsMeant(const std::string& input, const std::string& output) {
    auto before = PdfDocument::load(bytesOf(input));
    auto after = PdfDocument::load(bytesOf(output));
    // Text that was there before signing must still decrypt to the same value, even where the
    // update wrote its object again.
    EXPECT_EQ(textOf(after.catalog().dictionary().getKey("/Lang")),
              textOf(before.catalog().dictionary().getKey("/Lang")));
    // Only an input that came with a form has an earlier /DA to compare; for the others sign
    // created the form.
    if (auto form = before.catalog().interactiveForm()) {
        EXPECT_EQ(after.catalog().interactiveForm()->dictionary().getKey("/DA").getStringValue(),
                  form->dictionary().getKey("/DA").getStringValue());
    }
    auto fields = after.catalog().interactiveForm()->fields();
    // ASSERT, because size() - 1 would wrap around on an empty list. The new field is the last
    // one, since addVisibleField appends it.
    ASSERT_FALSE(fields.empty());
    const auto& field = fields[fields.size() - 1];
    EXPECT_EQ(field.partialName(), "Sig_Page1_1");
    auto signature = field.dictionary().getKey("/V");
    EXPECT_EQ(textOf(signature.getKey("/Name")), "Layer Signer");
    EXPECT_EQ(textOf(signature.getKey("/Reason")), "Geprüft (approved)");
    EXPECT_EQ(signature.getKey("/M").getStringValue(), "D:20240315103000+05'30'");
    auto appearance = field.dictionary().getKey("/AP").getKey("/N");
    ASSERT_TRUE(appearance.isStream());
    const auto data = appearance.getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
              "BT /F1 12 Tf 10 20 Td (Signed here) Tj ET\n");
    const auto pages = after.page(1).annotations();
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(pages[pages.size() - 1].isSameObjectAs(field.dictionary()));
}

TEST_P(RoundTrip, SignedUpdateIsAcceptedAndKeepsTheInput) {
    const std::string input = GetParam().make(dir_->path());
    const std::string output = sign(input);
    // The update may only be appended: a changed input byte would break signatures made earlier.
    EXPECT_EQ(output.substr(0, input.size()), input);
    expectAccepted(output);
    expectWrittenAsMeant(input, output);
}

// After a rebuild there is no sound table to link back to, so the update has no /Prev and lists
// the old objects itself. Its first subsection, 0 9, covers objects 0 to 8, which takes in the
// seven of the base document.
TEST_F(Signing, ARebuiltCrossReferenceGivesAnUpdateThatStandsAlone) {
    const std::string input = withBrokenStartXref(makeBasePdf());
    const std::string update = sign(input).substr(input.size());
    EXPECT_EQ(update.find("/Prev"), std::string::npos);
    EXPECT_NE(update.find("xref\n0 9\n0000000000 65535 f \n"), std::string::npos) << update;
}

TEST_F(Signing, ADamagedFileTheParserCannotRebuildIsRefused) {
    // With object streams the main objects are compressed inside other objects, so scanning the
    // file for them does not bring back a usable document.
    const std::string input =
        withBrokenStartXref(viaQpdf(dir_->path(), makeBasePdf(), {"--object-streams=generate"}));
    try {
        PdfDocument::load(bytesOf(input));
        FAIL() << "loaded";
    } catch (const IoFailure& failure) {
        // Only the beginning is compared, as the rest of the message depends on the parser's own
        // wording.
        EXPECT_TRUE(
            std::string(failure.what()).starts_with("The document cannot be read as a PDF: "));
    }
}

// Points the only entry of /Kids at the encryption dictionary, so that adding an annotation to
// page one would change the object that decryption depends on. Object streams are off to keep
// /Kids readable in the file.
TEST_F(Signing, AnEncryptionDictionaryThatServesAsThePageIsRefused) {
    std::string input =
        viaQpdf(dir_->path(), makeBasePdf(1),
                {"--encrypt", "", "owner", "256", "--", "--object-streams=disable"});
    const auto number = [&](std::size_t at) { return input.substr(at, input.find(' ', at) - at); };
    const auto encrypt = number(input.rfind("/Encrypt ") + 9);
    const auto kid = input.find("/Kids [ ") + 8;
    // The replacement must have as many digits as the number it replaces, or the offsets of what
    // follows would be wrong and the file would count as damaged instead.
    ASSERT_EQ(number(kid).size(), encrypt.size());
    input.replace(kid, encrypt.size(), encrypt);
    try {
        sign(input);
        FAIL() << "signed";
    } catch (const IoFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "The document's encryption dictionary also serves as one of the objects that "
                     "signing changes");
    }
}

// The second signing gets the signed file as its input. The first signature must still verify
// under the new update, and the second must cover the whole file.
TEST_F(Signing, EarlierSignaturesStayValid) {
    const std::string once = sign(makeBasePdf());
    const std::string twice = sign(once);
    EXPECT_EQ(twice.substr(0, once.size()), once);
    expectAccepted(twice, 2);
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip, ::testing::ValuesIn(variants()), test::CaseName());

}  // namespace
}  // namespace orv
