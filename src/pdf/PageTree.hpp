#pragma once

#include "pdf/Qpdf.hpp"

namespace orv {

// A page as the tree lists it.
struct PageInTree {
    QPDFObjectHandle page;
    QPDFObjectHandle kids;  // the /Kids array that lists the page
    int index = 0;          // the page's place in it
    // The nearest object of its own on the way down that holds the array (the array itself
    // when it is one); uninitialised when the whole way lies inside the catalog.
    QPDFObjectHandle holder;
};

// The page with the 1-based number under the page tree node, found by the counts of the nodes
// alone (nothing is repaired or flattened). Fails with
//   "Index out of bounds: N"              for a number below 1,
//   "1-based index out of bounds: N"      beyond the root's /Count,
//   "1-based index not found: N"          when the counts do not lead to a page,
//   "Possible recursion found when searching for page N"  when a node is met twice,
//   "Expected 'Page' but found T"         when the node found is of another type.
PageInTree findPage(QPDFObjectHandle root, int pageNumber);

// The root's /Count: how many pages the tree claims to hold.
long long pageCount(QPDFObjectHandle root);

}  // namespace orv
