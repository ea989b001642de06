#pragma once

#include "pdf/DocumentCatalog.hpp"
#include "pdf/FormField.hpp"
#include "pdf/IncrementalUpdate.hpp"
#include "pdf/OrderedDictionary.hpp"
#include "pdf/PdfPage.hpp"
#include "pdf/Qpdf.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// A PDF document loaded from bytes in memory, read lazily: only the objects that are asked for
// are parsed. Changes stay in memory until they are saved as an incremental update behind the
// unchanged input bytes, which the document keeps alive and never alters.
//
// Objects keep the number and generation they have in the file; objects made here are numbered
// after every number the file uses (its trailer's /Size included).
class PdfDocument {
  public:
    // Opens the document with the empty password. Fails (IoFailure) for bytes that are no PDF
    // and for a document that needs a password.
    // The document is made in place (or owned by a unique_ptr) and never moves: its helpers
    // keep its address.
    static PdfDocument load(std::vector<std::uint8_t> bytes);

    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    ~PdfDocument();

    DocumentCatalog catalog();

    // The page with the 1-based number, found by walking /Count and /Kids from the page tree's
    // root; fails with the reason the tree does not lead to it. A page written directly inside
    // /Kids is made an object of its own, and what holds that /Kids is marked for the update.
    PdfPage page(int pageNumber);

    // A widget annotation's page (/P), when it names one.
    std::optional<PdfPage> pageOf(const QPDFObjectHandle& widget);

    // Makes a direct object an indirect one with the next free number.
    QPDFObjectHandle makeIndirect(QPDFObjectHandle directObject);

    // A new form XObject (/Type /XObject /Subtype /Form /FormType 1) with the bounding box, the
    // resource dictionary and the content bytes stored without a filter. It is a stream only in
    // the saved update: in memory the result is its dictionary.
    QPDFObjectHandle createFormXObject(QPDFObjectHandle boundingBox, QPDFObjectHandle resources,
                                       std::string content);

    // A new terminal signature field that is its own widget annotation: /FT /Sig, /Type /Annot,
    // /Subtype /Widget and /F 132 (Print and Locked).
    FormField createSignatureField();

    // Whether the object is written into the update because it changed (objects made in memory
    // are written when a written object reaches them, marked or not).
    bool isMarkedForUpdate(const QPDFObjectHandle& object) const;

    // The signature-adding step with default options: a new signature dictionary with the
    // entries in their order, then /Contents (kSignatureCapacity zero bytes) and the /ByteRange
    // placeholder; an invisible signature field "SignatureN" (the smallest N from 1 that no field
    // of the form is named) whose value is the signature, on page 1, with /Rect [0 0 0 0] and an
    // empty appearance; the field appended to /Fields (created when missing, like the form
    // itself) and its widget to page 1's /Annots, which moves inside the page dictionary;
    // /SigFlags bits 1 and 2 set; the catalog, the form, page 1 and an array of /Fields of its
    // own marked. Fails for a document without pages. One signature per document.
    QPDFObjectHandle addSignature(const OrderedDictionary& entries);

    // Serialises the update for a signature computed elsewhere: the marked objects and the new
    // objects they reach, a cross-reference section in the form of the input's last one, and the
    // trailer. Fails when no signature was added or no written object reaches it.
    IncrementalUpdate saveIncrementalForExternalSigning();

  private:
    friend class ChangeCarrier;
    struct State;
    explicit PdfDocument(std::unique_ptr<State> state);

    // Changes are reported through a ChangeCarrier, which knows what holds a direct object.
    void markForUpdate(const QPDFObjectHandle& object);

    std::unique_ptr<State> state_;
};

}  // namespace orv
