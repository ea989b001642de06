#pragma once

// The one place that brings in the parser's headers, so that every user sees them with the
// same settings (no deprecated smart-pointer shim).
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
