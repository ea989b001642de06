/*
 * Finds a page by walking down from the root and skipping whole subtrees by their /Count, so only
 * the kids along one path are looked at. findPage keeps a running number of the pages passed and
 * records the array, index and holder at each level, so that its caller can replace the page's
 * entry. Every way of not finding the page ends in a Failure.
 */
#include "pdf/PageTree.hpp"

#include "pdf/PdfSerializer.hpp"
#include "support/Failure.hpp"

#include <set>
#include <string>

namespace orv {
namespace {

// /Kids alone is enough, so an intermediate node with a missing or wrong /Type is still descended
// into.
bool isPageTreeNode(QPDFObjectHandle node) {
    return node.isDictionary() &&
           (node.getKey("/Type").isNameAndEquals("/Pages") || node.hasKey("/Kids"));
}

// A missing or non-integer /Count reads as 0, so the search passes over that subtree.
long long countOf(QPDFObjectHandle node) {
    auto count = node.getKey("/Count");
    return count.isInteger() ? count.getIntValue() : 0;
}

[[noreturn]] void fail(const std::string& reason, int pageNumber) {
    throw Failure(reason + std::to_string(pageNumber));
}

// encountered + count; counts whose sum leaves the 64-bit range cannot lead to a page.
long long pagesThrough(long long encountered, long long count, int pageNumber) {
    long long sum = 0;
    if (__builtin_add_overflow(encountered, count, &sum)) {
        fail("1-based index not found: ", pageNumber);
    }
    return sum;
}

// The type as the file writes it (a name with its # escapes), so that the message holds only
// ASCII whatever bytes the document put there; cut short when it is long.
std::string typeText(QPDFObjectHandle type) {
    constexpr std::size_t kLongest = 100;
    std::string text = serializeValue(type);
    if (text.size() > kLongest) {
        text.resize(kLongest);
        text += "...";
    }
    return text;
}

// A missing /Type is accepted as a page; any other type than /Page fails.
QPDFObjectHandle checkedPage(QPDFObjectHandle node) {
    auto type = node.getKey("/Type");
    if (type.isNull() || type.isNameAndEquals("/Page")) {
        return node;
    }
    throw Failure("Expected 'Page' but found " + typeText(type));
}

}  // namespace

long long pageCount(QPDFObjectHandle root) {
    return isPageTreeNode(root) ? countOf(root) : 0;
}

PageInTree findPage(QPDFObjectHandle root, int pageNumber) {
    if (pageNumber < 1) {
        fail("Index out of bounds: ", pageNumber);
    }
    std::set<QPDFObjGen> visited;
    QPDFObjectHandle node = root;
    PageInTree found;
    // Pages before the current node. For page 5 under kids that count 3 and 4, the first kid
    // raises it to 3; 3 + 4 = 7 reaches 5, so the second is entered with 3 and its second leaf
    // makes it 5.
    long long encountered = 0;
    bool atRoot = true;
    for (;;) {
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) {
            fail("Possible recursion found when searching for page ", pageNumber);
        }
        if (!isPageTreeNode(node)) {
            // A leaf is reached with its own number already counted. A root that is no tree node
            // arrives with 0 and so fails.
            if (encountered == pageNumber) {
                found.page = checkedPage(node);
                return found;
            }
            fail("1-based index not found: ", pageNumber);
        }
        if (pageNumber > pagesThrough(encountered, countOf(node), pageNumber)) {
            fail(atRoot ? "1-based index out of bounds: " : "1-based index not found: ",
                 pageNumber);
        }
        atRoot = false;
        // A direct node leaves the holder from further up in place, as it is stored inside that
        // object.
        if (node.isIndirect()) {
            found.holder = node;
        }
        auto kids = node.getKey("/Kids");
        QPDFObjectHandle next;
        if (kids.isArray()) {
            int index = 0;
            for (auto kid : kids.aitems()) {
                if (kid.isDictionary()) {
                    if (isPageTreeNode(kid)) {
                        const long long through =
                            pagesThrough(encountered, countOf(kid), pageNumber);
                        if (pageNumber <= through) {
                            next = kid;
                            break;
                        }
                        encountered = through;
                    } else if (++encountered == pageNumber) {
                        next = kid;
                        break;
                    }
                }
                // Entries that are no dictionaries advance the index but not the page number, so
                // the index remains the position in the array.
                ++index;
            }
            // Overwritten at each level; the last values belong to the array that lists the page.
            found.kids = kids;
            found.index = index;
            if (kids.isIndirect()) {
                found.holder = kids;
            }
        }
        // Still uninitialised when /Kids is no array or its kids hold fewer pages than the node's
        // /Count claims.
        if (!next.isInitialized()) {
            fail("1-based index not found: ", pageNumber);
        }
        node = next;
    }
}

}  // namespace orv
