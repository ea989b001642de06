#include "pdf/PdfDocument.hpp"

#include "pdf/DocumentEncryption.hpp"
#include "pdf/PageTree.hpp"
#include "pdf/PdfValues.hpp"
#include "pdf/UpdateWriter.hpp"
#include "support/Failure.hpp"
#include "support/Logging.hpp"

#include <openssl/rand.h>
#include <qpdf/Constants.h>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <string_view>

namespace orv {
namespace {

constexpr int kPrintAndLockedFlags = 4 | 128;
// The largest object number readers are required to handle.
constexpr long long kMaxObjectNumber = 8388607;
constexpr std::string_view kSignatureNamePrefix = "Signature";

// The offset stays as startxref gives it, before any white space is skipped, because it becomes
// the previous offset in the update's trailer.
struct LastSection {
    long long offset;
    CrossReferenceForm form;
};

// Whether text begins with a PDF version: digits, a dot, digits.
bool startsWithVersion(std::string_view text) {
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t at = 0;
    while (at < text.size() && isDigit(text[at])) {
        ++at;
    }
    return at > 0 && at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1]);
}

// Where the header begins, as the parser finds it: the first "%PDF-" that starts in the first
// 1024 bytes and has a version after it within its 1024-byte line. Every offset of the file
// counts from there; without a header, from the start.
std::size_t headerOffsetOf(std::span<const std::uint8_t> input) {
    constexpr std::size_t kSearched = 1024;
    constexpr std::string_view kHeader = "%PDF-";
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const auto searched = text.substr(0, kSearched - 1 + kHeader.size());
    for (auto at = searched.find(kHeader); at != searched.npos;
         at = searched.find(kHeader, at + 1)) {
        if (startsWithVersion(text.substr(at + kHeader.size(), kSearched - kHeader.size()))) {
            return at;
        }
    }
    return 0;
}

// The highest object number that an entry of the dictionary refers to, entries naming a missing
// object included (the parser's own view of keys leaves them out, as nulls).
long long highestNumberNamedBy(QPDFObjectHandle dictionary) {
    long long highest = 0;
    for (const auto& [key, value] : dictionary.getDictAsMap()) {
        if (value.isIndirect()) {
            highest = std::max<long long>(highest, value.getObjectID());
        }
    }
    return highest;
}

// The input's last cross-reference section as its final startxref names it (an offset from the
// header); nothing when the tail of the file does not lead to one.
std::optional<LastSection> lastSectionOf(std::span<const std::uint8_t> input,
                                         std::size_t headerOffset) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::size_t tailStart = text.size() > 1024 ? text.size() - 1024 : 0;
    const std::size_t keyword = text.rfind("startxref");
    if (keyword == text.npos || keyword < tailStart) {
        return std::nullopt;
    }
    std::size_t at = keyword + std::string_view("startxref").size();
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    long long offset = 0;
    const std::size_t digitsStart = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           at - digitsStart < 15) {
        offset = offset * 10 + (text[at++] - '0');
    }
    if (at == digitsStart || offset >= static_cast<long long>(text.size() - headerOffset)) {
        return std::nullopt;
    }
    auto section = static_cast<std::size_t>(offset) + headerOffset;
    while (section < text.size() && std::isspace(static_cast<unsigned char>(text[section]))) {
        ++section;
    }
    if (text.substr(section).starts_with("xref")) {
        return LastSection{offset, CrossReferenceForm::Table};
    }
    if (section < text.size() && std::isdigit(static_cast<unsigned char>(text[section]))) {
        return LastSection{offset, CrossReferenceForm::Stream};
    }
    return std::nullopt;
}

// Whether the bytes at the offset (from the header) begin the object's "n g obj" header.
bool isHeaderAt(std::span<const std::uint8_t> input, long long offset, QPDFObjGen object) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    if (offset < 0 || offset >= static_cast<long long>(text.size())) {
        return false;
    }
    std::size_t at = static_cast<std::size_t>(offset);
    const auto skipSpace = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
    };
    // Compares the digits and wants white space behind them, so a search for object 12 does not
    // accept 123. A number written with leading zeros does not match either.
    const auto number = [&](int expected) {
        skipSpace();
        const std::string digits = std::to_string(expected);
        if (text.substr(at, digits.size()) != digits) {
            return false;
        }
        at += digits.size();
        return at < text.size() && std::isspace(static_cast<unsigned char>(text[at]));
    };
    if (!number(object.getObj()) || !number(object.getGen())) {
        return false;
    }
    skipSpace();
    return text.substr(at, 3) == "obj";
}

std::string randomIdentifier() {
    std::string id(16, '\0');
    // RAND_bytes returns 1 on success only; on any other result the identifier is not used.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), static_cast<int>(id.size())) != 1) {
        throw IoFailure("Cannot make a file identifier");
    }
    return id;
}

// The number N of a partial name "SignatureN", when it is one; "Signature01" is not, as it is
// not the name that the number 1 gives.
std::optional<long long> signatureNumberOf(std::string_view name) {
    if (!name.starts_with(kSignatureNamePrefix) || name.size() == kSignatureNamePrefix.size() ||
        name.size() > kSignatureNamePrefix.size() + 15 ||
        name[kSignatureNamePrefix.size()] == '0') {
        return std::nullopt;
    }
    long long number = 0;
    for (const char c : name.substr(kSignatureNamePrefix.size())) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

struct PdfDocument::State {
    // Declared before the parser, which reads from it, so that it outlives the parser.
    std::shared_ptr<const std::vector<std::uint8_t>> input;
    QPDF qpdf;
    std::shared_ptr<spdlog::logger> parserLog = foreignLogger("qpdf");
    std::size_t headerOffset = 0;  // bytes before the header, which offsets do not count
    long long inputSize = 1;       // one more than the highest number the input uses or declares
    long long nextNumber = 1;
    std::set<QPDFObjGen> newObjects;
    std::map<QPDFObjGen, std::string> newStreams;
    std::set<QPDFObjGen> marked;
    std::optional<QPDFObjGen> signature;
    std::vector<std::string> signatureOrder;
    bool reconstructed = false;

    // The steps of saving: what is written, the objects, the trailer, and the chain to the input
    // (or a section that stands alone when the input's data cannot be trusted; the form of the
    // section is the answer).
    std::set<QPDFObjGen> writtenObjects();
    void writeObjects(UpdateWriter& writer, const std::set<QPDFObjGen>& written);
    UpdateTrailer updateTrailer();
    CrossReferenceForm chainToInput(UpdateWriter& writer, UpdateTrailer& trailer);

    // The input as its offsets see it: from the header on.
    std::span<const std::uint8_t> framed() const {
        return std::span<const std::uint8_t>(*input).subspan(headerOffset);
    }

    // Passes the parser's warnings on to the log and notes whether it had to rebuild the
    // cross-reference data from a scan of the file.
    void takeWarnings() {
        for (const auto& warning : qpdf.getWarnings()) {
            parserLog->warn("{}", utf8Text(warning.what()));
            if (std::string_view(warning.what()).find("reconstruct") != std::string_view::npos) {
                reconstructed = true;
            }
        }
    }

    // The update's /Prev chain keeps the input's cross-reference data, so every entry must lead
    // to its object. An entry that does not is resolved, which makes the parser rebuild the
    // data from a scan of the file; only the headers are compared, nothing else is parsed.
    void verifyOffsets() {
        takeWarnings();
        for (const auto& [object, entry] : qpdf.getXRefTable()) {
            if (reconstructed) {
                break;
            }
            if (entry.getType() == 1 && !isHeaderAt(framed(), entry.getOffset(), object)) {
                qpdf.getObject(object).getTypeCode();
                takeWarnings();
            }
        }
    }
};

PdfDocument::PdfDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
PdfDocument::~PdfDocument() = default;

PdfDocument PdfDocument::load(std::vector<std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    state->input = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    state->qpdf.setSuppressWarnings(true);
    try {
        state->qpdf.processMemoryFile("document",
                                      reinterpret_cast<const char*>(state->input->data()),
                                      state->input->size(), "");
    } catch (const QPDFExc& e) {
        state->takeWarnings();
        if (e.getErrorCode() == qpdf_e_password) {
            throw IoFailure("The document is encrypted and cannot be opened without a password");
        }
        throw IoFailure("The document cannot be read as a PDF: " + utf8Text(e.getMessageDetail()));
    } catch (const std::exception& e) {
        state->takeWarnings();
        throw IoFailure("The document cannot be read as a PDF: " + utf8Text(e.what()));
    }
    state->takeWarnings();
    state->headerOffset = headerOffsetOf(*state->input);
    long long highest = 0;
    for (const auto& [object, entry] : state->qpdf.getXRefTable()) {
        highest = std::max<long long>(highest, object.getObj());
    }
    auto trailer = state->qpdf.getTrailer();
    auto size = trailer.getKey("/Size");
    const long long declared = size.isInteger() ? size.getIntValue() : 0;
    // A trailer entry may name an object the file lacks (/Encrypt, /Info): null to readers,
    // and it stays null only if no new object takes its number.
    const long long named = highestNumberNamedBy(trailer);
    state->inputSize = std::max(
        {highest + 1, std::min(declared, kMaxObjectNumber), std::min(named + 1, kMaxObjectNumber)});
    state->nextNumber = state->inputSize;
    return PdfDocument(std::move(state));
}

DocumentCatalog PdfDocument::catalog() {
    try {
        return DocumentCatalog(*this, state_->qpdf.getRoot());
    } catch (const QPDFExc& e) {
        throw IoFailure("The document has no catalog: " + utf8Text(e.getMessageDetail()));
    }
}

PdfPage PdfDocument::page(int pageNumber) {
    auto catalogDictionary = catalog().dictionary();
    auto found = findPage(catalogDictionary.getKey("/Pages"), pageNumber);
    if (!found.page.isIndirect()) {
        // A page written inside /Kids becomes an object of its own, so that the update can
        // rewrite it and widgets can name it as their page; the array then refers to it.
        auto page = makeIndirect(found.page.shallowCopy());
        found.kids.setArrayItem(found.index, page);
        ChangeCarrier(*this, found.holder.isInitialized() ? found.holder : catalogDictionary)
            .changed();
        found.page = page;
    }
    return PdfPage(*this, found.page);
}

// The widget's /P entry is optional in a PDF, so its absence gives nothing instead of a failure.
// The handle is copied because getKey is not const; the copy refers to the same object.
std::optional<PdfPage> PdfDocument::pageOf(const QPDFObjectHandle& widget) {
    auto page = QPDFObjectHandle(widget).getKey("/P");
    if (!page.isDictionary()) {
        return std::nullopt;
    }
    return PdfPage(*this, page);
}

QPDFObjectHandle PdfDocument::makeIndirect(QPDFObjectHandle directObject) {
    if (directObject.isIndirect()) {
        throw InvalidArgumentFailure("The object is already an indirect object");
    }
    // Numbers are handed out here and not by the parser, which would ignore /Size and, to
    // find its highest number, resolve every object of the file.
    if (state_->nextNumber > UpdateWriter::kLargestObjectNumber) {
        throw IoFailure(
            "The document uses object numbers up to the largest that PDF allows, so none is left "
            "for the objects of the signature");
    }
    const QPDFObjGen id(static_cast<int>(state_->nextNumber++), 0);
    state_->qpdf.replaceObject(id, directObject);
    state_->newObjects.insert(id);
    return state_->qpdf.getObject(id);
}

// Registers only the dictionary with the parser and keeps the content aside under the same object
// number. The two meet again when the update is written, so the returned handle is that of a
// dictionary and not of a stream.
QPDFObjectHandle PdfDocument::createFormXObject(QPDFObjectHandle boundingBox,
                                                QPDFObjectHandle resources, std::string content) {
    auto dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dictionary.replaceKey("/FormType", QPDFObjectHandle::newInteger(1));
    dictionary.replaceKey("/BBox", boundingBox);
    dictionary.replaceKey("/Resources", resources);
    auto form = makeIndirect(dictionary);
    state_->newStreams.emplace(form.getObjGen(), std::move(content));
    return form;
}

FormField PdfDocument::createSignatureField() {
    auto dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    dictionary.replaceKey("/F", QPDFObjectHandle::newInteger(kPrintAndLockedFlags));
    auto field = makeIndirect(dictionary);
    return *FormField::read(ChangeCarrier(*this, field), field);
}

void PdfDocument::markForUpdate(const QPDFObjectHandle& object) {
    if (!object.isIndirect() || state_->newObjects.contains(object.getObjGen())) {
        return;
    }
    // Written again, the encryption dictionary would have its own strings encrypted, and no
    // reader could open the document.
    if (object.getObjGen() == state_->qpdf.getTrailer().getKey("/Encrypt").getObjGen()) {
        throw IoFailure(
            "The document's encryption dictionary also serves as one of the objects that signing "
            "changes");
    }
    state_->marked.insert(object.getObjGen());
}

bool PdfDocument::isMarkedForUpdate(const QPDFObjectHandle& object) const {
    return object.isIndirect() && state_->marked.contains(object.getObjGen());
}

namespace {

// "SignatureN" with the smallest N from 1 that no field anywhere in the form's tree is named.
std::string nextSignatureName(InteractiveForm& form) {
    std::set<long long> used;
    std::set<QPDFObjGen> visited;
    std::deque<FormField> pending;
    for (const auto& field : form.fields()) {
        pending.push_back(field);
    }
    while (!pending.empty()) {
        FormField field = std::move(pending.front());
        pending.pop_front();
        const auto& dictionary = field.dictionary();
        if (dictionary.isIndirect() && !visited.insert(dictionary.getObjGen()).second) {
            continue;
        }
        if (const auto name = field.partialName()) {
            if (const auto number = signatureNumberOf(*name)) {
                used.insert(*number);
            }
        }
        for (auto& child : field.children()) {
            pending.push_back(std::move(child));
        }
    }
    long long number = 1;
    while (used.contains(number)) {
        ++number;
    }
    return std::string(kSignatureNamePrefix) + std::to_string(number);
}

// The signature dictionary: the entries in their order, then /Contents (zero bytes where the
// signature goes) and the /ByteRange placeholder.
QPDFObjectHandle signatureDictionary(const OrderedDictionary& entries) {
    auto dictionary = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : entries.entries()) {
        dictionary.replaceKey(key, value);
    }
    dictionary.replaceKey("/Contents", QPDFObjectHandle::newString(std::string(
                                           IncrementalUpdate::kSignatureCapacity, '\0')));
    dictionary.replaceKey(
        "/ByteRange", QPDFObjectHandle::parse(std::string(UpdateWriter::kByteRangePlaceholder)));
    return dictionary;
}

std::vector<std::string> keyOrderOf(const OrderedDictionary& entries) {
    std::vector<std::string> order;
    for (const auto& [key, value] : entries.entries()) {
        order.push_back(key);
    }
    return order;
}

// The invisible field whose value is the signature, listed in the form and on the page.
void addInvisibleField(PdfDocument& document, InteractiveForm& form, PdfPage& page,
                       const QPDFObjectHandle& signature) {
    FormField field = document.createSignatureField();
    field.setPartialName(nextSignatureName(form));
    field.setValue(signature);
    field.setRectangle(QPDFObjectHandle::parse("[0 0 0 0]"));
    field.setPage(page.dictionary());
    field.setNormalAppearance(document.createFormXObject(QPDFObjectHandle::parse("[0 0 0 0]"),
                                                         QPDFObjectHandle::newDictionary(), ""));
    form.fields().add(field);
    page.holdAnnotationsInside();
    page.annotations().add(field.dictionary());
}

}  // namespace

QPDFObjectHandle PdfDocument::addSignature(const OrderedDictionary& entries) {
    if (state_->signature) {
        throw Failure("The document already has a signature being added");
    }
    auto catalogue = catalog();
    if (pageCount(catalogue.dictionary().getKey("/Pages")) < 1) {
        throw Failure("Cannot add a signature to a document without pages");
    }
    PdfPage firstPage = page(1);

    auto signature = makeIndirect(signatureDictionary(entries));
    state_->signature = signature.getObjGen();
    state_->signatureOrder = keyOrderOf(entries);

    const ChangeCarrier catalogCarrier(*this, catalogue.dictionary());
    auto formDictionary = catalogue.dictionary().getKey("/AcroForm");
    InteractiveForm form = formDictionary.isDictionary()
                               ? InteractiveForm(catalogCarrier, formDictionary)
                               : catalogue.createInteractiveForm();
    addInvisibleField(*this, form, firstPage, signature);
    form.setSignatureFlags(form.signatureFlags() | InteractiveForm::kSignaturesExist |
                           InteractiveForm::kAppendOnly);
    // The update carries the catalog with every signature, changed or not.
    catalogCarrier.changed();
    return signature;
}

IncrementalUpdate PdfDocument::saveIncrementalForExternalSigning() {
    State& state = *state_;
    if (!state.signature) {
        throw IoFailure("No signature was added to the document");
    }
    try {
        state.takeWarnings();
        const auto written = state.writtenObjects();
        if (!written.contains(*state.signature)) {
            throw IoFailure("No field refers to the signature, so the update cannot hold it");
        }
        UpdateWriter writer(*state.input, state.headerOffset, DocumentEncryption::of(state.qpdf));
        state.writeObjects(writer, written);
        auto trailer = state.updateTrailer();
        const auto form = state.chainToInput(writer, trailer);
        auto update = writer.finish(form, trailer);
        return IncrementalUpdate(state.input, std::move(update.bytes), update.contentsOffset);
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw IoFailure("The document cannot be saved: " + utf8Text(e.what()));
    }
}

std::set<QPDFObjGen> PdfDocument::State::writtenObjects() {
    // The marked objects, and the new objects they reach; nothing the file already holds is
    // followed, so unmarked objects stay unread.
    std::set<QPDFObjGen> written = marked;
    std::deque<QPDFObjGen> pending(written.begin(), written.end());
    const auto reach = [&](auto& self, QPDFObjectHandle value, bool top) -> void {
        if (!top && value.isIndirect()) {
            const QPDFObjGen id = value.getObjGen();
            if (newObjects.contains(id) && written.insert(id).second) {
                pending.push_back(id);
            }
            return;
        }
        if (value.isStream()) {
            self(self, value.getDict(), false);
        } else if (value.isArray()) {
            for (auto item : value.aitems()) {
                self(self, item, false);
            }
        } else if (value.isDictionary()) {
            for (const auto& key : value.getKeys()) {
                self(self, value.getKey(key), false);
            }
        }
    };
    while (!pending.empty()) {
        const QPDFObjGen id = pending.front();
        pending.pop_front();
        reach(reach, qpdf.getObject(id), true);
    }
    return written;
}

void PdfDocument::State::writeObjects(UpdateWriter& writer, const std::set<QPDFObjGen>& written) {
    for (const QPDFObjGen& id : written) {
        auto object = qpdf.getObject(id);
        if (id == *signature) {
            writer.writeSignature(object, signatureOrder, IncrementalUpdate::kContentsLength);
        } else if (const auto stream = newStreams.find(id); stream != newStreams.end()) {
            writer.writeObject(object, stream->second);
        } else {
            writer.writeObject(object, std::nullopt);
        }
    }
}

UpdateTrailer PdfDocument::State::updateTrailer() {
    auto trailer = qpdf.getTrailer();
    UpdateTrailer result;
    result.root = trailer.getKey("/Root");
    if (trailer.hasKey("/Info")) {
        result.info = trailer.getKey("/Info");
    }
    if (trailer.hasKey("/Encrypt")) {
        result.encrypt = trailer.getKey("/Encrypt");
    }
    auto id = trailer.getKey("/ID");
    result.secondId = randomIdentifier();
    result.firstId = id.isArray() && id.getArrayNItems() > 0 && id.getArrayItem(0).isString()
                         ? id.getArrayItem(0).getStringValue()
                         : result.secondId;
    result.size = inputSize;
    return result;
}

CrossReferenceForm PdfDocument::State::chainToInput(UpdateWriter& writer, UpdateTrailer& trailer) {
    verifyOffsets();
    if (const auto last = lastSectionOf(*input, headerOffset); last && !reconstructed) {
        trailer.previous = last->offset;
        return last->form;
    }
    // The file's own cross-reference data cannot be trusted: the update lists every object
    // where the parser found it and stands alone.
    const auto entries = qpdf.getXRefTable();
    writer.listInputObjects(entries);
    const bool packed = std::any_of(entries.begin(), entries.end(),
                                    [](const auto& entry) { return entry.second.getType() == 2; });
    return packed ? CrossReferenceForm::Stream : CrossReferenceForm::Table;
}

}  // namespace orv
