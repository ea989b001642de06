/*
 * Tests how PdfDocument opens a file, finds pages, changes forms, fields and annotations, and
 * saves the result as an incremental update. Inputs are assembled from lists of object bodies in
 * which the first is object 1, so the expected object numbers follow from the order of the bodies.
 * A change has to mark the nearest enclosing indirect object, and saving writes the marked objects
 * together with the new ones they reach. Most checks therefore compare marks, object numbers or
 * the exact text of the update.
 */
#include "pdf/PdfDocument.hpp"
#include "pdf/PdfSerializer.hpp"
#include "pdf/PdfValues.hpp"
#include "support/Failure.hpp"

#include "helpers/LogCapture.hpp"
#include "helpers/TempDir.hpp"
#include "helpers/TestPdfs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace orv {
namespace {

using test::basePdfBodies;
using test::bytesOf;
using test::makeBasePdf;
using test::makePdf;

// PdfDocument can be neither copied nor moved; this works because the returned temporary is built
// directly in the caller's variable.
PdfDocument load(const std::string& pdf) {
    return PdfDocument::load(bytesOf(pdf));
}

// Turns a Failure into its message for comparison. Other exceptions pass through and fail the
// test, and an action that succeeds gives a text that matches no expected message.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "no failure";
}

// The order of the set calls matters, since the saved signature must list its entries in the same
// order.
OrderedDictionary signatureEntries() {
    OrderedDictionary entries;
    entries.set("/Type", QPDFObjectHandle::newName("/Sig"));
    entries.set("/Filter", QPDFObjectHandle::newName("/Adobe.PPKLite"));
    entries.set("/SubFilter", QPDFObjectHandle::newName("/adbe.pkcs7.detached"));
    entries.set("/Name", pdfTextString("Signer"));
    entries.set("/M", QPDFObjectHandle::newString("D:20240101000000+05'30'"));
    return entries;
}

// The update section of a saved document: everything behind the input bytes.
std::string updateOf(const std::string& input, PdfDocument& document) {
    // An empty signature leaves the reserved digits at zero. Cutting at the input's length relies
    // on the update leaving the input bytes untouched at the front.
    auto update = document.saveIncrementalForExternalSigning();
    return test::textOf(update.embedSignature({})).substr(input.size());
}

TEST(PdfDocumentLoad, RefusesWhatItCannotOpenWithClearMessages) {
    test::TempDir dir;
    // The user password is not empty, so opening without one has to fail.
    const std::string locked = test::transformWithQpdf(dir.path(), makeBasePdf(),
                                                       {"--encrypt", "user", "owner", "256", "--"});
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "The document cannot be read as a PDF"},
        {"plain text, not a document", "The document cannot be read as a PDF"},
        {locked, "The document is encrypted and cannot be opened without a password"},
    };
    for (const auto& c : cases) {
        try {
            load(c.bytes);
            ADD_FAILURE() << "loaded: " << c.bytes.substr(0, 20);
        } catch (const IoFailure& failure) {
            // Compares just the beginning, as a message may go on with details.
            EXPECT_TRUE(std::string(failure.what()).starts_with(c.message)) << failure.what();
        }
    }
}

TEST(PdfDocumentLoad, ReadsOnlyWhatSigningTouches) {
    // Object 8 is garbage that nothing on the signing path refers to: parsing it would warn.
    auto bodies = basePdfBodies();
    // The string is never closed, so a parser that touched this object would run past its end.
    bodies.push_back("<< /Broken (unterminated >>");
    const std::string input = makePdf(bodies);
    // Capturing starts before loading, so warnings from opening the file count as well.
    test::LogCapture log;
    auto document = load(input);
    auto form = document.catalog().createInteractiveForm();
    document.addSignature(signatureEntries());
    updateOf(input, document);
    EXPECT_TRUE(log.messages("qpdf").empty());
}

// New numbers start at the larger of the highest used number plus one and /Size. Seven objects
// give 8, while a declared /Size 40 gives 40 and leaves 8 to 39 unused.
TEST(PdfDocumentObjects, KeepTheirNumbersAndNewOnesFollowTheHighestOrTheDeclaredSize) {
    const struct {
        std::string trailerSize;
        int firstNew;
    } cases[] = {{"", 8}, {"/Size 40", 40}};
    for (const auto& c : cases) {
        std::string pdf = makePdf(basePdfBodies());  // objects 1 to 7, /Size 8
        if (!c.trailerSize.empty()) {
            pdf.replace(pdf.find("/Size 8"), 7, c.trailerSize);
        }
        auto document = load(pdf);
        auto catalog = document.catalog().dictionary();
        EXPECT_EQ(catalog.getObjGen(), QPDFObjGen(1, 0));
        EXPECT_EQ(document.page(2).dictionary().getObjGen(), QPDFObjGen(5, 0));
        // Compares identity, not content: the page found by number must be the very object the
        // tree refers to, or changes to one would be missed in the other.
        EXPECT_TRUE(document.page(1).dictionary().isSameObjectAs(
            catalog.getKey("/Pages").getKey("/Kids").getArrayItem(0)));
        auto first = document.makeIndirect(QPDFObjectHandle::newDictionary());
        auto second = document.makeIndirect(QPDFObjectHandle::newArray());
        EXPECT_EQ(first.getObjGen(), QPDFObjGen(c.firstNew, 0));
        EXPECT_EQ(second.getObjGen(), QPDFObjGen(c.firstNew + 1, 0));
        EXPECT_TRUE(first.isDictionary());
    }
}

// /Size is the highest number plus one and must itself fit an int. After 2147483645 one more
// object is possible, 2147483646 with /Size 2147483647; the next would need a /Size of 2147483648.
TEST(PdfDocumentObjects, NewNumbersStopWhereTheSizeWouldLeaveTheIntegerRange) {
    const std::string refusal =
        "The document uses object numbers up to the largest that PDF allows, so none is left for "
        "the objects of the signature";
    const struct {
        int highest;  // listed by the input's cross-reference data
        int newObjects;
    } cases[] = {{2147483645, 1}, {2147483646, 0}, {2147483647, 0}};
    for (const auto& c : cases) {
        // The long literal matters: for the highest case the sum is 2147483648, which would
        // overflow an int.
        auto document =
            load(test::appendUpdate(makeBasePdf(), {{c.highest, "null"}}, c.highest + 1LL));
        for (int made = 0; made < c.newObjects; ++made) {
            EXPECT_EQ(document.makeIndirect(QPDFObjectHandle::newNull()).getObjGen(),
                      QPDFObjGen(c.highest + 1 + made, 0));
        }
        EXPECT_EQ(failureOf([&] { document.makeIndirect(QPDFObjectHandle::newNull()); }), refusal)
            << c.highest;
    }
}

// The counts decide where the search goes, and the kids must then bear them out. A number above
// the root's /Count is out of bounds; one within it that no kid provides is not found. A subtree
// that claims page 1 but has no kids ends the search, even with a real page behind it.
TEST(PdfDocumentPages, WalkTheTreeByCountsAndNameWhatIsWrong) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
    // Objects missing from the file, such as 9, read as null. The extreme counts make a running
    // sum leave the 64-bit range, as in 1 + 9223372036854775807, and must end in the ordinary
    // message.
    const struct {
        std::string pages;              // object 2
        std::vector<std::string> more;  // objects 3, 4, ...
        int number;
        std::string message;
    } cases[] = {
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {page}, 0, "Index out of bounds: 0"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {page}, -3, "Index out of bounds: -3"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {page}, 2, "1-based index out of bounds: 2"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 2 >>", {page}, 2, "1-based index not found: 2"},
        {"<< /Type /Pages /Kids [3 0 R null 9 0 R] /Count 3 >>",
         {page},
         2,
         "1-based index not found: 2"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
         1,
         "Possible recursion found when searching for page 1"},
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         {"<< /Type /Annot /Subtype /Text >>"},
         1,
         "Expected 'Page' but found /Annot"},
        {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         {"<< /Type /Pages /Kids [] /Count 1 >>", page},
         1,
         "1-based index not found: 1"},
        // A type from the document is named as the file writes it, so the text stays UTF-8.
        {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         {"<< /Type /P#E9ge >>"},
         1,
         "Expected 'Page' but found /P#E9ge"},
        // Counts whose sums leave the 64-bit range.
        {"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         {page, "<< /Type /Pages /Kids [5 0 R] /Count 9223372036854775807 >>", page},
         2,
         "1-based index not found: 2"},
        {"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 1 >>",
         {"<< /Type /Pages /Kids [] /Count -9223372036854775808 >>",
          "<< /Type /Pages /Kids [] /Count -9223372036854775808 >>", page},
         1,
         "1-based index not found: 1"},
    };
    for (const auto& c : cases) {
        // The catalog is object 1 and the case's tree root object 2, so the further bodies start
        // at 3, as the references in the cases expect.
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", c.pages};
        bodies.insert(bodies.end(), c.more.begin(), c.more.end());
        auto document = load(makePdf(bodies));
        EXPECT_EQ(failureOf([&] { document.page(c.number); }), c.message) << c.pages;
    }
}

// Object 4 has no /Type and still counts as a page.
TEST(PdfDocumentPages, FindsPagesInNestedTreesAndAcceptsAMissingType) {
    auto document = load(makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
        "<< /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 3 0 R >>",
    }));
    EXPECT_EQ(document.page(1).dictionary().getObjGen(), QPDFObjGen(5, 0));
    EXPECT_EQ(document.page(2).dictionary().getObjGen(), QPDFObjGen(6, 0));
    // The subtree in object 3 accounts for two pages, so page 3 is the first one behind it.
    EXPECT_EQ(document.page(3).dictionary().getObjGen(), QPDFObjGen(4, 0));
}

// Reading the form fills in what is missing, entry by entry. An empty /DA counts as missing, while
// an existing /Helv stays even if it names another font.
TEST(InteractiveFormDefaults, AreCompletedWhenReadAndKeptWhenPresent) {
    const struct {
        std::string form;
        std::string appearance;
        std::string helvetica;  // BaseFont under /Helv
    } cases[] = {
        {"<< /Fields [] >>", "/Helv 0 Tf 0 g ", "/Helvetica"},
        {"<< /Fields [] /DA () >>", "/Helv 0 Tf 0 g ", "/Helvetica"},
        {"<< /Fields [] /DA (/Cour 9 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype "
         "/Type1 /BaseFont /Helvetica-Bold >> >> >> >>",
         "/Cour 9 Tf 0 g", "/Helvetica-Bold"},
        {"<< /DR << >> >>", "/Helv 0 Tf 0 g ", "/Helvetica"},
    };
    for (const auto& c : cases) {
        auto bodies = basePdfBodies();
        bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + c.form + " >>";
        auto document = load(makePdf(bodies));
        auto form = document.catalog().interactiveForm();
        ASSERT_TRUE(form) << c.form;
        auto dictionary = form->dictionary();
        EXPECT_EQ(dictionary.getKey("/DA").getStringValue(), c.appearance);
        auto fonts = dictionary.getKey("/DR").getKey("/Font");
        EXPECT_EQ(fonts.getKey("/Helv").getKey("/BaseFont").getName(), c.helvetica);
        // Added in each case, also where the form brought its own /Helv.
        EXPECT_EQ(fonts.getKey("/ZaDb").getKey("/BaseFont").getName(), "/ZapfDingbats");
    }
}

// Form, resources and fonts are objects 8, 9 and 10 here, and what is missing is /ZaDb. Adding it
// changes the font dictionary alone, so the mark belongs on object 10 and not on the two that
// merely refer to it.
TEST(InteractiveFormDefaults, ChangedResourcesOfTheirOwnAreMarked) {
    auto bodies = basePdfBodies();  // 7 objects
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 8 0 R >>";
    bodies.push_back("<< /Fields [] /DA (/Helv 0 Tf 0 g ) /DR 9 0 R >>");
    bodies.push_back("<< /Font 10 0 R >>");
    bodies.push_back("<< /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    auto document = load(makePdf(bodies));
    auto form = document.catalog().interactiveForm();
    EXPECT_FALSE(document.isMarkedForUpdate(form->dictionary()));
    auto resources = document.catalog().dictionary().getKey("/AcroForm").getKey("/DR");
    EXPECT_FALSE(document.isMarkedForUpdate(resources));
    EXPECT_TRUE(document.isMarkedForUpdate(resources.getKey("/Font")));
}

// Asking for a form that is not there returns nothing and creates nothing; creation is a separate
// call.
TEST(InteractiveFormCreation, StoresAnEmptyFieldsArrayInsideTheCatalog) {
    auto document = load(makeBasePdf());
    EXPECT_FALSE(document.catalog().interactiveForm());
    auto form = document.catalog().createInteractiveForm();
    auto stored = document.catalog().dictionary().getKey("/AcroForm");
    EXPECT_FALSE(stored.isIndirect());
    EXPECT_TRUE(stored.isSameObjectAs(form.dictionary()));
    // The exact text also shows that creating a form adds no /DA or /DR, unlike reading an
    // existing one.
    EXPECT_EQ(serializeValue(stored), "<<\n/Fields []\n>>");
}

// A base document whose catalog holds the form (objects 8 and up are the extra bodies).
PdfDocument withForm(const std::string& form, const std::vector<std::string>& extra = {},
                     const std::string& pageOneEntries = "") {
    auto bodies = basePdfBodies();
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + form + " >>";
    // Goes in just before the closing ">>" of object 3, the first page. The body must end with
    // those two characters, and the entries need a space at their end.
    bodies[2].insert(bodies[2].size() - 2, pageOneEntries);
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return load(makePdf(bodies));
}

// Helpers keep the document's address, so it must never move.
static_assert(!std::is_move_constructible_v<PdfDocument> &&
              !std::is_copy_constructible_v<PdfDocument>);

// The mark goes to the nearest object with a number of its own, because an update can replace only
// whole objects. The form is written inside the catalog, so its change marks 1; the inline field
// lies in the array, so its change marks 8.
TEST(DocumentChanges, MarkTheObjectOfItsOwnThatCarriesThem) {
    // The form is held inside the catalog (1); /Fields (8) holds a field of its own (9) and one
    // written inside the array.
    const struct {
        const char* what;
        std::function<void(InteractiveForm&)> change;
        int carrier;
    } cases[] = {
        {"the form inside the catalog",
         [](InteractiveForm& form) { form.setNeedAppearances(false); }, 1},
        {"a field of its own",
         [](InteractiveForm& form) {
             auto field = form.fields()[0];
             field.setPartialName("B");
         },
         9},
        {"a field inside its array",
         [](InteractiveForm& form) {
             auto field = form.fields()[1];
             field.setValue(QPDFObjectHandle::newNull());
         },
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // /DA and both fonts are present, so reading the form completes nothing and leaves no mark
        // of its own.
        auto document = withForm(
            "<< /Fields 8 0 R /DA (/Helv 0 Tf 0 g ) /DR << /Font << /Helv 7 0 R "
            "/ZaDb 7 0 R >> >> >>",
            {"[9 0 R << /FT /Tx /T (Inline) >>]", "<< /FT /Tx /T (A) >>"});
        auto form = *document.catalog().interactiveForm();
        const auto objects = {std::pair{1, document.catalog().dictionary()},
                              std::pair{8, form.dictionary().getKey("/Fields")},
                              std::pair{9, form.fields()[0].dictionary()}};
        // Nothing may be marked yet, or the check after the change could pass on an older mark.
        for (const auto& [number, object] : objects) {
            EXPECT_FALSE(document.isMarkedForUpdate(object)) << number;
        }
        c.change(form);
        for (const auto& [number, object] : objects) {
            // Exactly the carrier is marked: too few marks would lose the change, and more would
            // rewrite untouched objects.
            EXPECT_EQ(document.isMarkedForUpdate(object), number == c.carrier) << number;
        }
    }
}

// The names of fields in the tree decide, including those of nested kids: with 8 and group 10,
// both Signature1 and Signature2 are taken. Names must match exactly, so Signature2x and
// Signature01 block nothing. Gaps are filled, which is why a lone Signature2 gives Signature1.
TEST(SignatureAdding, NamesTheFieldAfterTheSmallestUnusedNumberInTheWholeTree) {
    const struct {
        std::string fields;
        std::string name;
    } cases[] = {
        {"[]", "Signature1"},
        {"[8 0 R]", "Signature2"},
        {"[9 0 R]", "Signature1"},
        {"[8 0 R 10 0 R]", "Signature3"},
        {"[8 0 R 11 0 R]", "Signature2"},
        {"[12 0 R]", "Signature1"},
    };
    const std::vector<std::string> fields = {
        "<< /FT /Sig /T (Signature1) >>",   // 8
        "<< /FT /Sig /T (Signature2) >>",   // 9
        "<< /T (Group) /Kids [9 0 R] >>",   // 10
        "<< /FT /Tx /T (Signature2x) >>",   // 11
        "<< /FT /Sig /T (Signature01) >>",  // 12
    };
    for (const auto& c : cases) {
        // Every case holds all five field objects, but those its /Fields does not reach must not
        // count.
        auto document = withForm("<< /Fields " + c.fields + " >>", fields);
        document.addSignature(signatureEntries());
        auto form = document.catalog().interactiveForm();
        const auto all = form->fields();
        ASSERT_FALSE(all.empty());
        // The new field is appended, so it is the last one.
        EXPECT_EQ(all[all.size() - 1].partialName(), c.name) << c.fields;
    }
}

// Fields array 8 and annotation array 10 are objects of their own, each holding field 9 at first.
// The new field is appended to both lists, but the two arrays are treated differently.
TEST(SignatureAdding, LeavesTheInvisibleFieldOnTheFirstPageWithTheMarks) {
    auto document = withForm("<< /Fields 8 0 R /SigFlags 1 >>",
                             {"[9 0 R]", "<< /FT /Tx /T (Name) >>", "[9 0 R]"}, "/Annots 10 0 R ");
    auto pageOne = document.page(1).dictionary();
    auto ownArray = pageOne.getKey("/Annots");
    ASSERT_TRUE(ownArray.isIndirect());
    auto signature = document.addSignature(signatureEntries());
    auto form = *document.catalog().interactiveForm();
    // The flag already set is kept and 2 is added: 1 | 2 = 3.
    EXPECT_EQ(form.signatureFlags(), 3);
    const auto fields = form.fields();
    ASSERT_EQ(fields.size(), 2u);
    const auto& field = fields[1];
    EXPECT_TRUE(field.isSignatureField());
    EXPECT_TRUE(field.storedValue().isSameObjectAs(signature));
    auto widget = field.dictionary();
    EXPECT_EQ(serializeValue(widget.getKey("/Rect")), "[0 0 0 0]");
    // 132 is 4 for Print plus 128 for Locked.
    EXPECT_EQ(widget.getKey("/F").getIntValue(), 132);
    EXPECT_TRUE(widget.getKey("/P").isSameObjectAs(pageOne));
    auto annotations = pageOne.getKey("/Annots");
    // The page gets a direct array with the old entry and the new one, while the separate array
    // keeps its single entry. Another page that shares that array therefore does not gain the
    // widget.
    EXPECT_FALSE(annotations.isIndirect());
    EXPECT_EQ(annotations.getArrayNItems(), 2);
    EXPECT_EQ(ownArray.getArrayNItems(), 1);
    EXPECT_TRUE(annotations.getArrayItem(annotations.getArrayNItems() - 1).isSameObjectAs(widget));
    // The catalog carries the form's changed flags, the page its new annotation array, and object
    // 8 the added field.
    for (auto marked :
         {document.catalog().dictionary(), pageOne, form.dictionary().getKey("/Fields")}) {
        EXPECT_TRUE(document.isMarkedForUpdate(marked)) << marked.unparse();
    }
    EXPECT_FALSE(document.isMarkedForUpdate(document.page(2).dictionary()));
}

// The field needs a first page to sit on, so an empty page tree is refused with its own message.
TEST(SignatureAdding, FailsWithoutPages) {
    auto document = load(
        makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    EXPECT_EQ(failureOf([&] { document.addSignature(signatureEntries()); }),
              "Cannot add a signature to a document without pages");
}

// Null, the absent object 40 and a dictionary that is no field are skipped, which leaves object 8.
// It is index 0 in the view but index 1 in the array, so positions no longer agree and both ways
// of removing are refused.
TEST(ListViews, LeaveOutWhatIsNoElementAndThenRefuseRemovals) {
    auto document = withForm("<< /Fields [null 8 0 R 40 0 R 9 0 R] >>",
                             {"<< /FT /Tx /T (Name) >>", "<< /Foo 1 >>"});
    auto fields = document.catalog().interactiveForm()->fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].partialName(), "Name");
    EXPECT_TRUE(fields.isFiltered());
    const std::string refused = "removing entries from a filtered List is not permitted";
    EXPECT_EQ(failureOf([&] { fields.removeAt(0); }), refused);
    EXPECT_EQ(failureOf([&] { fields.remove(fields[0].dictionary()); }), refused);

    auto page = document.page(1);
    page.dictionary().replaceKey("/Annots", QPDFObjectHandle::newArray({QPDFObjectHandle::newNull(),
                                                                        fields[0].dictionary()}));
    // The annotation list follows the same rule: the null makes it filtered, so even removing that
    // null is refused.
    EXPECT_EQ(failureOf([&] { page.annotations().remove(QPDFObjectHandle::newNull()); }), refused);
}

TEST(ListViews, ChangeTheArrayAndMarkWhatHoldsIt) {
    auto document = withForm("<< /Fields 8 0 R >>", {"[9 0 R 10 0 R]", "<< /FT /Tx /T (A) >>",
                                                     "<< /FT /Btn /T (B) /Ff 65536 >>"});
    auto fields = document.catalog().interactiveForm()->fields();
    ASSERT_EQ(fields.size(), 2u);
    // 65536 is the push button bit of /Ff; without it the field would be another kind of button.
    EXPECT_EQ(fields[1].kindName(), "PushButton");
    auto first = fields[0].dictionary();
    EXPECT_TRUE(fields.remove(first));
    // Removing what is no longer listed reports false and is no failure.
    EXPECT_FALSE(fields.remove(first));
    auto array = document.catalog().dictionary().getKey("/AcroForm").getKey("/Fields");
    EXPECT_EQ(array.getArrayNItems(), 1);
    EXPECT_TRUE(document.isMarkedForUpdate(array));

    auto page = document.page(2);
    auto annotations = page.annotations();
    EXPECT_TRUE(annotations.empty());
    // Page 2 has no entries yet, so its /Annots ends up with this one at index 0. The array lies
    // inside the page, which is why the page carries the mark.
    annotations.add(first);
    EXPECT_TRUE(page.dictionary().getKey("/Annots").getArrayItem(0).isSameObjectAs(first));
    EXPECT_TRUE(document.isMarkedForUpdate(page.dictionary()));
}

// One field per box is appended to /Fields and to a page's /Annots: the cost of an append must
// not grow with the entries already there.
TEST(ListViews, AddingReadsNoEntryAndALaterLookSeesTheAddition) {
    auto document = load(makeBasePdf());
    auto page = document.page(1);
    auto existing = QPDFObjectHandle::newDictionary();
    page.dictionary().replaceKey("/Annots", QPDFObjectHandle::newArray({existing, existing}));
    int reads = 0;
    // A list with its own converter, which counts how often an entry is read.
    PdfList<QPDFObjectHandle> annotations(
        ChangeCarrier(document, page.dictionary()), page.dictionary(), "/Annots",
        [&reads](QPDFObjectHandle entry) -> std::optional<QPDFObjectHandle> {
            ++reads;
            return entry;
        });
    annotations.add(QPDFObjectHandle::newDictionary());
    annotations.add(QPDFObjectHandle::newDictionary());
    EXPECT_EQ(reads, 0);
    // The first look reads the two old and the two added entries, which makes four.
    EXPECT_EQ(annotations.size(), 4u);
    EXPECT_EQ(reads, 4);
    annotations.add(QPDFObjectHandle::newDictionary());
    // Once the list has been read, an addition joins it without another read: the size grows to 5
    // while the count stays at 4.
    EXPECT_EQ(annotations.size(), 5u);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(page.dictionary().getKey("/Annots").getArrayNItems(), 5);
}

// Object 1 holds the new form and object 3 the new annotation, so both are rewritten; 8 to 10 are
// new and reached from them. Objects 2 and 4 to 7 are unchanged and stay out.
TEST(UpdateContent, WritesTheMarkedObjectsAndTheNewOnesTheyReachInEntryOrder) {
    const std::string input = makeBasePdf();  // objects 1 to 7
    auto document = load(input);
    document.catalog().createInteractiveForm();
    document.addSignature(signatureEntries());  // signature 8, field 9, appearance 10
    const std::string update = updateOf(input, document);
    std::vector<std::string> written;
    for (auto at = update.find(" 0 obj\n"); at != std::string::npos;
         at = update.find(" 0 obj\n", at + 1)) {
        // Takes the number between the last line end and the match. For the first object no line
        // end precedes it, so rfind gives npos and the unsigned sums wrap around: the start
        // becomes 0 and the length equals at.
        written.push_back(
            update.substr(update.rfind('\n', at) + 1, at - update.rfind('\n', at) - 1));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"1", "3", "8", "9", "10"}));
    // The form is written in place inside the catalog, with its entries in the order they were
    // set.
    EXPECT_NE(update.find("/AcroForm <<\n/Fields [9 0 R]\n/SigFlags 3\n>>"), std::string::npos)
        << update;
    // The signature's entries keep the order of signatureEntries(), and the reserved value follows
    // them, still zeros.
    EXPECT_NE(
        update.find("<<\n/Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached\n"
                    "/Name (Signer)\n/M (D:20240101000000+05'30')\n/Contents <0000"),
        std::string::npos)
        << update;
    EXPECT_NE(update.find("/Annots [9 0 R]"), std::string::npos);
}

// Both references to the field have to go, since either one would still lead from a marked object
// to the field and on to its signature. Saving must then fail, because there would be no place for
// the signature value.
TEST(UpdateContent, FailsWhenNothingWrittenReachesTheSignature) {
    const std::string input = makeBasePdf();
    auto document = load(input);
    document.addSignature(signatureEntries());
    auto fields = document.catalog().interactiveForm()->fields();
    fields.removeAt(0);
    document.page(1).annotations().removeAt(0);
    EXPECT_EQ(failureOf([&] { document.saveIncrementalForExternalSigning(); }),
              "No field refers to the signature, so the update cannot hold it");
}

}  // namespace
}  // namespace orv
